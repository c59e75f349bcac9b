// The live connection against an in-memory transport: threads, locks and
// events without sockets.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/Connection.h"
#include "connection/GameMessages.h"
#include "connection/RunLength.h"
#include "net/Protocol.h"
#include "tests/support/GameFixtures.h"
#include "tests/support/WorldBuilder.h"

namespace {

using namespace zk;
using Bytes = std::vector<uint8_t>;

// What the test and the transport share (the transport itself is owned by
// the connection).
struct Wire {
  std::mutex mutex;
  std::deque<Bytes> incoming;
  std::vector<Bytes> sent;
  bool flood = false;            // every read delivers another message
  int failSends = 0;             // the next n sends throw
  bool failInputs = false;       // input sends throw a transport error
  bool failInputsOther = false;  // input sends throw another standard exception
  bool throwNonStd = false;      // the next receive throws a non-standard exception
  int receiveCalls = 0;
  int pushed = 0;
  int delivered = 0;  // messages handed to the connection and handled by it

  void push(Bytes m) {
    std::lock_guard<std::mutex> l(mutex);
    incoming.push_back(std::move(m));
    ++pushed;
  }
  // Waits until everything pushed has been handled by the connection.
  bool allDelivered();
  std::vector<Bytes> sentOfType(uint8_t type) {
    std::lock_guard<std::mutex> l(mutex);
    std::vector<Bytes> out;
    for (const Bytes& b : sent)
      if (!b.empty() && b[0] == type) out.push_back(b);
    return out;
  }
};

class FakeTransport : public NetClientTransport {
 public:
  explicit FakeTransport(std::shared_ptr<Wire> wire) : m_wire(std::move(wire)) {}

  void receive(Handler& handler) override {
    for (;;) {
      Bytes m;
      {
        std::lock_guard<std::mutex> l(m_wire->mutex);
        ++m_wire->receiveCalls;
        if (m_wire->throwNonStd) {
          m_wire->throwNonStd = false;
          throw 42;
        }
        if (m_wire->flood) {
          m = {protocol::S2C_MSG, 0, 0, 0, 0};  // an empty parameter set: a blank text
        } else if (!m_wire->incoming.empty()) {
          m = std::move(m_wire->incoming.front());
          m_wire->incoming.pop_front();
        } else {
          handler.onReceive(std::nullopt);
          return;
        }
      }
      const bool more = handler.onReceive(std::span<const uint8_t>(m));
      {
        std::lock_guard<std::mutex> l(m_wire->mutex);
        ++m_wire->delivered;
      }
      if (!more) return;
    }
  }
  void send(std::span<const uint8_t> bytes) override {
    std::lock_guard<std::mutex> l(m_wire->mutex);
    if (m_wire->failInputs) throw Exception("sendto", "Network is unreachable");
    if (m_wire->failInputsOther) throw std::length_error("input too long");
    m_wire->sent.emplace_back(bytes.begin(), bytes.end());
  }
  void sendMessage(uint8_t type, const Parameters& params) override {
    std::lock_guard<std::mutex> l(m_wire->mutex);
    if (m_wire->failSends > 0) {
      --m_wire->failSends;
      throw Exception("sendto", "No buffer space available");
    }
    Bytes b(1 + params.size());
    b[0] = type;
    params.write(b.data() + 1);
    m_wire->sent.push_back(std::move(b));
  }

