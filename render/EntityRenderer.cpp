/*
 * Draws every entity of a game state with fixed-function GL and registers the console variables it
 * reads. draw() resets the per-frame colour cache, particle batch and matrix flag, passes over
 * slot client_to_render unless the viewed player is dead, and dispatches each slot by type.
 * Players, rockets, items and balls are drawn at once, each method pushing and popping the
 * attributes and matrix it changes. Rail, shaft, exhaust and explosion particles are built into
 * particles_, which gather() moves into batch_ by point width, all drawn in one pass at the end of
 * draw().
 */
#include "render/EntityRenderer.h"

#include <GL/gl.h>
#include <GL/glut.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>

#include "game/GameLogic.h"
#include "gfx/Shapes.h"
#include "world/Trig.h"

namespace zk {

namespace {

bool readBool(Console& console, const char* name) { return parseBool(console.variables.get(name)); }

double readSparsity(Console& console) {
  // strtod gives 0 for text that is not a number, which the effect rules treat like any sparsity
  // of 1 or less.
  return std::strtod(console.variables.get("vid_particlesparsity").c_str(), nullptr);
}

std::string formatPoint(const float p[3]) {
  std::ostringstream s;
  // The classic locale keeps a dot as the decimal mark whatever the global locale is.
  s.imbue(std::locale::classic());
  s << p[0] << ' ' << p[1] << ' ' << p[2];
  return s.str();
}

// Signed 32-bit difference of two times on the game clock.
int32_t since(int32_t now, uint32_t then) {
  // Unsigned subtraction and a signed cast survive a wrap of the clock: then = 0xFFFFFFF0 and now
  // = 16 give 32.
  return static_cast<int32_t>(static_cast<uint32_t>(now) - then);
}

}  // namespace

EntityRenderer::EntityRenderer(Console& console) {
  Parameters& v = console.variables;
  // Defaults for the variables the renderer reads; each colour variable holds two colours of three
  // numbers, c1 then c2.
  v.init("cg_enemycolors", "0.25 1 0.25 1 0 0");
  v.init("cg_forcecolors", false);
  v.init("cg_railoffset", "100 -100 -50");
  v.init("cg_shaftoffset", "100 -100 -50");
  v.init("cg_smoothshaft", true);
  v.init("vid_particlesparsity", 1.0);
  v.init("vid_strongexplosioncolors", "1.0 0.75 0.0 1.0 0.5 0.0");
  v.init("vid_strongrailcolors", "1.0 1.0 0.0 1.0 0.0 0.0");
  v.init("vid_strongrocketcolors", "1.0 0.75 0.0 1.0 0.5 0.0");
  v.init("vid_strongshaftcolors", "1 0 0 0 0 0");
  v.init("vid_weakexplosioncolors", "1.0 0.75 1.0 0.0 0.5 1.0");
  v.init("vid_weakrailcolors", "1.0 1.0 1.0 0.0 1.0 1.0");
  v.init("vid_weakrocketcolors", "1.0 0.75 1.0 0.0 0.5 1.0");
  v.init("vid_weakshaftcolors", "0.8 1.0 1.0 0.2 1.0 1.0");
  v.init("vid_quadexplosioncolors", "0 1 0 0 0 0");
  v.init("vid_quadrailcolors", "0 1 0  0 0 0");
  v.init("vid_quadrocketcolors", "0 1 0  0 0 0");
  v.init("vid_quadshaftcolors", "0 1 0  0 0 0");
}

EffectColours effectColours(Console& console, EffectKind kind, const GameState& state, int owner,
                            bool strong) {
  // The same colours as coloursOf, parsed on every call with no cache.
  Strength s = effectStrength(strong, gamelogic::has_quad(state, owner));
  return parseColours(console.variables.get(colourVariable(kind, s)));
}

const EffectColours& EntityRenderer::coloursOf(Console& console, EffectKind kind,
                                               const GameState& state, int owner, bool strong) {
  const Strength s = effectStrength(strong, gamelogic::has_quad(state, owner));
  // Twelve slots, three strengths per kind: a quad rail (kind 0, strength 2) uses slot 2. draw()
  // empties them each frame, so a changed colour variable shows on the next frame, and the
  // returned reference lasts until then.
  auto& slot = colourCache_[static_cast<size_t>(kind) * 3 + static_cast<size_t>(s)];
  if (!slot) slot = parseColours(console.variables.get(colourVariable(kind, s)));
  return *slot;
}

void EntityRenderer::drawParticles() {
  // One draw per point width for the whole frame instead of a size change
  // and a begin/end per particle: the driver's cost is per draw and per state
  // change. Under the depth test only particles at equal depth can tell the
  // order apart. The pushed current colour covers the one the colour array
  // leaves undefined.
  if (batch_.empty()) return;
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  glDisable(GL_LIGHTING);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (int w = 1; w <= kMaxPointWidth; ++w) {
    const std::vector<Particle>& p = batch_.width(w);
    if (p.empty()) continue;
    // Position and colour interleave in Particle, so both arrays take its size as the stride and
    // start at the first particle's fields.
    glVertexPointer(3, GL_FLOAT, sizeof(Particle), p[0].pos);
    glColorPointer(3, GL_FLOAT, sizeof(Particle), p[0].colour);
    glPointSize(static_cast<float>(w));
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(p.size()));
  }
  // Restores the array enables and pointers first, then lighting and the current colour.
  glPopClientAttrib();
  glPopAttrib();
}

