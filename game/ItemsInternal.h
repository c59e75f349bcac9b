#pragma once
// Helpers shared by the item, trigger, rules and bot code of the game logic.
// Not part of the game logic's public surface.

#include <cstdint>
#include <string>
#include <string_view>

#include "game/GameLogic.h"
#include "game/GameState.h"

namespace zk::gamelogic::detail {

// The later of two game times (compared as signed differences, see is_due).
inline uint32_t later_of(uint32_t a, uint32_t b) noexcept { return is_due(b, a) ? a : b; }

// The obituary line for a death by `cause`; `attacker_is_victim` selects the
// suicide line whatever the cause.
std::string obituary_text(uint16_t cause, bool attacker_is_victim, std::string_view attacker,
                          std::string_view victim);

// Death effect code: 1, 2 or 3 from the C library's generator.
uint32_t random_death_code() noexcept;

// The bit of disabled_items that suppresses an item kind, or 0 for the quad
// (suppressed by quad_enabled instead) and unknown kinds.
uint8_t disabled_item_bit(ItemKind kind) noexcept;

}  // namespace zk::gamelogic::detail