 private:
  std::shared_ptr<Wire> m_wire;
};

Parameters reply(const char* localid, const char* map = "arena1", const char* number = nullptr) {
  Parameters p;
  if (localid) p.set("localid", localid);
  p.set("g_map", map);
  if (number) p.set("g_mapnum", number);
  return p;
}

Bytes stateMessage(const GameState& state, uint32_t seq) {
  Bytes m(GameStateHeader::kSize + 2 * sizeof(GameState));
  const uint32_t n = compress(reinterpret_cast<const uint8_t*>(&state), sizeof(GameState),
                              m.data() + GameStateHeader::kSize);
  m.resize(GameStateHeader::kSize + n);
  GameStateHeader{protocol::S2C_GAMESTATE, static_cast<uint32_t>(m.size()), seq, 0, 0}.write(m.data());
  return m;
}

Bytes paramsMessage(uint8_t type, std::initializer_list<std::pair<const char*, const char*>> kv) {
  Parameters p;
  for (auto& [k, v] : kv) p.set(k, v);
  Bytes m(1 + p.size());
  m[0] = type;
  p.write(m.data() + 1);
  return m;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool Wire::allDelivered() {
  return waitFor([&] {
    std::lock_guard<std::mutex> l(mutex);
    return delivered == pushed;
  });
}

bool consoleHas(Console& c, const std::string& line) {
  for (uint32_t i = 0; i < c.line_count(); ++i)
    if (c.get_line(i) == line) return true;
  return false;
}

struct ConnectionTest : ::testing::Test {
  ConnectionTest() {
    GameInput in{};
    in.reserved = 12;
    in.ack = 99;
    in.buttons = 0xff;
    in.flags = 2;
    in.yaw = 300;
    *input.lock() = in;
  }
  std::unique_ptr<Connection> connect(const char* localid = "2", int msPerInput = 5) {
    return std::make_unique<Connection>(console, input, msPerInput, std::make_unique<FakeTransport>(wire),
                                        reply(localid));
  }
  // Polls until an event of the given alternative arrives; returns it.
  std::optional<ClientEvent> nextEvent(Connection& c, size_t index) {
    std::optional<ClientEvent> found;
    waitFor([&] {
      while (auto e = c.pollEvent()) {
        if (e->index() == index) {
          found = std::move(e);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::unique_ptr<GameState> state(uint32_t seq, uint32_t time) {
    auto gs = testgame::new_state();
    gs->game_seq = seq;
    gs->game_time = time;
    testgame::put_player(*gs, 2, 0, 40, 0, "me");
    return gs;
  }

  Console console{256};
  Guarded<GameInput> input;
  std::shared_ptr<Wire> wire = std::make_shared<Wire>();
};

TEST_F(ConnectionTest, InvalidLocalIdStartsNothing) {
  for (const char* id : {static_cast<const char*>(nullptr), "", "x", "3x", "8", "-1", " 1"}) {
    try {
      connect(id);
      FAIL() << (id ? id : "(absent)");
    } catch (const gamelogic::PlayerIndex::Error& e) {
      EXPECT_STREQ(e.what(), "invalid ranged integer");
    }
  }
  EXPECT_TRUE(wire->sentOfType(protocol::C2S_DISCONNECT).empty());
  EXPECT_EQ(input.lock()->ack, 99u);  // untouched
}

TEST_F(ConnectionTest, StartsWithLoadWorldAndClearsAckAndButtons) {
  auto c = connect("7");
  EXPECT_EQ(c->localPlayer(), 7u);
  auto e = c->pollEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(std::get<client_event::LoadWorld>(*e).map, "arena1");
  const GameInput in = *input.lock();
  EXPECT_EQ(in.buttons, 0);
  EXPECT_EQ(in.flags, 2);
  EXPECT_EQ(in.yaw, 300);
  EXPECT_FALSE(c->getGameState());
  EXPECT_FALSE(c->getRenderContext(console, std::nullopt));
}

TEST_F(ConnectionTest, SendsInputsWithRisingSequenceAndFallbackClock) {
  auto c = connect();
  ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= 5; }));
  const auto inputs = wire->sentOfType(protocol::C2S_INPUT);
  uint32_t lastSeq = 0;
  for (const Bytes& m : inputs) {
    ASSERT_EQ(m.size(), 25u);
    GameInput in;
    std::memcpy(&in, m.data() + 1, sizeof in);
    EXPECT_GT(in.sequence, lastSeq);
    lastSeq = in.sequence;
    EXPECT_LT(in.time, 10000u);  // fallback clock: ms since the connection was built
    EXPECT_EQ(in.ack, 0u);
  }
}

TEST_F(ConnectionTest, SetInputPeriodTakesEffectAtOnce) {
  auto c = connect("2", 1000);
  ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= 1; }));
  c->setInputPeriod(msPerInput(200));
  // At one input a second this would take nine seconds.
  EXPECT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= 10; }, std::chrono::seconds(3)));
}

