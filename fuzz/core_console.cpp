// Console::execute of arbitrary lines with the standard commands. exec runs
// one private temporary script whatever name it is given, so no real file is
// touched. The first byte picks pressed or released (bit 0) or, with bit 1,
// feeds the rest as key presses to the line editor.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/Console.h"
#include "core/ConsoleStd.h"

namespace {

const std::string& scriptPath() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/zk_fuzz_console_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        std::ofstream(tmpl) << "echo script $x // comment\nset depth \"$depth.\"\ndo hook\n";
        static std::string keep = tmpl;
        std::atexit([] { unlink(keep.c_str()); });
        return std::string(tmpl);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Console console(64);
    ConsoleStd::addCommands(console);
    console.add_command("exec", {"Usage: exec [file]"}, [](Console& c, const std::vector<std::string>& args, bool p) {
        if (p && args.size() >= 2) ConsoleStd::execFile(c, scriptPath());
    });
    console.variables.set("x", "5");
    console.variables.set("hook", "echo hook");
    const bool pressed = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 2) {
        // The bytes as key events to the line editor (Enter runs the line).
        for (unsigned char b : text) console.key_input(b, b, 0, true);
    } else {
        console.execute(text, pressed);
    }
    // Walk the store as a renderer would.
    struct Null : Console::Renderer {
        void draw_line(int, const std::string&, uint8_t, uint32_t, int) override {}
        void draw_input(const std::string&, size_t, bool, int) override {}
    } renderer;
    console.draw(renderer, 30, 30, data[0] % 80, 0);
    return 0;
}
