/*
 * Tests for the console interpreter. split_statements cuts a line into statements at separators
 * outside quotes, tokenize cuts a statement into words, and expand replaces $name with variable
 * values. execute combines them: it splits the line, then expands and tokenizes each statement
 * just before running it, and hands the words to a command handler or, when no command has that
 * name, reads or writes a variable. Recorder captures handler calls so dispatch can be checked
 * without the standard commands. Later tests cover the guards: expansion length, a nesting depth
 * of 64, a budget of 200000 commands per line, and exceptions thrown by handlers.
 */
#include "core/Console.h"
#include "core/ConsoleStd.h"
#include "tests/core/ConsoleLines.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Keeps each handler call's word list and pressed flag in call order. The handler captures this,
// so the Recorder must outlive every execute that can reach it.
struct Recorder {
    // Each entry pairs the words passed to the handler with the pressed flag, so tests can check
    // both the tokenizing and the key state of one call.
    std::vector<std::pair<Strings, bool>> calls;
    Console::CommandHandler handler() {
        return [this](Console&, const Strings& args, bool pressed) { calls.emplace_back(args, pressed); };
    }
};

} // namespace

TEST(ConsoleSplit, Statements) {
    struct Case { std::string line; Strings want; };
    // An empty remainder after the last separator is dropped: "a;" gives one statement, while ";;"
    // gives two empty ones. '\r' and '\n' each count as a separator, so "\r\n" leaves an empty
    // statement between them. An unclosed quote keeps the rest of the line in one statement.
    const Case cases[] = {
        {"", {}},
        {";;", {"", ""}},
        {"a;b", {"a", "b"}},
        {"a;", {"a"}},
        {"a\r\nb", {"a", "", "b"}},
        {"echo \"a;b\"", {"echo \"a;b\""}},
        {"echo \"a;b\";c", {"echo \"a;b\"", "c"}},
        {"echo \"a;b", {"echo \"a;b"}},
        {"   ", {"   "}},
    };
    for (const Case& c : cases) {
        // Seeding the output shows that split_statements replaces its contents instead of
        // appending.
        Strings out{"stale"};
        Console::split_statements(c.line, out);
        EXPECT_EQ(out, c.want) << c.line;
    }
}

TEST(ConsoleTokenize, Words) {
    struct Case { std::string text; Strings want; };
    // Quotes group words and also end a word: "ab\"c d\"e" gives three tokens. "\"\"" gives one
    // empty token, but a lone quote at the end gives none. Quoted text keeps tabs and semicolons.
    const Case cases[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"set x a   b", {"set", "x", "a", "b"}},
        {"set x \"a b\"", {"set", "x", "a b"}},
        {"say \"\"", {"say", ""}},
        {"echo \"a b", {"echo", "a b"}},
        {"echo \"", {"echo"}},
        {"ab\"c d\"e", {"ab", "c d", "e"}},
        {"\"x\"\"y\"", {"x", "y"}},
        {"a\"\t;\"b", {"a", "\t;", "b"}},
    };
    for (const Case& c : cases) {
        // Seeding the output shows that tokenize replaces its contents instead of appending.
        Strings out{"stale"};
        Console::tokenize(c.text, out);
        EXPECT_EQ(out, c.want) << c.text;
    }
}

TEST(ConsoleExpand, Variables) {
    Console c(16);
    c.variables.set("x", "5");
    c.variables.set("xy", "XY");
    c.variables.set("empty", "");
    struct Case { std::string in, want; };
    // "$$" gives a literal '$'. An undefined name, or a '$' that no name follows, loses its '$'
    // and keeps the text after it ("$y" gives "y", "$-x" gives "-x", "a$" gives "a"). "$xyz" gives
    // "xyz" although x and xy exist, so a shorter defined prefix is not used. "$x.y" still finds x
    // when x.y is undefined.
    const Case cases[] = {
        {"$x", "5"},      {"$$x", "$x"},       {"$y", "y"},         {"a$", "a"},      {"$ x", " x"},
        {"$xy", "XY"},    {"$x.y", "5.y"},     {"[$x]", "[5]"},     {"\"$x\"", "\"5\""}, {"$empty!", "!"},
        {"$xyz", "xyz"},  {"$$", "$"},         {"$$$x", "$5"},      {"no dollars", "no dollars"},
        {"$-x", "-x"},    {"$x$x", "55"},
    };
    for (const Case& k : cases) {
        std::string out = "stale";
        EXPECT_TRUE(c.expand(k.in, out));
        EXPECT_EQ(out, k.want) << k.in;
    }
}

// The name run crosses a '.' when the dotted name is defined. When neither "x.z" nor "x" is
// defined, only the '$' is dropped.
TEST(ConsoleExpand, LongerNameThanRun) {
    Console c(16);
    c.variables.set("x.y", "dotted");
    std::string out;
    c.expand("$x.y", out);
    EXPECT_EQ(out, "dotted");
    c.expand("$x.z", out);
    EXPECT_EQ(out, "x.z");
}