TEST_F(ConnectionTest, StatesBecomeEventsAndTheInputClockFollowsThem) {
  auto c = connect();
  wire->push(stateMessage(*state(5, 100000), 5));
  auto e = nextEvent(*c, 6);
  ASSERT_TRUE(e);
  const auto& ns = std::get<client_event::NewGameState>(*e);
  EXPECT_EQ(ns.state.game_seq, 5u);
  EXPECT_EQ(ns.local, 2u);
  EXPECT_FALSE(ns.spectating);
  EXPECT_GT(ns.receivedUs, 0);
  ASSERT_TRUE(c->getGameState());
  EXPECT_EQ(c->getGameState()->game_seq, 5u);
  // Inputs now carry the estimated server time.
  ASSERT_TRUE(waitFor([&] {
    for (const Bytes& m : wire->sentOfType(protocol::C2S_INPUT)) {
      GameInput in;
      std::memcpy(&in, m.data() + 1, sizeof in);
      if (in.time >= 100000) return true;
    }
    return false;
  }));
  // Unpredicted without a world: the local player's eye.
  auto rc = c->getRenderContext(console, std::nullopt);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->client_to_render, 2u);
  EXPECT_FLOAT_EQ(rc->eye[1], 40);
}

TEST_F(ConnectionTest, MapChangeDropsTimelineAndQueuesAckReset) {
  auto c = connect();
  wire->push(stateMessage(*state(5, 1000), 5));
  ASSERT_TRUE(nextEvent(*c, 6));
  wire->push(paramsMessage(protocol::S2C_MAPCHANGE, {{"g_map", "arena2"}}));
  auto e = nextEvent(*c, 1);
  ASSERT_TRUE(e);
  EXPECT_EQ(std::get<client_event::LoadWorld>(*e).map, "arena2");
  auto next = c->pollEvent();
  ASSERT_TRUE(next);
  EXPECT_TRUE(std::holds_alternative<client_event::ResetStateAck>(*next));
  EXPECT_FALSE(c->getGameState());
}

TEST_F(ConnectionTest, DropAndTextMessages) {
  auto c = connect();
  wire->push(paramsMessage(protocol::S2C_MSG, {{"info", "chat"}, {"msg", "hi"}}));
  wire->push(paramsMessage(protocol::S2C_DROP, {{"msg", "server full"}}));
  auto p = nextEvent(*c, 0);
  ASSERT_TRUE(p);
  EXPECT_TRUE(std::get<client_event::Print>(*p).chat);
  ASSERT_TRUE(nextEvent(*c, 5));
  EXPECT_TRUE(consoleHas(console, "Dropped from server:"));
  EXPECT_TRUE(consoleHas(console, "  server full"));
  // The silence after a drop is no time-out, however long the main thread
  // takes to end the connection.
  console.variables.set("net_timeout", "100");
  c->updateSettings(console);
  EXPECT_FALSE(waitFor([&] { return consoleHas(console, "Server stopped answering: nothing received for 100 ms."); },
                       std::chrono::milliseconds(500)));
  EXPECT_FALSE(c->pollEvent());
}

TEST_F(ConnectionTest, MalformedStateEndsTheConnection) {
  auto c = connect();
  Bytes shortState(20, 0);
  shortState[0] = protocol::S2C_GAMESTATE;
  wire->push(shortState);
  ASSERT_TRUE(nextEvent(*c, 5));
  EXPECT_TRUE(consoleHas(console, "Error reading from connection: error: received malformed state from server"));
}

