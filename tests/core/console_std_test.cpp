/*
 * Tests for the standard commands that ConsoleStd::addCommands and addCmdExec register, plus
 * ConsoleStd::join. The StdConsole fixture builds a console with both sets, and its run returns
 * only the lines printed by one execute, so each check sees just that statement's output. TempDir
 * makes a scratch directory for exec scripts and removes it on destruction. The tests cover help
 * and usage output, the variable commands, the numeric commands, press and release handling, do,
 * and exec's file handling, comments, size limits and recursion limits.
 */
#include "core/Console.h"
#include "core/ConsoleStd.h"
#include "tests/core/ConsoleLines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// With capacity 1024, every test's output fits without old lines being dropped, which run's
// slicing relies on.
struct StdConsole : ::testing::Test {
    Console c{1024};
    StdConsole() {
        ConsoleStd::addCommands(c);
        ConsoleStd::addCmdExec(c);
    }
    // Lines printed by running `line`.
    Strings run(const std::string& line, bool pressed = true) {
        // consoleLines lists the oldest line first, so the lines from index before onward are the
        // ones this call printed.
        const size_t before = c.line_count();
        c.execute(line, pressed);
        Strings all = consoleLines(c);
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    const std::string& var(const std::string& name) { return c.variables.get(name); }
};

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/zk_console_std_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name, const std::string& text) const {
        const std::filesystem::path p = path / name;
        // Binary mode keeps "\r\n" and other bytes exactly as given, so exec sees them unchanged.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

} // namespace

TEST(ConsoleStdJoin, BothForms) {
    const Strings three{"a", "b", "c"}, one{"solo"}, none;
    std::string out = "stale";
    // The output form overwrites out, and an empty range leaves it empty. The returning form uses
    // a space by default and accepts any iterator pair, including a list's.
    ConsoleStd::join(three.begin(), three.end(), out);
    EXPECT_EQ(out, "a b c");
    ConsoleStd::join(one.begin(), one.end(), out);
    EXPECT_EQ(out, "solo");
    ConsoleStd::join(none.begin(), none.end(), out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ConsoleStd::join(three.begin(), three.end()), "a b c");
    EXPECT_EQ(ConsoleStd::join(three.begin(), three.end(), ", "), "a, b, c");
    EXPECT_EQ(ConsoleStd::join(none.begin(), none.end(), ","), "");
    const std::list<std::string> l{"x", "y"};
    EXPECT_EQ(ConsoleStd::join(l.begin(), l.end(), "+"), "x+y");
}

TEST_F(StdConsole, ListsCommandsInOrder) {
    Console plain(16);
    ConsoleStd::addCommands(plain);
    // lc prints the count and the names in sorted order. With exec added the count becomes 17, and
    // the extra word "extra" is ignored.
    plain.execute("lc", true);
    EXPECT_EQ(plain.get_line(0),
              "Commands (16): asdown asup cat cat_ns cycle do echo help lc lv new ondown onup product set sum");
    EXPECT_EQ(run("lc extra"),
              (Strings{"Commands (17): asdown asup cat cat_ns cycle do echo exec help lc lv new ondown onup "
                       "product set sum"}));
    EXPECT_EQ(run("lv"), (Strings{"Variables (0): "}));
    c.variables.set("b", "1");
    c.variables.set("a", "2");
    // lv sorts names, listing a before b although b was set first.
    EXPECT_EQ(run("lv"), (Strings{"Variables (2): a b"}));
}

