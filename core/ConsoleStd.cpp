/*
 * Registers the standard console commands and runs script files through the console. Each handler
 * receives the tokens of one statement, with args[0] its own name; most ignore key releases and
 * print their help when arguments are missing. Commands that run text (asdown, asup, do, ondown,
 * onup, exec) call Console::execute again, so its depth and statement limits govern them too. exec
 * reads a file line by line, cuts // comments and runs each line, resuming after a runaway line so
 * the rest of the script still runs.
 */
#include "core/ConsoleStd.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/Console.h"
#include "core/RegularFile.h"

namespace {

// The names of a map in key order (clang 14 cannot use views::keys over
// libstdc++'s ranges).
template <class Map>
std::vector<std::string> keysOf(const Map& m) {
    // Collects the names in iteration order, which is key order for the command map.
    std::vector<std::string> names;
    for (const auto& kv : m) names.push_back(kv.first);
    return names;
}

using Args = std::vector<std::string>;

// Longest script line that exec runs; longer ones are reported and skipped.
constexpr size_t max_script_line = 1024 * 1024;

// std::endl flushes the handle, which turns the text into a stored line while the console lock is
// held.
void printLine(Console& console, const std::string& text) {
    auto out = console.get_stream();
    *out << text << std::endl;
}

void printHelp(Console& console, const std::string& name) {
    const std::vector<std::string>* lines = console.get_help(name);
    if (!lines) {
        printLine(console, "Unknown command.");
        return;
    }
    for (const std::string& line : *lines) printLine(console, line);
}

// first is clamped to the argument count, so a start past the end joins nothing.
std::string joinFrom(const Args& args, size_t first) {
    return ConsoleStd::join(args.begin() + static_cast<std::ptrdiff_t>(std::min(first, args.size())), args.end());
}

// cat and cat_ns: the destination gets the source values put together.
void concatenate(Console& console, const Args& args, const char* separator) {
    // args[1] is the destination and args[2] onward are the sources; with no sources the
    // destination is set to the empty string.
    std::string value;
    for (size_t i = 2; i < args.size(); ++i) {
        // The separator goes only between sources: cat d a b stores the value of a, a space, then
        // the value of b.
        if (i > 2) value += separator;
        value += console.variables.get(args[i]);
        // Checked after each source against the same limit as "$" expansion; on overflow the
        // destination keeps its old value.
        if (value.size() > Console::max_expanded) {
            printLine(console, "error: " + args[0] + ": value too long; " + args[1] + " unchanged.");
            return;
        }
    }
    console.variables.set<std::string>(args[1], value);
}

// Cuts a "//" comment that starts outside double quotes; inside quotes a
// backslash protects the next character.
void stripComment(std::string& line) {
    // In echo "a//b" // c only the second // starts the comment, and inside quotes \" does not end
    // the quoted part.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\')
                ++i;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            line.resize(i);
            return;
        }
    }
}

void runLine(Console& console, std::string& line) {
    // Every script line runs as a key press.
    stripComment(line);
    console.execute(line, true);
    // One runaway line of a top-level script does not cost the rest of it.
    console.resume_after_runaway();
}

} // namespace