TEST_F(ConnectionTest, FramePredictsTheLocalPlayerUnlessTurnedOff) {
  World world;
  testworld::addBoxRoom(world, {-1000, 0, -1000}, {1000, 500, 1000});
  auto c = connect();
  auto gs = state(5, 100000);
  gs->inputs[2].time = 100000;
  gs->inputs[2].ack = 4;  // the server has applied an input
  wire->push(stateMessage(*gs, 5));
  ASSERT_TRUE(nextEvent(*c, 6));
  ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= 2; }));

  console.variables.set("net_nopred", "yes");
  c->updateSettings(console);
  auto rc = c->getRenderContext(console, world);
  ASSERT_TRUE(rc);
  EXPECT_EQ(rc->eye[1], 40.0f);

  // Predicted: the player falls towards the floor as game time passes.
  console.variables.set("net_nopred", "Off");
  console.variables.set("net_maxpredict", "200");
  console.variables.set("net_errordecay", "0.5");
  c->updateSettings(console);
  ASSERT_TRUE(waitFor([&] {
    rc = c->getRenderContext(console, world);
    return rc && rc->eye[1] < 40.0f;
  }));
  EXPECT_EQ(rc->client_to_render, 2u);
  EXPECT_FALSE(rc->following);
}

TEST_F(ConnectionTest, NonStandardReadErrorIsReported) {
  auto c = connect();
  {
    std::lock_guard<std::mutex> l(wire->mutex);
    wire->throwNonStd = true;
  }
  ASSERT_TRUE(nextEvent(*c, 5));
  EXPECT_TRUE(consoleHas(console, "Error reading from connection."));
}

TEST_F(ConnectionTest, InputSendErrorsAreReportedAndTheConnectionGoesOn) {
  auto c = connect();
  {
    std::lock_guard<std::mutex> l(wire->mutex);
    wire->failInputs = true;
  }
  ASSERT_TRUE(waitFor([&] {
    return consoleHas(console, "Error sending to connection: sendto() -> Network is unreachable.");
  }));
  {
    std::lock_guard<std::mutex> l(wire->mutex);
    wire->failInputs = false;
    wire->failInputsOther = true;
  }
  // Not only transport errors: nothing escapes the send thread.
  ASSERT_TRUE(waitFor([&] { return consoleHas(console, "Error sending to connection: input too long"); }));
  {
    std::lock_guard<std::mutex> l(wire->mutex);
    wire->failInputsOther = false;
  }
  const size_t before = wire->sentOfType(protocol::C2S_INPUT).size();
  ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() > before + 2; }));
}

TEST_F(ConnectionTest, DisconnectOnceRetriedAfterFailure) {
  auto c = connect();
  {
    std::lock_guard<std::mutex> l(wire->mutex);
    wire->failSends = 1;
  }
  c->disconnect();
  EXPECT_TRUE(consoleHas(console, "Error sending disconnect: sendto() -> No buffer space available."));
  EXPECT_TRUE(wire->sentOfType(protocol::C2S_DISCONNECT).empty());
  c->disconnect();
  c->disconnect();
  c.reset();
  const auto bye = wire->sentOfType(protocol::C2S_DISCONNECT);
  ASSERT_EQ(bye.size(), 1u);
  Parameters p;
  p.read(bye[0].data() + 1, bye[0].size() - 1);
  EXPECT_EQ(p.get("msg"), "bye");
  EXPECT_EQ(console.get_line(0), "Disconnected from server.");
}

TEST_F(ConnectionTest, DestructionSaysGoodbyeOnce) {
  connect().reset();
  EXPECT_EQ(wire->sentOfType(protocol::C2S_DISCONNECT).size(), 1u);
  EXPECT_EQ(console.get_line(0), "Disconnected from server.");
}

