// Console::execute of the lines a player's configuration and key binds run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleStd.h"

namespace {

// A console as the client has it: the standard commands, a bind table and a
// few hundred variables.
struct BenchConsole {
    Console console{256};
    std::map<std::string, std::string> binds;
    int forward = 0;

    BenchConsole() {
        ConsoleStd::addCommands(console);
        ConsoleStd::addCmdExec(console);
        // The command stores a bind only on a press with both a key and a command. Everything
        // after the key is joined into the bound command.
        console.add_command("bind", {"Usage: bind [key] [command]"},
                            [this](Console&, const std::vector<std::string>& args, bool pressed) {
                                if (!pressed || args.size() < 3) return;
                                binds[args[1]] = ConsoleStd::join(args.begin() + 2, args.end());
                            });
        console.add_command("+forward", {"Usage: +forward"},
                            [this](Console&, const std::vector<std::string>&, bool pressed) { forward = pressed; });
        for (int i = 0; i < 300; ++i) console.variables.set("cg_setting_" + std::to_string(i), i);
        console.variables.set("greeting", "hello there");
    }
};

void BM_ExecuteBindLine(benchmark::State& state) {
    BenchConsole b;
    // Every iteration rebinds `w`, which overwrites the same map entry, so the table stays at one
    // bind.
    const std::string line = "bind w \"+forward; echo $greeting\"";
    for (auto _ : state) {
        b.console.execute(line, true);
        benchmark::DoNotOptimize(b.binds);
    }
}
BENCHMARK(BM_ExecuteBindLine);

void BM_ExecuteBoundKeyPress(benchmark::State& state) {
    BenchConsole b;
    // The bind runs once during setup. The loop then executes the stored command text as a key
    // press would, with pressed true, which runs `+forward` and the `set`.
    b.console.execute("bind w \"+forward; set cl_last $greeting\"", true);
    const std::string bound = b.binds["w"];
    for (auto _ : state) {
        b.console.execute(bound, true);
        benchmark::DoNotOptimize(b.forward);
    }
}
BENCHMARK(BM_ExecuteBoundKeyPress);

void BM_ExecuteEcho(benchmark::State& state) {
    BenchConsole b;
    const std::string line = "echo $greeting";
    // Running only `echo` measures variable expansion and output without any bind handling.
    for (auto _ : state) b.console.execute(line, true);
}
BENCHMARK(BM_ExecuteEcho);

} // namespace
