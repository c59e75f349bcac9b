/*
 * Constructing a RenderContext throws RenderContext::Error for client slot 8 and for a slot whose
 * entity is not a player, with the failed check as its message; once slot 3 holds a player, the
 * constructor keeps the eye, view angles, render time and corrections it was given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/RenderContext.h"

namespace {

TEST(RenderContext, ChecksSlotAndEntityType) {
  auto gs = std::make_unique<zk::GameState>();
  std::memset(gs.get(), 0, sizeof *gs);
  const float eye[3] = {1, 2, 3};
  EXPECT_THROW(zk::RenderContext(*gs, eye, 0, 0, 8, 0, 0, 1, 0, 0), zk::RenderContext::Error);
  try {
    zk::RenderContext(*gs, eye, 0, 0, 3, 0, 0, 1, 0, 0);
    FAIL();
  } catch (const zk::RenderContext::Error& e) {
    EXPECT_STREQ(e.what(), "gs.ent(client_to_render) != EntityType::player");
  }
  gs->ents[3].type = zk::EntityType::player;
  zk::RenderContext rc(*gs, eye, 10, 20, 3, 1, 500, 1, -4, 7);
  EXPECT_EQ(rc.client_to_render, 3u);
  EXPECT_EQ(rc.eye[2], 3.0f);
  EXPECT_EQ(rc.yaw, 10);
  EXPECT_EQ(rc.pitch, 20);
  EXPECT_EQ(rc.render_time, 500);
  EXPECT_EQ(rc.pitch_correction, -4);
  EXPECT_EQ(rc.yaw_correction, 7);
}

}  // namespace
