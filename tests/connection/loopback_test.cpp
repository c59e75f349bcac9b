// The live connection end to end on 127.0.0.1: the real handshake and UDP
// transport against the fake game server with game states.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "connection/Connection.h"
#include "connection/Prediction.h"
#include "core/Clock.h"
#include "net/ConnectAttempt.h"
#include "net/Protocol.h"
#include "tests/support/FakeGameServerStates.h"
#include "tests/support/FakePeer.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"

namespace {

using namespace zk;
using test::FakeStateFeed;
using Clock_ = std::chrono::steady_clock;

// The slot the scripted server assigns through localid, and where the feed places the player "me".
constexpr uint32_t kLocal = 1;

bool consoleHas(Console& c, const std::string& line) {
  for (uint32_t i = 0; i < c.line_count(); ++i)
    if (c.get_line(i) == line) return true;
  return false;
}

// The scripted server answers a join with localid 1 and map arena1. The feed starts each test from
// a fresh state with the player at height 40. reserved is set to 12 so the test can see it reach
// the server unchanged.
struct Loopback : ::testing::Test {
  Loopback() {
    server.script([](test::FakeGameServer::Script& s) {
      s.init.set("localid", static_cast<int>(kLocal));
      s.init.set("g_map", "arena1");
    });
    feed = std::make_unique<FakeStateFeed>(server, kLocal);
    feed->edit([](GameState& gs) {
      auto fresh = testgame::new_state();
      gs = *fresh;
      testgame::put_player(gs, kLocal, 0, 40, 0, "me");
    });
    input.lock()->reserved = 12;
  }
  ~Loopback() override {
    // Tears down the connection first, then the feed, while the server and console they use still
    // exist.
    conn.reset();
    feed.reset();
  }

  // The handshake through the network layer, then the connection.
  void join(int msPerInput = 10) {
    // Makes the later waitForClient wait for this join's client rather than one from an earlier
    // join in the same test.
    feed->forgetClient();
    ConnectAttempt attempt(console, server.address(), 3000);
    // Polls until the attempt finishes, for up to 5000 ms, then requires an accepted result that
    // hands over its transport.
    ASSERT_TRUE(test::FakePeer::waitFor([&] { return attempt.checkQuery() != 0; }, 5000));
    auto result = attempt.getResult();
    ASSERT_TRUE(result && std::holds_alternative<ConnectAccepted>(*result));
    auto& accepted = std::get<ConnectAccepted>(*result);
    // The connection shares console and input with the test. msPerInput sets the input period used
    // for the rate check.
    conn = std::make_unique<Connection>(console, input, msPerInput, std::move(accepted.transport),
                                        accepted.params);
    ASSERT_TRUE(feed->waitForClient());
  }

  // Drains events as the client application would (acknowledging states
  // while a world is loaded) until pred holds for the events seen so far.
  bool pump(const std::function<bool()>& pred, int timeoutMs = 10000) {
    return test::FakePeer::waitFor(
        [&] {
          while (auto e = conn->pollEvent()) {
            // Sets the acknowledgement the next inputs carry. Without it the server would never
            // have a base and would never send a delta.
            if (auto* s = std::get_if<client_event::NewGameState>(&*e)) input.lock()->ack = s->state.game_seq;
            // Clearing the ack makes the server send its next state whole.
            if (std::holds_alternative<client_event::ResetStateAck>(*e)) input.lock()->ack = 0;
            events.push_back(std::move(*e));
          }
          return pred();
        },
        timeoutMs);
  }
  const client_event::NewGameState* stateEvent(uint32_t seq) const {
    for (const ClientEvent& e : events)
      if (auto* s = std::get_if<client_event::NewGameState>(&e))
        if (s->state.game_seq == seq) return s;
    return nullptr;
  }
  // Counts events by their variant index, as in the decoder tests, for example 5 for a drop.
  size_t count(size_t index) const {
    size_t n = 0;
    for (const ClientEvent& e : events) n += e.index() == index;
    return n;
  }
  // Sends states until one goes out as a delta and arrives.
  FakeStateFeed::Sent deliverDelta() {
    // Each round moves the player by 1 in x so the state changes. Up to 200 rounds are tried
    // before giving up.
    for (int i = 0; i < 200; ++i) {
      feed->edit([](GameState& gs) { gs.ents[kLocal].player.pos[0] += 1; });
      const auto sent = feed->sendState();
      EXPECT_TRUE(pump([&] { return stateEvent(sent.seq) != nullptr; }));
      if (sent.delta) return sent;
      // Let an input carry the acknowledgement to the server.
      const size_t n = feed->inputCount();
      // Waits for two more inputs, so at least one was sent after the ack was updated.
      EXPECT_TRUE(test::FakePeer::waitFor([&] { return feed->inputCount() > n + 1; }));
    }
    ADD_FAILURE() << "no delta";
    return {};
  }

