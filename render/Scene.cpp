/*
 * Draws one frame from a render context. It computes the interpolation fraction, updates the sound
 * listener and applies the server's view correction to the local input. It then sets up the
 * projection and camera matrices and draws the world and entities, and finally the overlays. The
 * rule functions before drawScene keep the arithmetic apart from GL, and drawScene reads its
 * settings from the console variables on every frame.
 */
#include "render/Scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>

#include "game/GameLogic.h"
#include "render/BigMessage.h"
#include "render/Crosshair.h"
#include "render/EntityRenderer.h"
#include "render/Hud.h"
#include "render/HudRules.h"
#include "render/Scoreboard.h"
#include "render/WorldRenderer.h"
#include "world/Trig.h"
#include "world/World.h"

namespace zk {

float interpolationFraction(int16_t tick_rate, int32_t render_time, uint32_t game_time) {
  float tick = 1000.0f;
  if (tick_rate > 1) {
    // The tick is the whole milliseconds per tick, at least 1; a rate of 0 or 1 keeps a full
    // second. At 60 ticks q is 16, so a render time 8 ms past the game time gives 0.5.
    int q = static_cast<int>(std::floor(1000.0 / tick_rate));
    tick = q > 1 ? static_cast<float>(q) : 1.0f;
  }
  // The difference is taken unsigned and read signed, so a render time before the game time gives
  // a negative span that clamps to 0.
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(render_time) - game_time);
  float f = static_cast<float>(d) / tick;
  if (f < 0.0f) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  return f;
}

double nearPlane(const std::string& text) {
  double z = std::strtod(text.c_str(), nullptr);
  // strtod gives 0 for empty or unparsable text, which also selects the default.
  return z == 0 ? 16.0 : z;
}

double farPlane(const std::string& text) {
  double z = std::strtod(text.c_str(), nullptr);
  return z == 0 ? 65536.0 : z;
}

void applyViewCorrection(GameInput& input, int16_t pitch_correction, int16_t yaw_correction) {
  // Adding as unsigned 16-bit values wraps the angle instead of overflowing a signed type.
  input.pitch = static_cast<int16_t>(static_cast<uint16_t>(input.pitch) +
                                     static_cast<uint16_t>(pitch_correction));
  input.yaw = static_cast<uint16_t>(input.yaw + static_cast<uint16_t>(yaw_correction));
}

std::optional<std::string> VelocityTrace::step(const float e[3], int32_t rt) {
  std::optional<std::string> line;
  if (!first) {
    std::ostringstream s;
    // The classic locale keeps the decimal point a dot whatever the global locale is.
    s.imbue(std::locale::classic());
    s << "position change between frames: " << e[0] - eye[0] << " " << e[1] - eye[1] << " "
      << e[2] - eye[2] << "   time change: "
      << static_cast<int32_t>(static_cast<uint32_t>(rt) - static_cast<uint32_t>(render_time))
      << "\n";
    line = s.str();
  }
  first = false;
  for (int i = 0; i < 3; ++i) eye[i] = e[i];
  render_time = rt;
  return line;
}

namespace {

std::string formatEye(const float e[3]) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << e[0] << " " << e[1] << " " << e[2];
  return s.str();
}

bool readBool(Console& console, const char* name) { return parseBool(console.variables.get(name)); }

}  // namespace