TEST_F(StdConsole, HelpAndMissingArguments) {
    EXPECT_EQ(run("echo"), (Strings{"Usage: echo [text]+", "Display a line of text."}));
    EXPECT_EQ(run("help echo"), (Strings{"Usage: echo [text]+", "Display a line of text."}));
    EXPECT_EQ(run("help nosuch"), (Strings{"Unknown command."}));
    c.variables.set("v", "1");
    // help looks up commands only, so a variable's name gets the unknown message.
    EXPECT_EQ(run("help v"), (Strings{"Unknown command."}));
    EXPECT_EQ(run("help"), (Strings{"Usage: help [command]", "Display the help info for a command."}));
    EXPECT_EQ(run("set x"), (Strings{"Usage: set [variable] [value]*", "Examine or change the value of a variable.",
                                     "To view a list of variables, type lv."}));
    EXPECT_EQ(run("exec"), (Strings{"Usage: exec [file]", "Execute the lines in a file."}));
    EXPECT_EQ(run("help cat").back(),
              "Note: if no varsrc are supplied, \"cat vardest\" will clear the value of vardest.");
    EXPECT_EQ(run("help cat_ns").back(),
              "Note: if no varsrc are supplied, \"cat vardest\" will clear the value of vardest.");
    c.add_command("bare", {}, [](Console&, const Strings&, bool) {});
    // A command registered with no help text prints nothing for help.
    EXPECT_EQ(run("help bare"), Strings{});
    // Every command that needs arguments shows its help instead.
    for (const char* name : {"asdown", "asup", "cat", "cat_ns", "cycle", "do", "new", "ondown", "onup", "sum",
                             "product"}) {
        const Strings shown = run(name);
        ASSERT_FALSE(shown.empty()) << name;
        EXPECT_EQ(shown[0].rfind(std::string("Usage: ") + name + " ", 0), 0u) << name;
    }
    // Released keys show nothing, except onup, which shows its help then too.
    EXPECT_EQ(run("echo", false), Strings{});
    // Released onup prints its three-line help, the same as a press with no arguments.
    EXPECT_EQ(run("onup", false).size(), 3u);
}

TEST_F(StdConsole, SetEchoNew) {
    // set joins its value words with single spaces, and only quoting keeps the original spacing.
    run("set x a b");
    EXPECT_EQ(var("x"), "a b");
    run("set x \"a  b\"");
    EXPECT_EQ(var("x"), "a  b");
    EXPECT_EQ(run("echo  one   two"), (Strings{"one two"}));
    // The expanded value "a  b" is tokenized again, so echo prints one space.
    EXPECT_EQ(run("echo $x"), (Strings{"a b"})); // the value's words are cut again
    run("set x other", false);
    EXPECT_EQ(var("x"), "a  b");
    // new gives every named variable an empty value, creating y, which did not exist before.
    run("new x y");
    EXPECT_EQ(var("x"), "");
    EXPECT_NE(c.variables.find("y"), c.variables.end());
}

TEST_F(StdConsole, TriggersRunOnWrites) {
    ParamRange<int> range(0, 3);
    c.variables.init<int>("r", 1, &range);
    // ParamRange clamps writes from set, sum and the bare-name form alike: 9 becomes 3, and "sum r
    // -4" stores -4 (the sum of its arguments, not added to r), which becomes 0.
    run("set r 9");
    EXPECT_EQ(var("r"), "3");
    run("sum r -4");
    EXPECT_EQ(var("r"), "0");
    run("r 2");
    EXPECT_EQ(var("r"), "2");
}

TEST_F(StdConsole, Cycle) {
    struct Case { const char* before; const char* line; const char* after; };
    const Case cases[] = {
        {"1", "cycle x", "0"},      {"off", "cycle x", "1"},   {nullptr, "cycle x", "1"},
        {"b", "cycle x a b c", "c"}, {"c", "cycle x a b c", "a"}, {"z", "cycle x a b c", "a"},
        {nullptr, "cycle x a b", "a"}, {"a", "cycle x a", "a"},
    };
    for (const Case& k : cases) {
        Console con(16);
        ConsoleStd::addCommands(con);
        if (k.before) con.variables.set("x", k.before);
        con.execute(k.line, true);
        EXPECT_EQ(con.variables.get("x"), k.after) << k.line << " from " << (k.before ? k.before : "(none)");
        con.execute(k.line, false);
        EXPECT_EQ(con.variables.get("x"), k.after) << "a release changes nothing";
    }
}