void EntityRenderer::gather(const float* eye) {
  batch_.add(particles_, eye);
  // A damaged state can hold many effects of the largest size: drawing what
  // has gathered keeps the batch (and what it keeps allocated) bounded.
  if (batch_.size() >= kMaxParticlesPerEffect * 4) {
    drawParticles();
    batch_.clear();
  }
}

void EntityRenderer::draw(Console& console, const float* eye, int client_to_render,
                          const gamelogic::Entity& viewed, int render_time, const GameState& state,
                          float fraction) {
  // Read once a frame: every effect of the frame uses the same value.
  const double sparsity = readSparsity(console);
  // Reset for the frame: colour variables may have changed, and the first rocket reads the
  // matrices again.
  colourCache_.fill(std::nullopt);
  batch_.clear();
  haveMatrices_ = false;
  for (int i = 0; i < gamelogic::kMaxEntities; ++i) {
    // The viewed client's slot is left out unless its player is dead.
    if (i == client_to_render && !viewed.player.dead) continue;
    const gamelogic::Entity& e = state.ents[i];
    switch (e.type) {
      case EntityType::player:
        if (i >= gamelogic::kMaxPlayers) {
          // Only slots 0..7 hold players; a damaged state is drawn without it.
          if (!warnedSlot_)
            std::cerr << "skipping a player entity in slot " << i << " (players use slots 0..7)\n";
          // Set after the first report, so the warning prints once for this renderer.
          warnedSlot_ = true;
          break;
        }
        drawPlayer(console, i, render_time, state, fraction);
        break;
      case EntityType::rail_trail:
        drawRailTrail(console, eye, client_to_render, e.rail_trail, render_time, state, sparsity);
        break;
      case EntityType::shaft_beam:
        drawShaftBeam(console, eye, client_to_render, e.beam, render_time, state, sparsity);
        break;
      case EntityType::rocket: drawRocket(console, eye, e.rocket, render_time, state, sparsity); break;
      case EntityType::explosion: drawExplosion(console, eye, e.explosion, render_time, state); break;
      case EntityType::item: drawItem(e.item, render_time); break;
      case EntityType::sphere_body: drawSphereBody(console, e.body, fraction); break;
      default: break;
    }
  }
  drawParticles();
}

void EntityRenderer::drawPlayer(Console& console, int slot, int render_time, const GameState& state,
                                float fraction) {
  const gamelogic::PlayerEntity& p = state.ents[slot].player;
  const gamelogic::PlayerInfo& info = state.players[slot];
  const float R = state.rules.player_radius;
  if (!p.dead) {
    float pos[3];
    // Blended between the last two positions by fraction, or placed at pos right after a teleport.
    interpolatePosition(p.prev_pos, p.pos, fraction, p.teleported != 0, pos);
    if (!finite3(pos)) return;
    float body[3], eyeColour[3];
    // cg_forcecolors gives every player drawn the colours of cg_enemycolors, body then marker;
    // otherwise each player's own 0..255 colours are scaled to 0..1.
    if (readBool(console, "cg_forcecolors")) {
      float c[6];
      parseNumbers(console.variables.get("cg_enemycolors"), c, 6);
      for (int k = 0; k < 3; ++k) {
        body[k] = c[k];
        eyeColour[k] = c[3 + k];
      }
    } else {
      for (int k = 0; k < 3; ++k) {
        body[k] = info.colour[k] / 255.0f;
        eyeColour[k] = info.marker_colour[k] / 255.0f;
      }
    }
    // The marker ball goes R along the facing direction (sy cp, -sp, -cy cp) built from yaw and
    // pitch.
    const float sy = shortTrigF.sin[p.yaw], cy = shortTrigF.cos[p.yaw];
    const float sp = shortTrigF.sin[p.pitch], cp = shortTrigF.cos[p.pitch];
    // The outer push keeps the caller's matrix; each ball's own push and pop undo its translation.
    glPushMatrix();
    glPushAttrib(GL_CURRENT_BIT);
    glPushMatrix();
    glColor3fv(body);
    glTranslatef(pos[0], pos[1], pos[2]);
    glutSolidSphere(R, 16, 16);
    glPopMatrix();
    glPopAttrib();
    glPushAttrib(GL_CURRENT_BIT);
    glPushMatrix();
    glColor3fv(eyeColour);
    glTranslatef(pos[0] + R * sy * cp, pos[1] - R * sp, pos[2] - R * cy * cp);
    glutSolidSphere(R * 0.125, 8, 8);
    glPopMatrix();
    glPopAttrib();
    glPopMatrix();
  } else {
    // A dead player is drawn at pos without blending, as a wire sphere shrinking toward respawn.
    if (!finite3(p.pos)) return;
    glPushMatrix();
    glPushAttrib(GL_CURRENT_BIT);
    glPushMatrix();
    glColor3f(info.colour[0] / 255.0f, info.colour[1] / 255.0f, info.colour[2] / 255.0f);
    glTranslatef(p.pos[0], p.pos[1], p.pos[2]);
    glutWireSphere(deadSphereRadius(R, render_time, p.respawn_time), 16, 16);
    glPopMatrix();
    glPopAttrib();
    glPopMatrix();
  }
}