TEST_F(ConnectionTest, FloodingServerDoesNotBlockDisconnectOrInputs) {
  auto c = connect();
  {
    std::lock_guard<std::mutex> l(wire->mutex);
    wire->flood = true;
  }
  ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= 3; }));
  const auto start = std::chrono::steady_clock::now();
  c.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(wire->sentOfType(protocol::C2S_DISCONNECT).size(), 1u);
}

TEST_F(ConnectionTest, StalledMainThreadKeepsAtMostSixHundredStates) {
  auto c = connect();
  auto gs = state(1, 1000);
  for (uint32_t s = 1; s <= 650; ++s) {
    gs->game_seq = s;
    wire->push(stateMessage(*gs, s));
  }
  wire->push(paramsMessage(protocol::S2C_MSG, {{"msg", "end"}}));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> l(wire->mutex);
    return wire->incoming.empty();
  }));
  std::vector<uint32_t> seqs;
  bool sawEnd = false;
  ASSERT_TRUE(waitFor([&] {
    while (auto e = c->pollEvent()) {
      if (auto* s = std::get_if<client_event::NewGameState>(&*e)) seqs.push_back(s->state.game_seq);
      if (std::holds_alternative<client_event::Print>(*e)) sawEnd = true;
    }
    return sawEnd;
  }));
  ASSERT_EQ(seqs.size(), 600u);
  EXPECT_EQ(seqs.front(), 51u);
  EXPECT_EQ(seqs.back(), 650u);
}

// The server repeats a map change until an input acknowledges it; the
// repeats that arrive while the world loads must not load it again.
TEST_F(ConnectionTest, RepeatedMapChangeLoadsOnceUntilAcknowledged) {
  auto c = connect();
  ASSERT_TRUE(nextEvent(*c, 1));  // the handshake's world
  wire->push(stateMessage(*state(5, 1000), 5));
  ASSERT_TRUE(nextEvent(*c, 6));
  int marks = 0;
  // Pushes the messages, then a text, and returns the events up to that text.
  auto deliver = [&](std::vector<Bytes> messages) {
    const std::string mark = "mark" + std::to_string(++marks);
    messages.push_back(paramsMessage(protocol::S2C_MSG, {{"msg", mark.c_str()}}));
    for (Bytes& m : messages) wire->push(std::move(m));
    EXPECT_TRUE(wire->allDelivered());  // all of them before the main thread looks
    std::vector<std::string> got;
    EXPECT_TRUE(waitFor([&] {
      while (auto e = c->pollEvent()) {
        if (auto* p = std::get_if<client_event::Print>(&*e)) {
          if (p->text == mark) return true;
          got.push_back("text " + p->text);
        } else if (auto* l = std::get_if<client_event::LoadWorld>(&*e)) {
          got.push_back("load " + l->map);
        } else if (std::holds_alternative<client_event::ResetStateAck>(*e)) {
          got.push_back("reset");
          input.lock()->ack = 0;  // as the client application does
        } else {
          got.push_back("event " + std::to_string(e->index()));
        }
      }
      return false;
    }));
    return got;
  };
  auto change = [](const char* map) { return paramsMessage(protocol::S2C_MAPCHANGE, {{"g_map", map}}); };
  using Got = std::vector<std::string>;

  // All five arrive before the main thread looks, as during a slow load.
  std::vector<Bytes> burst;
  for (int i = 0; i < 5; ++i) burst.push_back(change("arena2"));
  EXPECT_EQ(deliver(std::move(burst)), (Got{"load arena2", "reset"}));
  // Another map is never a repeat, acknowledged or not; nor is a change
  // back to a map announced before the newest one.
  EXPECT_EQ(deliver({change("arena3"), change("arena3")}), (Got{"load arena3", "reset"}));
  EXPECT_EQ(deliver({change("arena2")}), (Got{"load arena2", "reset"}));

  // Once an input copied after the reset has gone out, the same map is a new
  // change (or the repeat of one whose announcement was lost): loaded again.
  const size_t sent = wire->sentOfType(protocol::C2S_INPUT).size();
  ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= sent + 3; }));
  EXPECT_EQ(deliver({change("arena2"), change("arena2")}), (Got{"load arena2", "reset"}));
  EXPECT_FALSE(c->getGameState());
}

