#pragma once
// The delta between two game states as a demo stores it: the bytes of the two
// states xor-ed, then run-length compressed.

#include <cstdint>
#include <vector>

#include "connection/RunLength.h"
#include "game/GameState.h"

namespace zk::connectiontest {

inline std::vector<uint8_t> encodeDelta(const GameState& from, const GameState& to) {
  std::vector<uint8_t> x(sizeof(GameState));
  const auto* a = reinterpret_cast<const uint8_t*>(&from);
  const auto* b = reinterpret_cast<const uint8_t*>(&to);
  for (size_t i = 0; i < x.size(); ++i) x[i] = a[i] ^ b[i];
  std::vector<uint8_t> out(2 * x.size());
  out.resize(compress(x.data(), static_cast<uint32_t>(x.size()), out.data()));
  return out;
}

}  // namespace zk::connectiontest