// Expansion is a single pass: substituted text is not scanned again, so a value that names itself
// comes back unchanged and the call ends.
TEST(ConsoleExpand, SelfReferenceTerminates) {
    Console c(16);
    c.variables.set("a", "$a");
    c.variables.set("b", "x$b$b");
    std::string out;
    EXPECT_TRUE(c.expand("$a", out));
    EXPECT_EQ(out, "$a");
    EXPECT_TRUE(c.expand("$b", out));
    EXPECT_EQ(out, "x$b$b");
}

// Starting from 1000 characters, each run would grow the value 8000, 64000, 512000 and so on. Once
// the expanded statement passes max_expanded, it is not run and the error line is printed, so the
// stored value stays within the limit.
TEST(ConsoleExpand, GrowthIsBounded) {
    Console c(16);
    ConsoleStd::addCommands(c);
    c.variables.set("a", std::string(1000, 'q'));
    // Each statement would multiply the value by eight.
    for (int i = 0; i < 10; ++i) c.execute("set a $a$a$a$a$a$a$a$a", true);
    EXPECT_LE(c.variables.get("a").size(), Console::max_expanded);
    EXPECT_EQ(c.get_line(0), "error: line too long after expansion; not run.");
    std::string out;
    // The twenty '$' become ten literal '$'. The seventeen copies of $a, at the value's grown
    // size, go past max_expanded, and expand reports that by returning false.
    EXPECT_FALSE(c.expand(std::string(20, '$') + "$a$a$a$a$a$a$a$a$a$a$a$a$a$a$a$a$a", out));
}

TEST(ConsoleExecute, DispatchAndVariables) {
    Console c(64);
    Recorder r;
    c.add_command("cmd", {"Usage: cmd"}, r.handler());
    c.variables.set("x", "5");

    // Two statements run on one press. The quoted "b c" stays one word and the run of spaces
    // between words is dropped.
    c.execute("cmd a  \"b c\" ; cmd", true);
    c.execute("cmd", false);
    ASSERT_EQ(r.calls.size(), 3u);
    EXPECT_EQ(r.calls[0].first, (Strings{"cmd", "a", "b c"}));
    EXPECT_TRUE(r.calls[0].second);
    EXPECT_EQ(r.calls[1].first, (Strings{"cmd"}));
    EXPECT_FALSE(r.calls[2].second);

    // A bare variable name prints its value only on press, yet an unknown name is reported on both
    // press and release, which is why "foo" appears twice below.
    c.execute("x", true);
    c.execute("x", false);
    c.execute("foo", true);
    c.execute("foo", false);
    EXPECT_EQ(consoleLines(c), (Strings{"'x' -> '5'", "Unknown command 'foo'.", "Unknown command 'foo'."}));

    // Writing through the variable's name joins the remaining words with single spaces. Only
    // quoting keeps the spacing, and a release writes nothing.
    c.execute("x a   b", true);
    EXPECT_EQ(c.variables.get("x"), "a b");
    c.execute("x \"a   b\"", true);
    EXPECT_EQ(c.variables.get("x"), "a   b");
    c.execute("x ignored", false);
    EXPECT_EQ(c.variables.get("x"), "a   b");
}

TEST(ConsoleExecute, EmptyLinesPrintNothing) {
    Console c(64);
    // Blank statements are skipped silently, so only the one empty token reaches the
    // unknown-command report.
    for (const char* line : {"", ";;", "   ", "\r\n", "\"\""}) c.execute(line, true);
    // A lone pair of quotes is one empty token, which names no command.
    EXPECT_EQ(consoleLines(c), (Strings{"Unknown command ''."}));
}

TEST(ConsoleExecute, CommandShadowsVariableAndReRegistrationReplaces) {
    Console c(64);
    Recorder first, second;
    c.variables.set("name", "v");
    // A command with the same name as a variable wins. Registering the name again replaces both
    // the handler and its help text, and a zero line count shows that neither path printed
    // anything.
    c.add_command("name", {"one"}, first.handler());
    c.add_command("name", {"two", "lines"}, second.handler());
    c.execute("name", true);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls.size(), 1u);
    ASSERT_NE(c.get_help("name"), nullptr);
    EXPECT_EQ(*c.get_help("name"), (Strings{"two", "lines"}));
    EXPECT_EQ(c.get_help("other"), nullptr);
    EXPECT_EQ(c.line_count(), 0u);
}

TEST(ConsoleExecute, EachStatementSeesEarlierEffects) {
    Console c(64);
    ConsoleStd::addCommands(c);
    // set has already run when "$a" in the second statement is expanded, so expansion happens per
    // statement at run time.
    c.execute("set a 1; echo $a", true);
    EXPECT_EQ(c.get_line(0), "1");
    // Split before expansion, tokens cut after it.
    c.variables.set("x", "echo a; echo b");
    c.execute("$x", true);
    EXPECT_EQ(c.get_line(0), "a; echo b");
    // do runs the value as a whole line, so its semicolon splits it into two statements, printed
    // oldest first.
    c.execute("do x", true);
    EXPECT_EQ(c.get_line(1), "a");
    EXPECT_EQ(c.get_line(0), "b");
    c.variables.set("q", "echo \"p  q\"");
    // The value's quotes survive expansion, so the tokenizer still keeps the double space inside
    // them.
    c.execute("$q", true);
    EXPECT_EQ(c.get_line(0), "p  q");
}