void EntityRenderer::drawRailTrail(Console& console, const float* eye, int client_to_render,
                                   const gamelogic::RailTrailEntity& e, int render_time,
                                   const GameState& state, double sparsity) {
  const EffectColours& colours = coloursOf(console, EffectKind::rail, state, e.owner, e.strong != 0);
  const bool own = e.owner == client_to_render;
  // With debugrail on, the local player's trail end is written to railcoords as three numbers.
  if (own && readBool(console, "debugrail")) console.variables.set("railcoords", formatPoint(e.end));
  railParticles(railParams(e, own, console.variables.get("cg_railoffset"), render_time,
                           state.rules.player_radius, sparsity, colours),
                particles_);
  gather(eye);
}

void EntityRenderer::drawShaftBeam(Console& console, const float* eye, int client_to_render,
                                   const gamelogic::ShaftBeamEntity& e, int render_time,
                                   const GameState& state, double sparsity) {
  const EffectColours& colours = coloursOf(console, EffectKind::shaft, state, e.owner, e.strong != 0);
  // Blending applies only to a beam whose owner is a player who did not teleport, with
  // cg_smoothshaft on.
  const bool smooth = state.is_player(e.owner) && !state.ents[e.owner].player.teleported &&
                      readBool(console, "cg_smoothshaft");
  const ShaftDraw d = shaftDraw(e, e.owner == client_to_render, smooth,
                                console.variables.get("cg_shaftoffset"), render_time,
                                state.rules.player_radius, sparsity, colours);
  shaftParticles(d.params, particles_);
  // The particles are batched now and drawn at the end of the frame; the line below is drawn at
  // once.
  gather(eye);
  if (!d.line) return;
  glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT);
  glDisable(GL_LIGHTING);
  glLineWidth(6.0f);
  // The line takes the second colour dimmed to 0.9; the particles use the first.
  glColor3f(0.9f * colours.c2[0], 0.9f * colours.c2[1], 0.9f * colours.c2[2]);
  glBegin(GL_LINES);
  glVertex3fv(d.lineFrom);
  glVertex3fv(d.lineTo);
  glEnd();
  glPopAttrib();
}

