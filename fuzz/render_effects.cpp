// Everything the renderer draws comes from a server state or a demo. Turning
// any state into particle lists, drawing parameters, HUD texts and scoreboard
// rows must stay in bounds, finite in its loops and bounded in its output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/GameLogic.h"
#include "game/GameState.h"
#include "render/EffectRules.h"
#include "render/HudRules.h"

namespace {

// Only rail, shaft, rocket and explosion slots count towards this limit; player and other slots
// leave the loop body early and are never counted.
constexpr int kEffectsPerInput = 8;  // keeps one input cheap

void check(const std::vector<zk::Particle>& out) {
  // Traps instead of aborting when the list, which is never cleared between effects, holds more
  // than kMaxParticlesPerEffect particles.
  if (out.size() > zk::kMaxParticlesPerEffect) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  // Inputs shorter than a GameState fill its start, and the memset below leaves every remaining
  // field zero.
  if (size > sizeof(GameState) + 16) return 0;
  auto gs = std::make_unique<GameState>();
  std::memset(gs.get(), 0, sizeof(GameState));
  std::memcpy(gs.get(), data, size < sizeof(GameState) ? size : sizeof(GameState));
  // Picks the slot treated as the viewer's own player, 0..7; for example game_seq 13 gives slot 5.
  const int c2r = static_cast<int>(gs->game_seq % 8);
  // Adds 0..63 ms to game_time taken from bits 8 and up of game_seq; for example game_seq 0x1234
  // gives (0x12 % 64) = 18 ms.
  const int32_t render_time = static_cast<int32_t>(gs->game_time + (gs->game_seq >> 8) % 64);
  const float eye[3] = {0, 0, 0};
  const float radius = gs->rules.player_radius;
  const EffectColours colours = parseColours("1 1 0 1 0 0");
  std::vector<Particle> out;
  int effects = 0;
  float sink = 0;
  for (int i = 0; i < gamelogic::kMaxEntities && effects < kEffectsPerInput; ++i) {
    const gamelogic::Entity& e = gs->ents[i];
    switch (e.type) {
      case EntityType::rail_trail:
        railParticles(railParams(e.rail_trail, e.rail_trail.owner == c2r, "100 -100 -50", render_time,
                                 radius, 1, colours),
                      out);
        break;
      case EntityType::shaft_beam: {
        const ShaftDraw d = shaftDraw(e.beam, e.beam.owner == c2r, gs->is_player(e.beam.owner),
                                      "100 -100 -50", render_time, radius, 1, colours);
        shaftParticles(d.params, out);
        break;
      }
      case EntityType::rocket: {
        ExhaustParams p{};
        std::memcpy(p.pos, e.rocket.pos, sizeof p.pos);
        std::memcpy(p.vel, e.rocket.vel, sizeof p.vel);
        // The unsigned difference is read as signed, so a create_time after render_time gives a
        // negative age; render_time 1500 and create_time 1000 give 0.5 s, and ages above one
        // second are capped at 1.
        const double age = static_cast<int32_t>(static_cast<uint32_t>(render_time) - e.rocket.create_time) / 1000.0;
        p.age = static_cast<float>(age > 1.0 ? 1.0 : age);
        p.sparsity = 1;
        p.colours = colours;
        exhaustParticles(p, out);
        break;
      }
      case EntityType::explosion: {
        const float t = lifeFraction(render_time, e.explosion.create_time, e.explosion.expire_time);
        explosionParticles(e.explosion.pos, gs->rules.splash_radius * t, colours.c1, out);
        break;
      }
      case EntityType::player:
        // Slots from kMaxPlayers up are skipped even when typed as players.
        if (i < gamelogic::kMaxPlayers) {
          float pos[3];
          interpolatePosition(e.player.prev_pos, e.player.pos, 0.5f, e.player.teleported != 0, pos);
          // Results go into sink only so that the calls cannot be optimised away.
          sink += deadSphereRadius(radius, render_time, e.player.respawn_time) + pos[0];
        }
        continue;
      default:
        continue;
    }
    check(out);
    // Sizes every particle gathered so far, not only the effect just added.
    for (const Particle& p : out) sink += pointSize(p.pos, eye);
    ++effects;
  }
  std::string texts = clockText(static_cast<int32_t>(gs->game_time - gs->rules.map_start_time));
  // Slot c2r is read as a player whatever its type is.
  texts += scoreText(gs->ents[c2r].player.frags, bestOtherFrags(*gs, c2r));
  texts += std::to_string(horizontalSpeed(gs->ents[c2r].common.vel));
  for (int i : scoreboardPlayers(*gs)) {
    const std::string name(gs->players[i].name_view());
    texts += oldScoreboardLine(gs->ents[i].player.frags, name, static_cast<int16_t>(gs->players[i].ping),
                               scoreboardTimeText(gs->game_time, gs->ents[i].player.join_time));
  }
  for (int i : scoreboardSpectators(*gs)) texts += gs->players[i].name_view();
  // sink != sink is true only for NaN; the volatile store keeps texts and sink alive.
  volatile size_t keep = texts.size() + static_cast<size_t>(sink != sink);
  (void)keep;
  return 0;
}