  test::FakeGameServer server;
  std::unique_ptr<FakeStateFeed> feed;
  Console console{256};
  Guarded<GameInput> input;
  std::unique_ptr<Connection> conn;
  std::vector<ClientEvent> events;
};

TEST_F(Loopback, StatesAndDeltasArriveAndInputsFollowAtTheInputRate) {
  join(10);
  ASSERT_TRUE(pump([&] { return !events.empty(); }));
  // The join's reply produces LoadWorld for arena1 before any state arrives.
  EXPECT_EQ(std::get<client_event::LoadWorld>(events[0]).map, "arena1");

  const auto first = feed->sendState();
  EXPECT_FALSE(first.delta);
  ASSERT_TRUE(pump([&] { return stateEvent(first.seq) != nullptr; }));
  EXPECT_EQ(stateEvent(first.seq)->local, kLocal);

  const auto delta = deliverDelta();
  ASSERT_TRUE(delta.delta);
  GameState expected;
  // Copies the feed's current state, which is the one the delta carried.
  feed->edit([&](GameState& gs) { expected = gs; });
  EXPECT_EQ(std::memcmp(&stateEvent(delta.seq)->state, &expected, sizeof(GameState)), 0);
  ASSERT_TRUE(conn->getGameState());
  EXPECT_EQ(conn->getGameState()->game_seq, delta.seq);

  // Inputs: rising sequence numbers, the acknowledged state from the
  // application, never faster than the input period.
  const size_t start = feed->inputCount();
  const auto t0 = Clock_::now();
  // At 10 ms per input, 21 more inputs need about 20 periods after t0. The 19 × 9 ms = 171 ms
  // bound leaves slack for one period and timer jitter, yet still fails if inputs go out much
  // faster.
  ASSERT_TRUE(test::FakePeer::waitFor([&] { return feed->inputCount() >= start + 21; }, 10000));
  EXPECT_GE(Clock_::now() - t0, std::chrono::milliseconds(19 * 9));
  const auto inputs = feed->inputs();
  for (size_t i = 1; i < inputs.size(); ++i) EXPECT_GT(inputs[i].sequence, inputs[i - 1].sequence);
  // The last input carries the ack that pump set from the delta.
  EXPECT_EQ(inputs.back().ack, delta.seq);
  EXPECT_EQ(inputs.back().reserved, 12);
}

TEST_F(Loopback, FragmentedStatesAreReassembled) {
  join();
  // With 64-byte pieces and eight players, the state must span more than four pieces, so
  // reassembly of many fragments is exercised.
  feed->setPieceSize(64);
  feed->edit([](GameState& gs) {
    for (int i = 0; i < 8; ++i) testgame::put_player(gs, i, 10.0f * i, 40, -3.0f * i, "player");
  });
  const auto sent = feed->sendState();
  ASSERT_GT(sent.bytes, 64u * 4);
  ASSERT_TRUE(pump([&] { return stateEvent(sent.seq) != nullptr; }));
  // Player 7 was placed at x = 10 × 7, so this checks a value taken from the later pieces.
  EXPECT_EQ(stateEvent(sent.seq)->state.ents[7].player.pos[0], 70.0f);
}

TEST_F(Loopback, MissingBaseAndOutOfOrderStates) {
  join();
  const auto first = feed->sendState();
  ASSERT_TRUE(pump([&] { return stateEvent(first.seq) != nullptr; }));

  feed->setNext(FakeStateFeed::Next::MissingBase);
  const auto missing = feed->sendState();
  // The missing base yields one ResetStateAck (index 2) and no state event, and the decoder's dump
  // reaches the console.
  ASSERT_TRUE(pump([&] { return count(2) == 1; }));
  EXPECT_EQ(stateEvent(missing.seq), nullptr);
  EXPECT_TRUE(consoleHas(console, "Warning: dropping delta packet: "));
  EXPECT_TRUE(consoleHas(console, "s2c.svseq = " + std::to_string(missing.seq)));

  feed->setNext(FakeStateFeed::Next::OutOfOrder);
  feed->sendState();
  const auto after = feed->sendState();
  ASSERT_TRUE(pump([&] { return stateEvent(after.seq) != nullptr; }));
  // Index 6 counts states, so the out-of-order state in between was dropped.
  EXPECT_EQ(count(6), 2u);  // the first and the last
  EXPECT_EQ(input.lock()->ack, after.seq);
}

TEST_F(Loopback, MalformedStatesEndTheConnection) {
  // Each kind gets a fresh connection and event list; a malformed state must end it with a single
  // index-5 event and the decoder's message in the console.
  for (auto kind : {FakeStateFeed::Next::Short20, FakeStateFeed::Next::Truncated}) {
    SCOPED_TRACE(static_cast<int>(kind));
    conn.reset();
    events.clear();
    join();
    feed->setNext(kind);
    feed->sendState();
    ASSERT_TRUE(pump([&] { return count(5) == 1; }));
    EXPECT_TRUE(consoleHas(console, "Error reading from connection: error: received malformed state from server"));
  }
}

TEST_F(Loopback, MapChangeTextsAndUnexpectedMessages) {
  join();
  const auto first = feed->sendState();
  ASSERT_TRUE(pump([&] { return stateEvent(first.seq) != nullptr; }));

  feed->sendText("", "plain");
  feed->sendText("chat", "someone: hi");
  feed->sendText("major", "FIGHT!");
  feed->sendText("forceready", "ignored");
  feed->sendParams(protocol::S2C_PARAMS, Parameters());
  Parameters init;
  init.set("localid", 3);
  feed->sendParams(protocol::S2C_INIT, init);
  feed->sendMapChange("arena2");
  // The wait ends on the second LoadWorld (the first was arena1) and the ResetStateAck the map
  // change brings.
  ASSERT_TRUE(pump([&] { return count(1) == 2 && count(2) == 1; }));
  // The texts in order, then the world load with its acknowledgement reset.
  std::vector<std::tuple<std::string, bool, bool>> texts;
  for (const ClientEvent& e : events)
    if (auto* p = std::get_if<client_event::Print>(&e)) texts.emplace_back(p->text, p->chat, p->major);
  const std::vector<std::tuple<std::string, bool, bool>> expected = {
      {"plain", false, false}, {"someone: hi", true, false}, {"FIGHT!", false, true}};
  EXPECT_EQ(texts, expected);
  // forceready gives one index-3 event and no printed text.
  EXPECT_EQ(count(3), 1u);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(std::get<client_event::LoadWorld>(events[events.size() - 2]).map, "arena2");
  EXPECT_TRUE(std::holds_alternative<client_event::ResetStateAck>(events.back()));
  EXPECT_TRUE(consoleHas(console, "Unexpected S2C_PARAMS."));
  EXPECT_TRUE(consoleHas(console, "Unexpected S2C_INIT."));
  EXPECT_FALSE(conn->getGameState());
  EXPECT_EQ(input.lock()->ack, 0u);

  // The next state is sent whole again.
  ASSERT_TRUE(test::FakePeer::waitFor([&] {
    const auto in = feed->inputs();
    return !in.empty() && in.back().ack == 0;
  }));
  const auto full = feed->sendState();
  EXPECT_FALSE(full.delta);
  ASSERT_TRUE(pump([&] { return stateEvent(full.seq) != nullptr; }));
}

TEST_F(Loopback, DropThenOneGoodbyeOnDestruction) {
  join();
  feed->sendDrop("kicked");
  ASSERT_TRUE(pump([&] { return count(5) == 1; }));
  EXPECT_TRUE(consoleHas(console, "Dropped from server:"));
  EXPECT_TRUE(consoleHas(console, "  kicked"));
  // disconnect() and the destructor both run, yet the server must receive exactly one
  // C2S_DISCONNECT.
  conn->disconnect();
  conn.reset();
  EXPECT_EQ(console.get_line(0), "Disconnected from server.");
  ASSERT_TRUE(test::FakePeer::waitFor([&] { return !feed->otherMessages().empty(); }));
  const auto others = feed->otherMessages();
  size_t goodbyes = 0;
  for (const auto& m : others) goodbyes += !m.empty() && m[0] == protocol::C2S_DISCONNECT;
  EXPECT_EQ(goodbyes, 1u);
}

TEST_F(Loopback, FloodingServerDoesNotBlockDisconnect) {
  join();
  std::atomic<bool> flooding{true};
  // Keeps sending texts from another thread throughout the destruction being timed, and stops only
  // after it.
  std::thread flood([&] {
    while (flooding) feed->sendText("", "spam");
  });
  ASSERT_TRUE(pump([&] { return count(0) > 200; }));
  const auto start = Clock_::now();
  conn.reset();
  const auto took = Clock_::now() - start;
  flooding = false;
  flood.join();
  // Destroying the connection must finish within 5 s and still send a goodbye despite the flood.
  EXPECT_LT(took, std::chrono::seconds(5));
  ASSERT_TRUE(test::FakePeer::waitFor([&] {
    for (const auto& m : feed->otherMessages())
      if (!m.empty() && m[0] == protocol::C2S_DISCONNECT) return true;
    return false;
  }));
}

// The server steps the scripted player with the same game library the client
// predicts with: predicting each state forward from the one before lands
// exactly on the server's next state, bit for bit.
TEST_F(Loopback, PredictionMatchesTheServerBitForBit) {
  World world;
  testworld::addBoxRoom(world, {-300, 0, -300}, {300, 300, 300});
  feed->edit([](GameState& gs) {
    // With accel 3200 and tick rate 100, the server and the client step with the same rules.
    gs.rules.accel = 3200;
    gs.rules.tick_rate = 100;
  });
  join(10);
  {
    auto in = input.lock();
    // Forward plus left at yaw 5000 gives diagonal movement to compare, not just one axis.
    in->buttons = gamelogic::button_forward | gamelogic::button_left;
    in->yaw = 5000;
  }
  feed->startTicking(world, 2);
  ASSERT_TRUE(pump([&] { return count(6) >= 60; }, 20000));
  feed->stopTicking();

  std::vector<const GameState*> states;
  for (const ClientEvent& e : events)
    if (auto* s = std::get_if<client_event::NewGameState>(&e)) states.push_back(&s->state);
  const auto received = feed->inputs();
  // History is made of the inputs the server actually received, so prediction replays exactly what
  // the server stepped with.
  const std::deque<GameInput> history(received.begin(), received.end());
  Prediction prediction;
  int compared = 0;
  for (size_t i = 1; i < states.size(); ++i) {
    const GameState& before = *states[i - 1];
    const GameState& after = *states[i];
    // Prediction::Args rejects a state whose local ack is 0, as in the prediction tests, so such
    // pairs are skipped.
    if (before.inputs[kLocal].ack == 0) continue;
    // Predicts from the earlier state to the later state's game_time, without overriding the force
    // wait or the maximum prediction.
    const Prediction::Result r = prediction.predict(Prediction::Args(
        before, world, kLocal, history, static_cast<int32_t>(after.game_time), std::nullopt, std::nullopt));
    EXPECT_EQ(std::memcmp(r.pos, after.ents[kLocal].player.pos, sizeof r.pos), 0) << "state " << i;
    ++compared;
  }
  // Requires more than 30 compared pairs, so a few lucky matches cannot pass the test.
  EXPECT_GT(compared, 30);
  const float* a = states.front()->ents[kLocal].player.pos;
  const float* b = states.back()->ents[kLocal].player.pos;
  EXPECT_TRUE(a[0] != b[0] || a[2] != b[2]);  // it moved

  // The connection's own frame agrees: no correction to smooth away.
  auto rc = conn->getRenderContext(console, world);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->pitch_correction, 0);
  EXPECT_EQ(rc->yaw_correction, 0);
}

}  // namespace
