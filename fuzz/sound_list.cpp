// The sound list reader on arbitrary bytes: always 23 paths under "sounds/",
// none holding a line end or a comment.
#include "sound/SoundList.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto paths = zk::readSoundList(in);
    if (paths.size() != zk::S_MAX) std::abort();
    size_t total = 0;
    for (const std::string& p : paths) {
        if (p.rfind("sounds/", 0) != 0) std::abort();
        if (p.find_first_of("\r\n") != std::string::npos) std::abort();
        if (p.find("//", 7) != std::string::npos) std::abort();
        total += p.size() - 7;
    }
    if (total > size) std::abort();
    return 0;
}