TEST(ConsoleExecute, HandlerMayReplaceItself) {
    Console c(64);
    int calls = 0;
    // Replacing the running command from inside its own handler, then using the console again,
    // must not disturb the call in progress. The second "self" on the same line already reaches
    // the new handler, so the count stays at 1.
    c.add_command("self", {}, [&calls](Console& con, const Strings&, bool) {
        ++calls;
        con.add_command("self", {}, [](Console&, const Strings&, bool) {});
        con.get_stream();
    });
    c.execute("self; self", true);
    EXPECT_EQ(calls, 1);
}

TEST(ConsoleExecute, ExceptionsPassOut) {
    Console c(64);
    c.add_command("boom", {}, [](Console&, const Strings&, bool) { throw std::runtime_error("boom"); });
    // The exception leaves execute and the remaining statement "echo never" is skipped.
    EXPECT_THROW(c.execute("boom; echo never", true), std::runtime_error);
    // The nesting count is restored: deep chains still run afterwards.
    ConsoleStd::addCommands(c);
    c.execute("echo ok", true);
    EXPECT_EQ(c.get_line(0), "ok");
}

TEST(ConsoleExecute, RunawayRecursionIsCapped) {
    const std::string stop = "error: commands nested too deeply (limit 64); line not run.";
    struct Case { const char* setup; const char* line; };
    // Each case recurses forever through do, with or without asdown and asup between the levels.
    // The stop message is printed once and only the runaway statement is abandoned.
    const Case cases[] = {
        {"set x \"do x\"", "do x"},
        {"set x \"do x; do x\"", "do x"},         // would branch exponentially
        {"set x \"asdown do x\"", "do x"},
        {"set x \"asdown asup asdown do x x\"", "asdown do x"},
    };
    for (const Case& k : cases) {
        Console c(1024);
        ConsoleStd::addCommands(c);
        c.execute(k.setup, true);
        // Adding "echo after" checks that the outermost line resumes with its next statement after
        // the stop.
        c.execute(std::string(k.line) + "; echo after", true);
        const Strings got = consoleLines(c);
        ASSERT_EQ(got.size(), 2u) << k.setup;
        EXPECT_EQ(got[0], stop);
        EXPECT_EQ(got[1], "after") << "the outermost line goes on with its next statement";
        // A fresh line after the stop still runs, so the nesting state was reset.
        c.execute("echo again", true);
        EXPECT_EQ(c.get_line(0), "again");
    }
}

TEST(ConsoleExecute, DepthLimitAllowsSixtyFourLevels) {
    Console c(256);
    int deepest = 0, level = 0;
    // level tracks the current handler depth and deepest records its maximum. Each call runs "nest
    // n-1" until n reaches 1.
    c.add_command("nest", {}, [&](Console& con, const Strings& args, bool) {
        ++level;
        deepest = std::max(deepest, level);
        if (args.size() > 1 && std::stoi(args[1]) > 1) con.execute("nest " + std::to_string(std::stoi(args[1]) - 1), true);
        --level;
    });
    c.execute("nest 64", true);
    EXPECT_EQ(deepest, 64);
    EXPECT_EQ(c.line_count(), 0u);
    // With 65, levels 1 to 64 run and the 65th is refused with one error line, so deepest stays
    // 64.
    c.execute("nest 65", true);
    EXPECT_EQ(deepest, 64);
    EXPECT_EQ(c.line_count(), 1u);
}

TEST(ConsoleExecute, FanOutIsBudgeted) {
    Console c(1024);
    ConsoleStd::addCommands(c);
    // Nine levels of eightfold fan-out would run 8^9 (134 million) statements.
    c.execute("set v0 \"new z\"", true);
    for (int i = 1; i <= 9; ++i) {
        std::string line = "set v" + std::to_string(i) + " \"";
        for (int k = 0; k < 8; ++k) line += "do v" + std::to_string(i - 1) + ";";
        c.execute(line + "\"", true);
    }
    int ran = 0;
    c.add_command("count", {}, [&ran](Console&, const Strings&, bool) { ++ran; });
    // The first "do v9" uses up the budget and the whole line stops, so only the first count runs.
    c.execute("count; do v9; count; do v9", true);
    EXPECT_EQ(ran, 1) << "the whole line ends at the budget";
    EXPECT_EQ(consoleLines(c).back(), "error: too many commands run by one line (limit 200000); stopped.");
    EXPECT_EQ(c.line_count(), 1u);
    // The budget belongs to one top-level execute call and is reset for the next one.
    c.execute("count", true);
    EXPECT_EQ(ran, 2) << "the next line has a fresh budget";
}
