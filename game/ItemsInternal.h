#pragma once
// The one helper that the item code shares with the rules code.
// Not part of the game logic's public surface.

#include <cstdint>

namespace zk::gamelogic::detail {

// Death effect code: 1, 2 or 3 from the C library's generator.
uint32_t random_death_code() noexcept;

}  // namespace zk::gamelogic::detail
