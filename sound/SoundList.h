#pragma once
// The sound list "sounds/sounds.ini": one sound file per line, line i naming
// sound i.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace zk {

// Number of sounds the list names, and the bound of every sound index.
constexpr std::size_t S_MAX = 23;

// Reads exactly S_MAX lines (ended by LF, CR LF or a lone CR; later lines are
// ignored) and returns for each "sounds/" followed by the line with
// everything from its first "//" removed. A missing line gives "sounds/".
std::vector<std::string> readSoundList(std::istream& in);

}  // namespace zk