TEST_F(StdConsole, SumProductCat) {
    struct Case { const char* line; const char* want; };
    const Case cases[] = {
        {"sum x", "0"},           {"product x", "1"},         {"sum x 1.5 2", "3.5"},
        {"product x 3 abc", "0"}, {"product x 0.5 3", "1.5"}, {"sum x 1000000 234567", "1.23457e+06"},
    };
    for (const Case& k : cases) {
        run(k.line);
        EXPECT_EQ(var("x"), k.want) << k.line;
    }
    c.variables.set("a", "1");
    c.variables.set("b", "2");
    run("cat d a b");
    EXPECT_EQ(var("d"), "1 2");
    run("cat_ns d a b");
    EXPECT_EQ(var("d"), "12");
    // A missing source adds an empty piece, leaving two spaces between 1 and 2.
    run("cat d a missing b");
    EXPECT_EQ(var("d"), "1  2");
    // cat with no sources clears d but keeps it defined.
    run("cat d");
    EXPECT_EQ(var("d"), "");
    EXPECT_NE(c.variables.find("d"), c.variables.end());
}

TEST_F(StdConsole, CatRefusesOversizedValues) {
    c.variables.set("big", std::string(Console::max_expanded / 2 + 1, 'q'));
    c.variables.set("d", "kept");
    // Two copies of max_expanded / 2 + 1 characters total max_expanded + 2, over the limit, so d
    // keeps its old value. One copy fits.
    EXPECT_EQ(run("cat_ns d big big"), (Strings{"error: cat_ns: value too long; d unchanged."}));
    EXPECT_EQ(var("d"), "kept");
    run("cat d big");
    EXPECT_EQ(var("d").size(), Console::max_expanded / 2 + 1);
}

TEST_F(StdConsole, KeyPressAndReleaseCommands) {
    int pressed = 0, released = 0;
    c.add_command("foo", {}, [&](Console&, const Strings&, bool p) { (p ? pressed : released)++; });
    struct Case { const char* bind; int pressed, released; };
    const Case cases[] = {
        {"asdown foo", 2, 0}, {"asup foo", 0, 2}, {"ondown foo", 1, 0}, {"onup foo", 1, 0}, {"foo", 1, 1},
    };
    for (const Case& k : cases) {
        pressed = released = 0;
        c.execute(k.bind, true);
        c.execute(k.bind, false);
        EXPECT_EQ(pressed, k.pressed) << k.bind;
        EXPECT_EQ(released, k.released) << k.bind;
    }
}

TEST_F(StdConsole, DoRunsVariables) {
    c.variables.set("a", "echo one; echo two");
    c.variables.set("b", "echo three");
    // do runs each named variable's value as a line and skips missing names. A release runs
    // nothing.
    EXPECT_EQ(run("do a b missing"), (Strings{"one", "two", "three"}));
    EXPECT_EQ(run("do a", false), Strings{});
    // A variable that rewrites itself while running.
    c.variables.set("s", "set s echo changed; echo first");
    // The value was split into statements before set replaced it, so "echo first" still runs and
    // the new value is only seen on the next do.
    EXPECT_EQ(run("do s"), (Strings{"first"}));
    EXPECT_EQ(run("do s"), (Strings{"changed"}));
}

TEST_F(StdConsole, ExecRunsScriptLines) {
    TempDir dir;
    // The script covers a full comment line, "//" inside quotes, a trailing comment after quoted
    // text, two statements on a "\r\n" line, and a last line with no newline.
    const std::string path = dir.file("script.cfg",
                                      "echo first\n"
                                      "// only a comment\n"
                                      "echo \"a // b\" // note\n"
                                      "echo \"q\\\"// x\" // cut\n"
                                      "set v 1;set w 2\r\n"
                                      "echo last");
    // The escaped quote protects the comment scan only; the tokenizer has no
    // escapes, so the backslash stays and the quote closes the token there.
    EXPECT_EQ(run("exec " + path), (Strings{"first", "a // b", "q\\ // x  ", "last"}));
    EXPECT_EQ(var("v"), "1");
    EXPECT_EQ(var("w"), "2");
    EXPECT_EQ(run("exec " + path, false), Strings{});
    // Typed lines keep "//" as text.
    EXPECT_EQ(run("echo a//b"), (Strings{"a//b"}));
    const std::string empty = dir.file("empty.cfg", "");
    // An empty file runs nothing and prints nothing.
    EXPECT_EQ(run("exec " + empty), Strings{});
}

