// Script text written to a temporary file and run through exec.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Console.h"
#include "core/ConsoleStd.h"

namespace {

// The temporary file is created once with mkstemp, and its path is reused for every input. keep is
// a static copy because the capture-free atexit callback cannot reach tmpl.
const std::string& scriptPath() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/zk_fuzz_exec_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        static std::string keep = tmpl;
        std::atexit([] { unlink(keep.c_str()); });
        return std::string(tmpl);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scriptPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    // Opening with "wb" truncates the file, so each input replaces the whole script, and an empty
    // input leaves an empty script.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    Console console(64);
    ConsoleStd::addCommands(console);
    // Only the fuzzed script itself may be run, by any name.
    console.add_command("exec", {"Usage: exec [file]"}, [&path](Console& c, const std::vector<std::string>& args,
                                                                 bool p) {
        // The file name given is ignored, so an exec inside the script runs this same file again.
        if (p && args.size() >= 2) ConsoleStd::execFile(c, path);
    });
    console.variables.set("x", "5");
    console.execute("exec script.cfg", true);
    return 0;
}