void drawScene(Scene& scene, const RenderContext& context) {
  // Static, so each call compares against the previous frame's eye.
  static VelocityTrace velocityTrace;
  Console& console = scene.console;
  Parameters& vars = console.variables;
  const GameState& gs = context.state;
  const int c2r = static_cast<int>(context.client_to_render);
  const gamelogic::Entity& viewed = gs.ents[c2r];

  // 1. interpolation fraction
  const float fraction = interpolationFraction(gs.rules.tick_rate, context.render_time, gs.game_time);

  // 2. sound: the sync uses the listener pose the update stores
  scene.sound.updateListener(console, context.eye, viewed.common.vel,
                             static_cast<int16_t>(context.yaw), static_cast<int16_t>(context.pitch));
  scene.sound.syncGamestateSoundPositions(console, gs, c2r);

  // 3. view correction
  if (context.correction) {
    // The lock is held to the end of this block, covering both the correction and the debug print.
    auto input = scene.input.lock();
    applyViewCorrection(*input, context.pitch_correction, context.yaw_correction);
    if (readBool(console, "debug_tele")) {
      auto out = console.get_stream();
      *out << "view.yaw: " << static_cast<int16_t>(context.yaw)
           << " c2s.yaw:" << static_cast<int16_t>(input->yaw)
           << " delta_yaw:" << context.yaw_correction << std::flush;
    }
  }

  // 4. projection
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double znear = nearPlane(vars.get("debugznear"));
  const double zfar = farPlane(vars.get("debugzfar"));
  int vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  const float aspect = static_cast<float>(vp[2]) / static_cast<float>(vp[3]);
  // fov is scaled by 0.75 before use as gluPerspective's vertical angle.
  gluPerspective(std::strtod(vars.get("fov").c_str(), nullptr) * 0.75, aspect, znear, zfar);

  // 5. camera
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The pitch rotation is multiplied in before the yaw, so vertices are turned by yaw first and
  // then tilted by pitch.
  glRotatef(shortTrigF.deg[context.pitch], 1, 0, 0);
  glRotatef(shortTrigF.deg[context.yaw], 0, 1, 0);
  glTranslatef(-context.eye[0], -context.eye[1], -context.eye[2]);

  // 6. eye movement trace
  if (readBool(console, "debug_velocity")) {
    if (auto line = velocityTrace.step(context.eye, context.render_time)) std::cerr << *line;
  }

  // 7. world and entities
  World* world = scene.world;
  const bool following = context.following != 0;
  // The world is drawn only while following or once the input sequence, read as signed, is above
  // 0.
  if (world && (following || static_cast<int32_t>(gs.inputs[c2r].sequence) > 0)) {
    if (readBool(console, "debugedit") && scene.editor) {
      SceneEditor& editor = *scene.editor;
      editor.updateVertMove();
      editor.draw();
      for (uint32_t i = 0; i < world->surfs.size(); ++i) {
        Surface& s = world->surfs[i];
        s.visible = !editor.polyHidden(i);
        s.flat = editor.polyHighlighted(i);
        if (s.flat) editor.polyHighlightColor(i, s.color);
      }
    } else {
      // Flags are reset on each frame so surfaces the editor hid or highlighted show normally once
      // debugedit is off.
      for (Surface& s : world->surfs) {
        s.visible = true;
        s.flat = false;
      }
    }

    if (!following) {
      const auto forward = viewDirection(context.yaw, context.pitch);
      for (int i = 0; i < 3; ++i) {
        if (scene.pickOrigin) scene.pickOrigin[i] = context.eye[i];
        if (scene.pickDirection) scene.pickDirection[i] = forward[i];
      }
      vars.set("x_mycoords", formatEye(context.eye));
      Hit hit;
      // "None" until the pick names a surface; a miss leaves the variables alone.
      uint32_t index = UINT32_MAX;
      if (world->pickSurface(context.eye, forward.data(), hit, index, 100000.0f) &&
          index < world->surfs.size()) {
        const Surface& s = world->surfs[index];
        vars.set("x_curpoly", static_cast<long long>(index));
        vars.set("x_curpolytexname", s.texname);
        // The texture values are truncated and saturated into the int range before being stored.
        vars.set("x_curpolytexscale", gamelogic::saturate_i32(std::trunc(s.texscale)));
        vars.set("x_curpolytexscales", gamelogic::saturate_i32(std::trunc(s.texscales)));
        vars.set("x_curpolytexscalet", gamelogic::saturate_i32(std::trunc(s.texscalet)));
        vars.set("x_curpolytexangle", gamelogic::saturate_i32(std::trunc(s.texangle)));
      }
    }

    drawWorld(*world, scene.textures, context.eye, readBool(console, "notex"),
              readBool(console, "nolight"));
    // Entities are drawn after the world with the same camera.
    scene.entities.draw(console, context.eye, c2r, viewed, context.render_time, gs, fraction);
  }

  // 8-10. overlays
  scene.crosshair.draw(console, scene.app);
  // Only the target name takes the map; the crosshair, HUD and scoreboard draw even without one.
  if (world) scene.crosshairName.draw(console, scene.app, context, *world);
  scene.hud.draw(console, scene.app, context);
  scene.scoreboard.draw(console, scene.app, context);
}

}  // namespace zk