// Lines are split at LF only; a CR left at a line end acts as a statement separator in
// Console::execute.
void ConsoleStd::execFile(Console& console, const std::string& path) {
    const int fd = openRegularFile(path);
    if (fd < 0) {
        printLine(console, "error: couldn't open '" + path + "'.");
        return;
    }
    // Closes the file on every way out of this function, including an exception thrown by a
    // command the script runs.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    std::string line;
    bool tooLong = false;
    // Runs the collected line, or reports it once if it grew past max_script_line.
    auto endLine = [&] {
        if (tooLong)
            printLine(console, "error: line too long in '" + path + "'; skipped.");
        else
            runLine(console, line);
    };
    // A line may span several chunks, so line collects its pieces until its '\n' arrives.
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        // A read failure ends reading just as end of file does; the partial line collected so far
        // still runs below.
        if (got <= 0) break; // end of file or read failure
        size_t start = 0;
        const size_t n = static_cast<size_t>(got);
        while (start < n) {
            const char* nl = static_cast<const char*>(std::memchr(chunk + start, '\n', n - start));
            const size_t end = nl ? static_cast<size_t>(nl - chunk) : n;
            // Once a line is too long, the rest of it up to its '\n' is dropped; a line of
            // max_script_line + 1 bytes is reported and skipped as a whole.
            if (!tooLong) {
                if (line.size() + (end - start) > max_script_line)
                    tooLong = true;
                else
                    line.append(chunk + start, end - start);
            }
            // No '\n' in the rest of this chunk, so the line continues in the next read.
            if (!nl) break;
            endLine();
            line.clear();
            // Each new line starts with an empty buffer and a clean too-long state.
            tooLong = false;
            start = end + 1;
        }
    }
    // The last line, with or without a line end before the end of the file.
    endLine();
}