// A map change announced while an older acknowledgement reset still waits in
// the queue: the repeat stays dropped until its own reset has been handled.
TEST_F(ConnectionTest, MapChangeAcknowledgedByItsOwnReset) {
  auto c = connect();
  ASSERT_TRUE(nextEvent(*c, 1));
  wire->push(stateMessage(*state(5, 1000), 5));
  ASSERT_TRUE(nextEvent(*c, 6));
  Bytes delta = stateMessage(*state(7, 1100), 7);
  GameStateHeader h = GameStateHeader::read(delta);
  h.delta = 1;
  h.delta_seq = 6;  // never received: a reset of its own
  h.write(delta.data());
  wire->push(delta);
  wire->push(paramsMessage(protocol::S2C_MSG, {{"msg", "between"}}));
  wire->push(paramsMessage(protocol::S2C_MAPCHANGE, {{"g_map", "arena2"}}));
  ASSERT_TRUE(wire->allDelivered());
  // The delta's reset is taken and handled, then the text behind it.
  auto reset = c->pollEvent();
  ASSERT_TRUE(reset && std::holds_alternative<client_event::ResetStateAck>(*reset));
  input.lock()->ack = 0;
  auto text = c->pollEvent();
  ASSERT_TRUE(text && std::holds_alternative<client_event::Print>(*text));
  const size_t sent = wire->sentOfType(protocol::C2S_INPUT).size();
  ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= sent + 3; }));
  wire->push(paramsMessage(protocol::S2C_MAPCHANGE, {{"g_map", "arena2"}}));
  ASSERT_TRUE(wire->allDelivered());
  std::vector<size_t> kinds;
  while (auto e = c->pollEvent()) kinds.push_back(e->index());
  EXPECT_EQ(kinds, (std::vector<size_t>{1, 2}));  // one load and its reset
}