TEST_F(StdConsole, ExecRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string fifo = (dir.path / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir.path / "missing.cfg").string();
    // A missing file, a FIFO, /dev/zero and a directory each give the same open error.
    for (const std::string& name : {missing, fifo, std::string("/dev/zero"), dir.path.string()}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run("exec " + name), (Strings{"error: couldn't open '" + name + "'."}));
        // The time bound catches a hang: opening a FIFO with no writer would otherwise block.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
    }
}

TEST_F(StdConsole, ExecSkipsOverlongLines) {
    TempDir dir;
    // A 2 MiB line is reported and skipped, and the lines around it still run.
    const std::string path = dir.file("long.cfg", "echo before\necho " + std::string(2 * 1024 * 1024, 'x') +
                                                      "\necho after\n");
    EXPECT_EQ(run("exec " + path),
              (Strings{"before", "error: line too long in '" + path + "'; skipped.", "after"}));
}

TEST_F(StdConsole, ScriptThatRunsItselfIsStopped) {
    TempDir dir;
    const std::string path = (dir.path / "self.cfg").string();
    dir.file("self.cfg", "echo in\nexec " + path + "\nexec " + path + "\n");
    // The script runs itself twice per level, and the final echo shows the outer line continues.
    const Strings out = run("exec " + path + "; echo done");
    ASSERT_GE(out.size(), 2u);
    // Each of the two runaway lines of the outermost script is stopped once.
    EXPECT_EQ(std::count(out.begin(), out.end(), "error: commands nested too deeply (limit 64); line not run."), 2);
    EXPECT_EQ(out.back(), "done");
    // At most one "in" line per level of two nested chains, plus the two stop lines, bounds the
    // output.
    EXPECT_LE(out.size(), 2u * 64 + 2);
}

TEST_F(StdConsole, RunawayScriptLineDoesNotStopTheScript) {
    TempDir dir;
    const std::string path = dir.file("cfg", "set loop \"do loop\"\ndo loop\necho rest\n");
    const std::string stop = "error: commands nested too deeply (limit 64); line not run.";
    // Only the runaway line is dropped, and the script goes on to "echo rest".
    EXPECT_EQ(run("exec " + path), (Strings{stop, "rest"}));
    // Run from inside another command, the stop unwinds to the outermost line.
    EXPECT_EQ(run("asdown exec " + path + "; echo next"), (Strings{stop, "next"}));
    // A script whose lines each fan out to the budget ends there.
    const std::string fan = dir.file("fan", "set f0 \"new z\"\n"
                                            "set f1 \"do f0 f0 f0 f0 f0 f0 f0 f0\"\n"
                                            "set f2 \"do f1 f1 f1 f1 f1 f1 f1 f1\"\n"
                                            "set f3 \"do f2 f2 f2 f2 f2 f2 f2 f2\"\n"
                                            "set f4 \"do f3 f3 f3 f3 f3 f3 f3 f3\"\n"
                                            "set f5 \"do f4 f4 f4 f4 f4 f4 f4 f4\"\n"
                                            "set f6 \"do f5 f5 f5 f5 f5 f5 f5 f5\"\n"
                                            "do f6\ndo f6\ndo f6\necho unreached\n");
    // Each "do f6" would run 8^6 = 262144 "new z" statements, so the first one exceeds the budget
    // and the rest of the script never runs.
    EXPECT_EQ(run("exec " + fan), (Strings{"error: too many commands run by one line (limit 200000); stopped."}));
}
