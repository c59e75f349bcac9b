#pragma once
// Reads shared by the client and its UI: console variables as typed values,
// command words as one text.

#include <sstream>
#include <string>
#include <vector>

#include "core/ConsoleStd.h"
#include "core/Parameters.h"

namespace zk {

// An absent variable reads as off.
inline bool readBool(const Parameters& vars, const std::string& name) { return parseBool(vars.get(name)); }

// Base-10 value of the leading digits; absent, no digits or out of range read as 0.
inline long long readInt(const Parameters& vars, const std::string& name) {
  std::istringstream in(vars.get(name));
  long long v = 0;
  if (!(in >> v)) return 0;
  return v;
}

// The words from index `first` on, joined by one space; empty past the end.
inline std::string joinFrom(const std::vector<std::string>& args, size_t first) {
  if (first >= args.size()) return std::string();
  return ConsoleStd::join(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
}

}  // namespace zk