void EntityRenderer::drawRocket(Console& console, const float* eye, const gamelogic::RocketEntity& e,
                                int render_time, const GameState& state, double sparsity) {
  if (!finite3(e.pos) || !finite3(e.vel)) return;
  ExhaustParams p{};
  p.colours = coloursOf(console, EffectKind::rocket, state, e.owner, e.strong != 0);
  // The time from the state's game time to render_time, times 0.001, carries the position forward
  // along the velocity.
  const float ahead = static_cast<float>(since(render_time, state.game_time)) * 0.001f;
  for (int k = 0; k < 3; ++k) {
    p.pos[k] = e.pos[k] + e.vel[k] * ahead;
    p.vel[k] = e.vel[k];
  }
  if (!finite3(p.pos)) return;  // extrapolated out of range
  float d[3] = {e.vel[0], e.vel[1], e.vel[2]};
  // Unit direction for placing the two small balls; a zero velocity leaves them on the centre.
  normalize(d);
  // Read once a frame at the first rocket: the other draw methods leave the modelview as they
  // found it, so later rockets reuse the copy.
  if (!haveMatrices_) {
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview_);
    glGetFloatv(GL_PROJECTION_MATRIX, projection_);
    haveMatrices_ = true;
  }
  // GL_POLYGON_BIT brings back the cull enable, cull face and front face after the balls.
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT);
  glDisable(GL_LIGHTING);
  // The three balls lie within 36 units of P. Seen from outside, a closed
  // solid shows only its front faces: leaving out the back ones saves the
  // driver half their triangles.
  if (backFacesHidden(modelview_, projection_, p.pos, 36.0f)) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
  }
  glPushMatrix();
  glTranslatef(p.pos[0], p.pos[1], p.pos[2]);
  glColor3fv(p.colours.c1);
  solidSphere(24.0, 16, 16);
  // The small balls sit 24 ahead of the centre, then 48 back to 24 behind; 24 plus their radius of
  // 12 is the 36 passed to backFacesHidden.
  glTranslatef(24.0f * d[0], 24.0f * d[1], 24.0f * d[2]);
  glColor3fv(p.colours.c2);
  solidSphere(12.0, 16, 16);
  glTranslatef(-48.0f * d[0], -48.0f * d[1], -48.0f * d[2]);
  solidSphere(12.0, 16, 16);
  glPopMatrix();
  glPopAttrib();
  // Exhaust age is capped at 1, so at sparsity 1 there are at most 50 rings.
  double age = since(render_time, e.create_time) / 1000.0;
  if (age > 1.0) age = 1.0;
  p.age = age;
  p.sparsity = sparsity;
  exhaustParticles(p, particles_);
  gather(eye);
}

void EntityRenderer::drawExplosion(Console& console, const float* eye,
                                   const gamelogic::ExplosionEntity& e, int render_time,
                                   const GameState& state) {
  const float t = lifeFraction(render_time, e.create_time, e.expire_time);
  const EffectColours& c = coloursOf(console, EffectKind::explosion, state, e.owner, e.strong != 0);
  // The colour fades to half over the lifetime while the shell grows from zero to the splash
  // radius.
  const float k = 1.0f - t * 0.5f;
  const float colour[3] = {c.c1[0] * k, c.c1[1] * k, c.c1[2] * k};
  explosionParticles(e.pos, state.rules.splash_radius * t, colour, particles_);
  gather(eye);
}

void EntityRenderer::drawItem(const gamelogic::ItemEntity& e, int render_time) {
  if (!finite3(e.pos)) return;
  glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
  float r, g, b, sx, sy, sz;
  gamelogic::item_appearance(static_cast<int>(e.kind), r, g, b, sx, sy, sz);
  // An item that is not available is drawn at a quarter of its colour.
  if (!e.available) {
    r *= 0.25f;
    g *= 0.25f;
    b *= 0.25f;
  }
  glDisable(GL_LIGHTING);
  glPushMatrix();
  glTranslatef(e.pos[0], e.pos[1], e.pos[2]);
  glColor3f(r, g, b);
  solidSphere(92.0, 8, 8);
  glColor3f(0.9f, 0.9f, 0.1f);
  glRotatef(90.0f, 1, 0, 0);
  // The rings spin with render_time, a degree per 10 about z and per 30 about y; each further
  // torus is turned a quarter about another axis, giving three crossing rings.
  glRotatef(static_cast<float>(render_time / 10.0), 0, 0, 1);
  glRotatef(static_cast<float>(render_time / 30.0), 0, 1, 0);
  solidTorus(2.0, 96.0, 8, 16);
  glRotatef(90.0f, 1, 0, 0);
  solidTorus(2.0, 96.0, 8, 16);
  glRotatef(90.0f, 0, 1, 0);
  solidTorus(2.0, 96.0, 8, 16);
  glPopMatrix();
  glPopAttrib();
}

void EntityRenderer::drawSphereBody(Console& console, const gamelogic::SphereBodyEntity& e,
                                    float fraction) {
  float pos[3];
  interpolatePosition(e.prev_pos, e.pos, fraction, false, pos);
  if (readBool(console, "debugball")) {
    // The debug line is printed before the finite check, so a damaged ball is still reported.
    auto out = console.get_stream();
    *out << "ball at " << pos[0] << " " << pos[1] << " " << pos[2] << ", " << e.radius << std::flush;
  }
  if (!finite3(pos) || !std::isfinite(e.radius)) return;
  glPushAttrib(GL_CURRENT_BIT);
  glPushMatrix();
  glColor3f(1.0f, 1.0f, 0.5f);
  glTranslatef(pos[0], pos[1], pos[2]);
  glutSolidSphere(e.radius, 16, 16);
  glPopMatrix();
  glPopAttrib();
}

}  // namespace zk