// Numbered map changes: one whose number is not newer than the newest
// announced (a repeat, or an older change arriving late) is dropped; one
// without a valid number is handled as before; the count wraps past 65535
// to 1. Inputs report the number of the world loaded last, from the moment
// the reset behind its load has been handled.
TEST_F(ConnectionTest, NumberedMapChangesLoadOnceAndInOrder) {
  struct Case {
    const char* name;
    const char* handshake;  // the reply's number; null: none
    std::vector<std::pair<const char*, const char*>> changes;  // map, number (null: none)
    std::vector<std::string> loads;
    uint16_t reported;  // first by the handshake, then once the events are handled
  };
  const Case cases[] = {
      {"a repeat, then older changes arriving late", "7", {{"b", "8"}, {"b", "8"}, {"a", "7"}, {"c", "6"}}, {"b"}, 8},
      {"the same map under a new number", "7", {{"b", "8"}, {"b", "9"}}, {"b", "b"}, 9},
      {"past 65535 to 1", "65535", {{"b", "1"}, {"a", "65535"}, {"c", "2"}}, {"b", "c"}, 2},
      {"no number in the handshake", nullptr, {{"b", "3"}, {"b", "3"}, {"a", "2"}}, {"b"}, 3},
      {"no number in the change", "7", {{"b", nullptr}, {"b", nullptr}}, {"b"}, 7},
      {"numbers that are none", "7", {{"b", "0"}, {"c", "x"}, {"d", "65536"}}, {"b", "c", "d"}, 7},
  };
  auto lastReported = [&] {
    const auto inputs = wire->sentOfType(protocol::C2S_INPUT);
    GameInput in{};
    if (!inputs.empty()) std::memcpy(&in, inputs.back().data() + 1, sizeof in);
    return reportedWorld(in);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    wire = std::make_shared<Wire>();
    auto c = std::make_unique<Connection>(console, input, 5, std::make_unique<FakeTransport>(wire),
                                          reply("2", "a", k.handshake));
    ASSERT_TRUE(nextEvent(*c, 1));
    const uint16_t first = k.handshake ? static_cast<uint16_t>(std::atoi(k.handshake)) : 0;
    ASSERT_TRUE(waitFor([&] { return !wire->sentOfType(protocol::C2S_INPUT).empty(); }));
    EXPECT_EQ(lastReported(), first);
    for (const auto& [map, number] : k.changes) {
      Parameters p;
      p.set("g_map", map);
      if (number) p.set("g_mapnum", number);
      Bytes m(1 + p.size());
      m[0] = protocol::S2C_MAPCHANGE;
      p.write(m.data() + 1);
      wire->push(std::move(m));
    }
    wire->push(paramsMessage(protocol::S2C_MSG, {{"msg", "mark"}}));
    ASSERT_TRUE(wire->allDelivered());
    // Nothing handled yet: the inputs still report the handshake's world.
    size_t sent = wire->sentOfType(protocol::C2S_INPUT).size();
    ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= sent + 2; }));
    EXPECT_EQ(lastReported(), first);
    std::vector<std::string> loads;
    for (;;) {
      auto e = c->pollEvent();
      ASSERT_TRUE(e);
      if (auto* l = std::get_if<client_event::LoadWorld>(&*e)) loads.push_back(l->map);
      if (std::holds_alternative<client_event::ResetStateAck>(*e)) input.lock()->ack = 0;
      if (std::holds_alternative<client_event::Print>(*e)) break;
    }
    EXPECT_EQ(loads, k.loads);
    EXPECT_FALSE(c->pollEvent());
    sent = wire->sentOfType(protocol::C2S_INPUT).size();
    ASSERT_TRUE(waitFor([&] { return wire->sentOfType(protocol::C2S_INPUT).size() >= sent + 2; }));
    EXPECT_EQ(lastReported(), k.reported);
  }
}

// A server that falls silent for net_timeout ms ends the connection with one
// line; the value is read when the settings are.
TEST_F(ConnectionTest, SilentServerTimesOut) {
  auto c = connect();  // net_timeout absent: no time-out
  const auto heard = std::chrono::steady_clock::now();  // at most when the state arrives
  wire->push(stateMessage(*state(5, 1000), 5));
  ASSERT_TRUE(nextEvent(*c, 6));
  console.variables.set("net_timeout", "300");
  c->updateSettings(console);
  ASSERT_TRUE(nextEvent(*c, 5));
  EXPECT_GE(std::chrono::steady_clock::now() - heard, std::chrono::milliseconds(300));
  int lines = 0;
  for (uint32_t i = 0; i < console.line_count(); ++i)
    lines += console.get_line(i) == "Server stopped answering: nothing received for 300 ms.";
  EXPECT_EQ(lines, 1);
  // Lost: nothing is read any more.
  const int calls = [&] {
    std::lock_guard<std::mutex> l(wire->mutex);
    return wire->receiveCalls;
  }();
  wire->push(stateMessage(*state(6, 1020), 6));
  c.reset();
  std::lock_guard<std::mutex> l(wire->mutex);
  EXPECT_EQ(wire->receiveCalls, calls);
  EXPECT_EQ(wire->sent.back()[0], protocol::C2S_DISCONNECT);
}