void ConsoleStd::addCommands(Console& console) {
    console.add_command("asdown",
                        {"Usage: asdown [commands]+", "Executes the command string as if it were bound",
                         "to a key and that key was pressed."},
                        [](Console& c, const Args& args, bool) {
                            // Runs its text as a press on both the press and the release of its
                            // own key.
                            if (args.size() < 2) return printHelp(c, args[0]);
                            c.execute(joinFrom(args, 1), true);
                        });
    console.add_command("asup",
                        {"Usage: asup [commands]+", "Executes the command string as if it were bound",
                         "to a key and that key was released."},
                        [](Console& c, const Args& args, bool) {
                            // Runs its text as a release on both the press and the release of its
                            // own key.
                            if (args.size() < 2) return printHelp(c, args[0]);
                            c.execute(joinFrom(args, 1), false);
                        });
    console.add_command("cat",
                        {"Usage: cat [vardest] [varsrc]*", "Concatenate variable values, separating with spaces.",
                         "Note: if no varsrc are supplied, \"cat vardest\" will clear the value of vardest."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            concatenate(c, args, " ");
                        });
    console.add_command("cat_ns",
                        {"Usage: cat_ns [vardest] [varsrc]*",
                         "Concatenate variable values, without space separators.",
                         "Note: if no varsrc are supplied, \"cat vardest\" will clear the value of vardest."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            concatenate(c, args, "");
                        });
    console.add_command("cycle",
                        {"Usage: cycle [var] <value>*",
                         "Cycle a var between 0 and 1, or through any sequence of values."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            // With no values listed, the variable toggles as a boolean, read
                            // through parseBool of its current text.
                            if (args.size() == 2) {
                                c.variables.set<bool>(args[1], !parseBool(c.variables.get(args[1])));
                                return;
                            }
                            const std::string current = c.variables.get(args[1]);
                            // Picks the value after the first one equal to the current text,
                            // wrapping to the first value; a current text not in the list also
                            // gives the first. With cycle v a b c and v = c, a is stored; the
                            // first match wins when values repeat.
                            size_t pick = 2;
                            for (size_t i = 2; i < args.size(); ++i) {
                                if (args[i] == current) {
                                    pick = i + 1 < args.size() ? i + 1 : 2;
                                    break;
                                }
                            }
                            c.variables.set<std::string>(args[1], args[pick]);
                        });
    console.add_command("do",
                        {"Usage: do [variable]+", "Execute the values of a sequence of one or more variables."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            // Each variable runs in turn; once a runaway is stopped, the remaining
                            // execute calls return at once.
                            for (size_t i = 1; i < args.size(); ++i) {
                                // A copy: the command may change the variable.
                                const std::string text = c.variables.get(args[i]);
                                c.execute(text, true);
                            }
                        });
    console.add_command("echo", {"Usage: echo [text]+", "Display a line of text."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            printLine(c, joinFrom(args, 1));
                        });
    console.add_command("help", {"Usage: help [command]", "Display the help info for a command."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) {
                                printLine(c, "Usage: help [command]");
                                printLine(c, "Display the help info for a command.");
                                return;
                            }
                            printHelp(c, args[1]);
                        });
    console.add_command("lc", {"Usage: lc", "Display a list of commands."},
                        [](Console& c, const Args&, bool pressed) {
                            if (!pressed) return;
                            // lc and lv print the count and the names, in key order, on one line.
                            const auto names = keysOf(c.get_commands());
                            printLine(c, "Commands (" + std::to_string(names.size()) +
                                             "): " + ConsoleStd::join(names.begin(), names.end()));
                        });
    console.add_command("lv", {"Usage: lv", "Display a list of variables."},
                        [](Console& c, const Args&, bool pressed) {
                            if (!pressed) return;
                            const auto names = keysOf(c.variables);
                            printLine(c, "Variables (" + std::to_string(names.size()) +
                                             "): " + ConsoleStd::join(names.begin(), names.end()));
                        });
    console.add_command("new",
                        {"Usage: new [variable]+", "Create one or more new variables.",
                         "Note: if a variable already exists, its value will be cleared."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            // A variable that already exists is cleared to the empty string.
                            for (size_t i = 1; i < args.size(); ++i) c.variables.set<std::string>(args[i], "");
                        });
    console.add_command("ondown",
                        {"Usage: ondown [commands]+", "Executes the command string only when a key",
                         "is pressed.  Only applies to bound commands."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            c.execute(joinFrom(args, 1), true);
                        });
    console.add_command("onup",
                        {"Usage: onup [commands]+", "Executes the command string only when a key",
                         "is released.  Only applies to bound commands."},
                        [](Console& c, const Args& args, bool pressed) {
                            // Help is printed on press and release alike when the text is missing;
                            // the text runs only on release, but as a press.
                            if (args.size() < 2) return printHelp(c, args[0]);
                            if (!pressed) c.execute(joinFrom(args, 1), true);
                        });
    console.add_command("set",
                        {"Usage: set [variable] [value]*", "Examine or change the value of a variable.",
                         "To view a list of variables, type lv."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            // A name and at least one value are needed, so "set x" prints the
                            // help; the value is the remaining tokens joined.
                            if (args.size() < 3) return printHelp(c, args[0]);
                            c.variables.set<std::string>(args[1], joinFrom(args, 2));
                        });
    console.add_command("sum",
                        {"Usage: sum [var] [term]*", "Sums the terms and stores the result in var.",
                         "Example: 'sum sens 1.0 $sens' adds one to sens."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            double s = 0.0;
                            // strtod gives 0 for a term that does not start with a number, so such
                            // a term adds nothing; with no terms the sum is 0. sum x 1 2.5 stores
                            // 3.5.
                            for (size_t i = 2; i < args.size(); ++i) s += std::strtod(args[i].c_str(), nullptr);
                            c.variables.set<double>(args[1], s);
                        });
    console.add_command("product",
                        {"Usage: product [var] [factor]*", "Multiplies the factors and stores the result in var.",
                         "Example: 'product sens 0.5 $sens' halves sens."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            double p = 1.0;
                            // A factor that does not start with a number counts as 0 and zeroes
                            // the product; with no factors the result is 1.
                            for (size_t i = 2; i < args.size(); ++i) p *= std::strtod(args[i].c_str(), nullptr);
                            c.variables.set<double>(args[1], p);
                        });
}

// Registered apart from the other commands. Only args[1] is used as the file name, so later tokens
// are ignored.
void ConsoleStd::addCmdExec(Console& console) {
    console.add_command("exec", {"Usage: exec [file]", "Execute the lines in a file."},
                        [](Console& c, const Args& args, bool pressed) {
                            if (!pressed) return;
                            if (args.size() < 2) return printHelp(c, args[0]);
                            // A script run from the outermost line executes at depth 2, so a
                            // script that execs itself recurses until Console::execute refuses a
                            // line at its depth limit.
                            execFile(c, args[1]);
                        });
}
