#pragma once
// Test helper: the console's stored output lines, oldest first.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Console.h"

inline std::vector<std::string> consoleLines(Console& c) {
    std::vector<std::string> out;
    for (size_t i = c.line_count(); i-- > 0;) out.push_back(c.get_line(static_cast<uint32_t>(i)));
    return out;
}