// Standard error of the process, kept while the object lives; the network
// threads write to it while the test reads.
class CapturedStderr : public std::streambuf {
 public:
  CapturedStderr() : m_old(std::cerr.rdbuf(this)) {}
  ~CapturedStderr() override { std::cerr.rdbuf(m_old); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> l(m_mutex);
    std::vector<std::string> out;
    std::istringstream in(m_text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 protected:
  int overflow(int ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    std::lock_guard<std::mutex> l(m_mutex);
    m_text += static_cast<char>(ch);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> l(m_mutex);
    m_text.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::streambuf* m_old;
  std::mutex m_mutex;
  std::string m_text;
};

TEST_F(ConnectionTest, OutOfOrderWarningsAreSummedUp) {
  CapturedStderr err;
  auto c = connect();
  wire->push(stateMessage(*state(10, 1000), 10));
  ASSERT_TRUE(nextEvent(*c, 6));
  for (int i = 0; i < 40; ++i) wire->push(stateMessage(*state(5, 900), 5));
  ASSERT_TRUE(waitFor([&] {
    const auto l = err.lines();
    return !l.empty() && l.back() == "Warning: s2c out of order: 39 more dropped.";
  }));
  const auto l = err.lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Warning: s2c out of order (5 < 10), dropping.");
  EXPECT_EQ(l[1].rfind("Dump of s2c: ", 0), 0u);
}

TEST(WarningThrottle, FirstInFullThenOneSummaryASecond) {
  WarningThrottle t;
  struct Step {
    int64_t ms;
    bool take;  // an occurrence, else a look for a due summary
    std::optional<uint64_t> want;  // for take: 1 = written in full, 0 = counted
  };
  const Step steps[] = {
      {0, true, 1},        {10, true, 0},           {500, true, 0},     {999, false, std::nullopt},
      {1000, false, 2},    {1000, false, std::nullopt}, {1100, true, 0}, {1999, false, std::nullopt},
      {2000, false, 1},    {5000, false, std::nullopt}, {5000, true, 1}, {5001, true, 0},
      {6001, false, 1},
  };
  for (const Step& s : steps) {
    if (s.take)
      EXPECT_EQ(t.take(s.ms), *s.want == 1) << s.ms;
    else
      EXPECT_EQ(t.due(s.ms), s.want) << s.ms;
  }
}

// fakelag 100 with inputs every 16 ms: each send carries the newest input at
// least 100 ms older (112 ms); while the time is below 100 the current one.
TEST(RecordInput, FakeLagAndHistory) {
  std::deque<GameInput> history;
  std::vector<uint32_t> sentTimes;
  for (uint32_t t = 0; t <= 320; t += 16) {
    GameInput in{};
    in.time = t;
    sentTimes.push_back(recordInput(history, in, 100).time);
  }
  for (size_t i = 0; i < sentTimes.size(); ++i) {
    const uint32_t now = static_cast<uint32_t>(i * 16);
    EXPECT_EQ(sentTimes[i], now < 100 ? now : now - 112) << now;
  }
  // Without lag the current input, history holds two seconds.
  GameInput in{};
  in.time = 3000;
  EXPECT_EQ(recordInput(history, in, 0).time, 3000u);
  EXPECT_EQ(history.size(), 1u);
  in.time = 4000;
  recordInput(history, in, 0);
  in.time = 5000;
  recordInput(history, in, 0);
  EXPECT_EQ(history.size(), 3u);  // 3000 + 2000 is not below 5000
  in.time = 5001;
  recordInput(history, in, 0);
  EXPECT_EQ(history.size(), 3u);  // now it is
  // The clock went back: history starts afresh.
  in.time = 4500;
  recordInput(history, in, 0);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history.front().time, 4500u);
  // Nothing old enough: the oldest.
  in.time = 4550;
  EXPECT_EQ(recordInput(history, in, 100).time, 4500u);
}

TEST(MsPerInput, Rates) {
  EXPECT_EQ(msPerInput(60), 16);
  EXPECT_EQ(msPerInput(1000), 1);
  EXPECT_EQ(msPerInput(1), 1000);
  EXPECT_EQ(msPerInput(0), 1000);
}

}  // namespace
