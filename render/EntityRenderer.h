#pragma once
// Draws the entities of a game state over the world: players, rail trails,
// shaft beams, rockets, explosions, items and sphere bodies. The constructor
// registers the effect settings in the console's variables.

#include <array>
#include <optional>
#include <vector>

#include "core/Console.h"
#include "game/GameState.h"
#include "render/EffectRules.h"

namespace zk {

class EntityRenderer {
 public:
  explicit EntityRenderer(Console& console);

  void draw(Console& console, const float* eye, int client_to_render,
            const gamelogic::Entity& viewed, int render_time, const GameState& state,
            float fraction);

 private:
  void drawPlayer(Console& console, int slot, int render_time, const GameState& state,
                  float fraction);
  void drawRailTrail(Console& console, const float* eye, int client_to_render,
                     const gamelogic::RailTrailEntity& e, int render_time, const GameState& state,
                     double sparsity);
  void drawShaftBeam(Console& console, const float* eye, int client_to_render,
                     const gamelogic::ShaftBeamEntity& e, int render_time, const GameState& state,
                     double sparsity);
  void drawRocket(Console& console, const float* eye, const gamelogic::RocketEntity& e,
                  int render_time, const GameState& state, double sparsity);
  void drawExplosion(Console& console, const float* eye, const gamelogic::ExplosionEntity& e,
                     int render_time, const GameState& state);
  void drawItem(const gamelogic::ItemEntity& e, int render_time);
  void drawSphereBody(Console& console, const gamelogic::SphereBodyEntity& e, float fraction);
  // Adds the effect's particles to the frame's batch.
  void gather(const float* eye);
  // Draws the batch, one draw per point width.
  void drawParticles();
  // effectColours, parsed at most once a frame per kind and strength.
  const EffectColours& coloursOf(Console& console, EffectKind kind, const GameState& state, int owner,
                                 bool strong);

  // Scratch list of the effect being drawn, reused between effects, and the
  // frame's particles gathered from it.
  std::vector<Particle> particles_;
  ParticleBatch batch_;
  // The frame's matrices, read at its first rocket.
  bool haveMatrices_ = false;
  float modelview_[16];
  float projection_[16];
  bool warnedSlot_ = false;
  std::array<std::optional<EffectColours>, 12> colourCache_;
};

// The colours of a weapon effect by its owner's quad and its strong flag.
EffectColours effectColours(Console& console, EffectKind kind, const GameState& state, int owner,
                            bool strong);

}  // namespace zk
