#pragma once
// One frame's 3-D view from a render context: projection and camera, the sound
// listener, the server's view correction, the world and the entities, then the
// crosshair, the target name, the HUD and the scoreboard. The client
// application's draw_view forwards here with its own members.

#include <cstdint>
#include <optional>
#include <string>

#include "core/Console.h"
#include "core/Guarded.h"
#include "game/RenderContext.h"
#include "gfx/GlApp.h"
#include "gfx/TextureManager.h"

namespace zk {

class World;
class EntityRenderer;
class Crosshair;
class CrosshairName;
class Hud;
class Scoreboard;

// The sound system's per-frame calls.
class SceneSound {
 public:
  virtual ~SceneSound() = default;
  virtual void updateListener(Console& console, const float* position, const float* velocity,
                              int yaw, int pitch) = 0;
  virtual void syncGamestateSoundPositions(Console& console, const GameState& state,
                                           int client_to_render) = 0;
};

// The map editor's per-frame hooks, in the order of the editor's interface.
class SceneEditor {
 public:
  virtual ~SceneEditor() = default;
  virtual void updateVertMove() = 0;
  virtual void draw() = 0;
  virtual bool polyHidden(uint32_t poly) = 0;
  virtual bool polyHighlighted(uint32_t poly) = 0;
  virtual void polyHighlightColor(uint32_t poly, float rgb[3]) = 0;
};

// The collaborators of a frame; the client application owns them all.
struct Scene {
  Console& console;
  GlApp& app;
  SceneSound& sound;
  Guarded<GameInput>& input;
  ITextureManager& textures;
  EntityRenderer& entities;
  Crosshair& crosshair;
  CrosshairName& crosshairName;
  Hud& hud;
  Scoreboard& scoreboard;
  World* world = nullptr;          // the loaded map, absent without one
  SceneEditor* editor = nullptr;   // the editor of the loaded map
  float* pickOrigin = nullptr;     // 3 floats: eye and view direction for the
  float* pickDirection = nullptr;  // editor's pick, written while not following
};

void drawScene(Scene& scene, const RenderContext& context);

// ---- the rules of a frame -------------------------------------------------

// Fraction of a tick between the state's game time and the render time, 0..1.
float interpolationFraction(int16_t tick_rate, int32_t render_time, uint32_t game_time);
// Near and far planes from their variables' texts (0 or empty gives the default).
double nearPlane(const std::string& text);
double farPlane(const std::string& text);
// Adds the server's corrections to the local input's angles (16-bit wrap).
void applyViewCorrection(GameInput& input, int16_t pitch_correction, int16_t yaw_correction);

// The eye movement trace of debug_velocity: the first call only stores.
struct VelocityTrace {
  bool first = true;
  float eye[3] = {0, 0, 0};
  int32_t render_time = 0;
  std::optional<std::string> step(const float eye_now[3], int32_t render_time_now);
};

}  // namespace zk
