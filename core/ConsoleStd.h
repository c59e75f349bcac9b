#pragma once
// The console's built-in vocabulary: general commands (addCommands) and the
// script runner exec (addCmdExec), plus the word-joining helper.

#include <string>

class Console;

namespace ConsoleStd {

// Registers asdown, asup, cat, cat_ns, cycle, do, echo, help, lc, lv, new,
// ondown, onup, set, sum and product.
void addCommands(Console& console);

// Registers exec.
void addCmdExec(Console& console);

// Runs a script file line by line, as exec does.
void execFile(Console& console, const std::string& path);

// The elements joined by `separator`; an empty range gives the empty text.
template <class It>
std::string join(It first, It last, const std::string& separator = " ") {
    std::string out;
    for (It it = first; it != last; ++it) {
        if (it != first) out += separator;
        out += *it;
    }
    return out;
}

// out = the elements joined by one space.
template <class It>
void join(It first, It last, std::string& out) {
    out = join(first, last);
}

} // namespace ConsoleStd
