// Writes our synthesised game sounds and their list into <dir>/sounds/.
#include <filesystem>
#include <iostream>

#include "tools/soundgen/SoundGen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zk_soundgen <working directory>" << std::endl;
        return 2;
    }
    // The sounds go into a "sounds" subdirectory of the given working directory, not into that
    // directory itself.
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "sounds";
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and a directory that already
    // exists is not an error.
    std::filesystem::create_directories(dir, error);
    if (error || !zk::soundgen::generate(dir.string())) {
        std::cerr << "zk_soundgen: cannot write the sounds into " << dir.string() << std::endl;
        return 1;
    }
    return 0;
}
