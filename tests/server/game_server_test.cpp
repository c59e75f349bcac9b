// The game server in this process on a simulated clock, with scripted
// clients that read its messages with the client's own decoder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ServerTestClient.h"
#include "tests/support/WorldBuilder.h"

namespace zk::servertest {
namespace {

namespace gl = zk::gamelogic;

float distance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(GameServer, ConnectThenFullStateThenDeltasThatMatchTheServer) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("alice");
  ASSERT_EQ(c.m.slot, 0);
  EXPECT_EQ(c.m.map, arenaPath());
  c.play(50);
  EXPECT_EQ(c.m.fulls, 1);
  EXPECT_GE(c.m.deltas, 45);
  ASSERT_NE(c.m.newest(), nullptr);
  const GameState& mine = *c.m.newest();
  const GameState& theirs = s.server.state();
  EXPECT_EQ(mine.game_seq, theirs.game_seq);
  EXPECT_EQ(mine.game_time, theirs.game_time);
  // Everything but the teleport flags (cleared after sending) is identical.
  GameState a = mine, b = theirs;
  for (int i = 0; i < 8; ++i) a.ents[i].player.teleported = b.ents[i].player.teleported = 0;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(mine.rules.tick_rate * s.server.tickMs(), 1000);
  EXPECT_EQ(std::string(mine.players[0].name_view()), "alice");
  EXPECT_TRUE(c.m.saw("alice connected."));
}

TEST(GameServer, InputsMoveThePlayerAndStandInTheState) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("runner");
  c.play(60);  // land and settle
  ASSERT_NE(c.m.newest(), nullptr);
  float start[3];
  std::memcpy(start, c.m.newest()->ents[0].player.pos, sizeof start);
  c.m.input.buttons = gl::button_forward;
  c.play(40);
  const GameState& st = *c.m.newest();
  EXPECT_GT(distance(start, st.ents[0].player.pos), 100.0f);
  // The state carries the last input the server applied.
  EXPECT_EQ(st.inputs[0].buttons, gl::button_forward);
  EXPECT_GE(st.inputs[0].sequence, c.m.input.sequence - 2);
}

TEST(GameServer, RefusalsCarryTheirReason) {
  struct Case {
    const char* what;
    std::string var, value, password, version;
    int before;  // clients connected first
    const char* reason;
  };
  const Case cases[] = {
      {"wrong version", "", "", "", "3", 0, "Wrong protocol version"},
      {"no version", "", "", "", "", 0, "Wrong protocol version"},
      {"wrong password", "sv_password", "secret", "guess", "2", 0, "Wrong password"},
      {"full", "sv_maxplayers", "1", "", "2", 1, "Server is full"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    InProcServer s;
    if (!k.var.empty()) s.set(k.var, k.value);
    std::vector<std::unique_ptr<InProcClient>> first;
    for (int i = 0; i < k.before; ++i) {
      first.push_back(std::make_unique<InProcClient>(s, uint16_t(30000 + i)));
      first.back()->connect("early");
      ASSERT_TRUE(first.back()->m.slot);
    }
    InProcClient c(s, 40000);
    c.connect("late", k.password, k.version);
    EXPECT_TRUE(c.m.refused);
    EXPECT_FALSE(c.m.slot);
    EXPECT_NE(c.m.dropReason.find(k.reason), std::string::npos) << c.m.dropReason;
    EXPECT_EQ(s.server.humanCount(), k.before);
  }
  InProcServer s;
  s.set("sv_password", "secret");
  InProcClient c(s, 40000);
  c.connect("member", "secret");
  EXPECT_TRUE(c.m.slot);
}

TEST(GameServer, AHumanJoiningAFullServerReplacesABot) {
  InProcServer s;
  s.server.setBotCount(8);
  EXPECT_EQ(s.server.botCount(), 8);
  InProcClient c(s, 40000);
  c.connect("human");
  ASSERT_TRUE(c.m.slot);
  EXPECT_EQ(s.server.botCount(), 7);
  c.play(5);
  EXPECT_EQ(c.m.newest()->ents[*c.m.slot].type, EntityType::player);
}

TEST(GameServer, NamesAndColoursAreCleaned) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect(std::string("\x01  bad\nname that is far too long"));
  c.play(2);
  EXPECT_EQ(std::string(c.m.newest()->players[0].name_view()), "badname that is ");
  c.send(C2S_SETTING, params({{"name", "\x1b\x1b"}}));  // nothing left: ignored
  c.send(C2S_SETTING, params({{"cl_color_body", "nan 2 -1"}}));
  c.play(2);
  const auto& info = c.m.newest()->players[0];
  EXPECT_EQ(std::string(info.name_view()), "badname that is ");
  EXPECT_EQ(info.colour[0], 255);  // NaN keeps the old component
  EXPECT_EQ(info.colour[1], 255);
  EXPECT_EQ(info.colour[2], 0);
  c.send(C2S_SETTING, params({{"name", "neo"}}));
  c.play(2);
  EXPECT_EQ(std::string(c.m.newest()->players[0].name_view()), "neo");
  EXPECT_TRUE(c.m.saw("is now known as neo"));
}

TEST(GameServer, AnUnknownDeltaBaseGivesAFullState) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("a");
  c.play(10);
  const int fulls = c.m.fulls;
  c.m.input.ack = 123456;  // a state the server never had
  c.sendInput();
  s.advance(1);
  c.pump();
  EXPECT_EQ(c.m.fulls, fulls + 1);
  c.play(3);
  EXPECT_EQ(c.m.fulls, fulls + 1);
}

// Clients on different bases in the same tick, the bases shifting from tick
// to tick (shared by two clients, a full state now and then): each decodes
// exactly the server's state from the message meant for its own base.
TEST(GameServer, EveryClientGetsTheStateOnItsOwnBase) {
  InProcServer s;
  std::vector<std::unique_ptr<InProcClient>> cs;
  for (int k = 0; k < 4; ++k) {
    cs.push_back(std::make_unique<InProcClient>(s, uint16_t(40000 + k)));
    cs.back()->connect("c" + std::to_string(k));
  }
  std::vector<uint32_t> acks(cs.size());
  for (int tick = 0; tick < 130; ++tick) {
    for (size_t k = 0; k < cs.size(); ++k) {
      ClientModel& m = cs[k]->m;
      m.input.buttons = uint8_t(tick % 40 < 20 ? gl::button_forward | gl::button_rocket : gl::button_left);
      // Client k lags by (k + tick / 10) % 5 states; clients 2 and 3 share a
      // lag every other stretch; client 0 asks for a full state now and then.
      const size_t lag = (k == 3 && tick / 10 % 2 == 0) ? (2 + tick / 10) % 5 : (k + tick / 10) % 5;
      if (m.states.size() > lag) m.input.ack = m.states[m.states.size() - 1 - lag].game_seq;
      if (k == 0 && tick % 17 == 0) m.input.ack = 0;
      acks[k] = m.input.ack;
      cs[k]->sendInput();
    }
    s.advance(1);
    GameState theirs = s.server.state();
    for (int i = 0; i < 8; ++i) theirs.ents[i].player.teleported = 0;
    for (size_t k = 0; k < cs.size(); ++k) {
      // A delta (one datagram) names the base this client acknowledged.
      for (const auto& d : s.inbox[cs[k]->ep.key()]) {
        std::span<const uint8_t> payload(d.data() + kHeaderSize, d.size() - kHeaderSize);
        if (readHeader(d)->fragment || payload[0] != S2C_GAMESTATE) continue;
        const GameStateHeader h = GameStateHeader::read(payload);
        if (h.delta) EXPECT_EQ(h.delta_seq, acks[k]) << "client " << k << " tick " << tick;
        else EXPECT_EQ(acks[k], 0u) << "client " << k << " tick " << tick;
      }
      cs[k]->pump();
      if (tick < 10) continue;  // until each has acknowledged a state, it is served little
      ASSERT_NE(cs[k]->m.newest(), nullptr) << "client " << k << " tick " << tick;
      GameState mine = *cs[k]->m.newest();
      for (int i = 0; i < 8; ++i) mine.ents[i].player.teleported = 0;
      ASSERT_EQ(std::memcmp(&mine, &theirs, sizeof mine), 0) << "client " << k << " tick " << tick;
    }
  }
  for (const auto& c : cs) EXPECT_GE(c->m.deltas, 100);
  EXPECT_GE(cs[0]->m.fulls, 7);
}

TEST(GameServer, FullStatesThinOutWhileNoDeltaBaseIsAcknowledged) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("stuck");
  c.play(20);
  const int fulls = c.m.fulls;
  for (int i = 0; i < 100; ++i) {
    c.m.input.ack = 0x7ffffff0;  // a state the server does not hold
    c.sendInput();
    s.advance(1);
    c.pump();
  }
  const int during = c.m.fulls - fulls;
  EXPECT_GE(during, 25 + 75 / 5 - 1);
  EXPECT_LE(during, 25 + 75 / 5 + 1);
  c.play(5);  // acknowledging again: a delta at every tick
  const int deltas = c.m.deltas;
  c.play(10);
  EXPECT_EQ(c.m.deltas, deltas + 10);
}

TEST(GameServer, AClientThatNeverAcknowledgesGetsLittleMoreThanItSends) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("spoofed");
  uint64_t sent = 0, received = 0;
  for (int i = 0; i < 200; ++i) {
    const auto msg = c.m.nextInput(0);
    c.m.input.ack = 0;
    sent += msg.size() + kHeaderSize;
    c.sendMessage(msg);
    s.advance(1);
    for (const auto& d : s.inbox[c.ep.key()]) received += d.size();
    s.inbox[c.ep.key()].clear();
  }
  EXPECT_LE(received, sent * 3 + 4096);
  // A client that acknowledges is served in full.
  InProcClient d(s, 40001);
  d.connect("real");
  d.play(100);
  EXPECT_GE(d.m.deltas, 90);
}

TEST(GameServer, DatagramsAreBoundToAddressAndConnectionNumber) {
  InProcServer s;
  InProcClient c(s, 40000, 7);
  c.connect("owner");
  c.play(30);
  const float x = c.m.newest()->ents[0].player.pos[0];
  const float z = c.m.newest()->ents[0].player.pos[2];
  // Same number from another port; another number from the same port.
  InProcClient other(s, 40001, 7);
  InProcClient renumbered(s, 40000, 8);
  for (int i = 0; i < 30; ++i) {
    other.m.input.buttons = renumbered.m.input.buttons = gl::button_forward;
    other.m.input.sequence = renumbered.m.input.sequence = 1000 + i;
    other.sendInput();
    renumbered.sendInput();
    other.send(C2S_DISCONNECT, params({{"msg", "bye"}}));
    renumbered.send(C2S_DISCONNECT, params({{"msg", "bye"}}));
    c.play(1);
  }
  EXPECT_EQ(s.server.humanCount(), 1);
  EXPECT_EQ(c.m.newest()->ents[0].player.pos[0], x);
  EXPECT_EQ(c.m.newest()->ents[0].player.pos[2], z);
  // The stranger hears nothing but that it is not known.
  for (const auto& d : s.inbox[other.ep.key()]) EXPECT_EQ(d[kHeaderSize], S2C_DROP);
  EXPECT_EQ(c.wrongConnection, 0);
}

TEST(GameServer, FiveSilentSecondsEndTheClient) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("quiet");
  c.play(10);
  s.advance(5000 / s.server.tickMs() - 20);
  c.pump();
  EXPECT_FALSE(c.m.dropped);
  s.advance(40);
  c.pump();
  EXPECT_TRUE(c.m.dropped);
  EXPECT_EQ(c.m.dropReason, "Timed out");
  EXPECT_EQ(s.server.humanCount(), 0);
}

TEST(GameServer, AClientSilentSinceItsConnectGivesItsSlotBackSooner) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("lost");
  ASSERT_TRUE(c.m.slot);
  s.advance(1900 / s.server.tickMs());
  EXPECT_EQ(s.server.humanCount(), 1);
  s.advance(10);
  EXPECT_EQ(s.server.humanCount(), 0);
}

TEST(GameServer, InfoRepliesCarryTheFiveKeysAndAreRateLimited) {
  InProcServer s;
  s.server.setBotCount(2);
  InProcClient q(s, 40000, 99);
  const uint8_t req[] = {SERVER_INFO};
  for (int i = 0; i < 200; ++i) q.sendMessage(req);
  auto& replies = s.inbox[q.ep.key()];
  ASSERT_FALSE(replies.empty());
  EXPECT_LE(replies.size(), 16u);
  const auto& r = replies.front();
  EXPECT_EQ(readHeader(r)->connection, 99u);
  ASSERT_EQ(r[kHeaderSize], SERVER_INFO_REPLY);
  Parameters p;
  p.read(r.data() + kHeaderSize + 1, r.size() - kHeaderSize - 1);
  EXPECT_EQ(p.get("name"), "zk server");
  EXPECT_EQ(p.get("map"), arenaPath().substr(0, 32));
  EXPECT_EQ(p.get("players"), "2");
  EXPECT_EQ(p.get("maxplayers"), "8");
  EXPECT_EQ(p.get("version"), "2");
  EXPECT_LE(r.size(), 260u);
  // The bucket fills again with time.
  replies.clear();
  s.advance(100);
  q.sendMessage(req);
  EXPECT_EQ(replies.size(), 1u);
}

// Ticks in which both clients send their input and read what came back.
void runBoth(InProcServer& s, InProcClient& a, InProcClient& b, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    a.sendInput();
    b.sendInput();
    s.advance(1);
    a.pump();
    b.pump();
  }
}

struct TwoClients : ::testing::Test {
  InProcServer s;
  InProcClient a{s, 40000};
  InProcClient b{s, 40001};
  void SetUp() override {
    a.connect("alice");
    b.connect("bob");
    ASSERT_EQ(a.m.slot, 0);
    ASSERT_EQ(b.m.slot, 1);
    run(5);
  }
  void run(int ticks) { runBoth(s, a, b, ticks); }
};

TEST_F(TwoClients, ChatReachesEveryoneCleaned) {
  a.send(C2S_SAY, params({{"msg", "hello\x07 there"}}));
  run(2);
  for (auto* c : {&a, &b}) {
    bool found = false;
    for (const auto& t : c->m.texts) found |= t.chat && t.text == "alice: hello there";
    EXPECT_TRUE(found);
  }
}

TEST_F(TwoClients, SpectateAndPlayAgain) {
  a.send(C2S_SPEC, params({{"arg", ""}}));
  run(2);
  EXPECT_EQ(b.m.newest()->ents[0].type, EntityType::spectator);
  EXPECT_EQ(std::string(b.m.newest()->players[0].name_view()), "alice");
  EXPECT_TRUE(b.m.saw("alice is now spectating."));
  a.send(C2S_PLAY, params({{"arg", ""}}));
  run(2);
  EXPECT_EQ(b.m.newest()->ents[0].type, EntityType::player);
}

TEST_F(TwoClients, AVoteNeedsAMajorityAndThenApplies) {
  a.send(C2S_VOTE, params({{"key", "fraglimit"}, {"value", "5"}}));
  run(1);
  EXPECT_EQ(s.console.variables.get("sv_fraglimit"), "20");  // 1 of 2 is no majority
  b.send(C2S_VOTE, params({{"key", "timelimit"}, {"value", "3"}}));
  run(1);
  EXPECT_TRUE(b.m.saw("A vote is already running"));
  b.send(C2S_VOTE, params({{"key", "fraglimit"}, {"value", "5"}}));
  run(1);
  EXPECT_EQ(s.console.variables.get("sv_fraglimit"), "5");
  EXPECT_TRUE(a.m.saw("Vote passed: fraglimit 5"));
  // Bad keys and values are refused without a vote.
  a.send(C2S_VOTE, params({{"key", "sv_password"}, {"value", "x"}}));
  a.send(C2S_VOTE, params({{"key", "mode"}, {"value", "7"}}));
  run(1);
  EXPECT_TRUE(a.m.saw("Allowed votes:"));
  EXPECT_TRUE(a.m.saw("Invalid vote value: mode 7"));
}

TEST_F(TwoClients, AnUnansweredVoteExpires) {
  a.send(C2S_VOTE, params({{"key", "timelimit"}, {"value", "3"}}));
  run(int(server::GameServer::kVoteMs / s.server.tickMs()) + 5);
  EXPECT_TRUE(b.m.saw("Vote failed: timelimit 3"));
  EXPECT_EQ(s.console.variables.get("sv_timelimit"), "10");
}

TEST_F(TwoClients, AMapVoteChangesTheMapAndStatesStartAfresh) {
  // Paths are votable only from the rotation list.
  a.send(C2S_VOTE, params({{"key", "map"}, {"value", arenaPath()}}));
  run(1);
  EXPECT_TRUE(a.m.saw("Invalid vote value: map /"));
  s.set("sv_maplist", arenaPath());
  a.send(C2S_VOTE, params({{"key", "map"}, {"value", arenaPath()}}));
  b.send(C2S_VOTE, params({{"key", "map"}, {"value", arenaPath()}}));
  const int fulls = a.m.fulls;
  run(5);
  EXPECT_EQ(a.m.mapChanges, 1);
  EXPECT_EQ(b.m.mapChanges, 1);
  EXPECT_EQ(a.m.fulls, fulls + 1);
  EXPECT_EQ(a.m.newest()->ents[0].type, EntityType::player);
  for (const char* bad : {"no-such-map", "../../etc/passwd", "/dev/zero", ".hidden"}) {
    a.send(C2S_VOTE, params({{"key", "map"}, {"value", bad}}));
    run(1);
    EXPECT_TRUE(a.m.saw(std::string("Invalid vote value: map ") + bad)) << bad;
  }
}

TEST_F(TwoClients, ALostMapChangeIsSentAgain) {
  s.server.changeMap(arenaPath());
  s.inbox[b.ep.key()].clear();  // b never hears of it
  run(5);
  EXPECT_EQ(a.m.mapChanges, 1);
  EXPECT_EQ(b.m.mapChanges, 0);
  run(int(server::GameServer::kMapResendMs / s.server.tickMs()) + 2);
  EXPECT_EQ(b.m.mapChanges, 1);
  run(60);
  EXPECT_EQ(a.m.mapChanges, 1);  // a confirmed at once: told only once
  EXPECT_EQ(b.m.mapChanges, 1);
}

// A client busy loading the new map keeps sending inputs from before it:
// the change is repeated after 500 ms, then at doubling gaps of at most 2 s,
// and no state of the new map goes out until the client shows it loaded the
// map. A client that reports map numbers shows it with the new number (a
// full-state request reporting the old one may have left before the change
// arrived); one that reports none, with a full-state request.
TEST(GameServer, MapChangeRepeatsBackOffUntilTheClientHasLoadedTheMap) {
  for (const bool numbered : {true, false}) {
    SCOPED_TRACE(numbered ? "reports map numbers" : "reports none");
    InProcServer s;
    InProcClient a(s, 40000), b(s, 40001);
    b.m.reportWorld = numbered;
    a.connect("alice");
    b.connect("bob");
    runBoth(s, a, b, 5);
    const uint16_t before = s.server.mapNumber();
    EXPECT_EQ(reportedWorld(b.m.input), numbered ? before : 0);
    s.server.changeMap(arenaPath());
    ASSERT_EQ(s.server.mapNumber(), uint16_t(before + 1));
    std::vector<int64_t> heard;  // server times of b's announcements
    int states = 0;
    auto readB = [&] {
      auto& q = s.inbox[b.ep.key()];
      for (const auto& d : q) {
        if (d.size() <= kHeaderSize) continue;
        if (d[kHeaderSize] == S2C_MAPCHANGE) heard.push_back(s.now);
        if (d[kHeaderSize] == S2C_GAMESTATE) ++states;
      }
      q.clear();
    };
    const int64_t start = s.now;
    readB();
    const uint32_t oldAck = b.m.input.ack;
    ASSERT_NE(oldAck, 0u);
    for (int i = 0; i < int(9000 / s.server.tickMs()); ++i) {
      a.sendInput();
      // Still the old acknowledgement, or (when numbered) a full-state
      // request for the map before.
      b.m.input.ack = numbered && i % 2 ? 0 : oldAck;
      b.sendInput();
      s.advance(1);
      a.pump();
      readB();
    }
    const std::vector<int64_t> gaps = {0, 500, 1000, 2000, 2000, 2000};
    ASSERT_EQ(heard.size(), gaps.size());
    int64_t at = start;
    for (size_t i = 0; i < gaps.size(); ++i) {
      at += gaps[i];
      EXPECT_EQ(heard[i], at) << i;
    }
    EXPECT_EQ(states, 0);
    // Loaded at last.
    b.m.input.ack = 0;
    if (numbered) setReportedWorld(b.m.input, s.server.mapNumber());
    b.sendInput();
    heard.clear();
    for (int i = 0; i < int(5000 / s.server.tickMs()); ++i) {
      b.sendInput();
      s.advance(1);
      readB();
    }
    EXPECT_TRUE(heard.empty());
    EXPECT_GE(states, server::GameServer::kFullRunBeforeThrottle);
    EXPECT_EQ(a.m.mapChanges, 1);
  }
}

// Every map load has a number of its own, told with the map's name; a
// client drops an announcement that is not newer than its map.
TEST_F(TwoClients, EveryMapLoadIsNumbered) {
  auto announced = [&](InProcClient& c) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& d : s.inbox[c.ep.key()]) {
      if (d.size() <= kHeaderSize || (d[kHeaderSize] != S2C_MAPCHANGE && d[kHeaderSize] != S2C_INIT)) continue;
      Parameters p;
      p.read(d.data() + kHeaderSize + 1, d.size() - kHeaderSize - 1);
      out.emplace_back(p.get("g_map"), p.get(kWorldNumberKey));
    }
    return out;
  };
  using Told = std::vector<std::pair<std::string, std::string>>;
  const uint16_t first = s.server.mapNumber();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(a.m.world, first);
  s.server.runCommand("maprestart");
  s.server.changeMap(arenaPath());
  EXPECT_EQ(announced(a), (Told{{arenaPath(), "2"}, {arenaPath(), "3"}}));
  // The first announcement arrives after the second: one load, of the newer.
  std::reverse(s.inbox[a.ep.key()].begin(), s.inbox[a.ep.key()].end());
  a.pump();
  EXPECT_EQ(a.m.mapChanges, 1);
  EXPECT_EQ(a.m.world, 3);
  // A client that joins now is told the current number.
  InProcClient c(s, 40002);
  c.connect("carol");
  EXPECT_EQ(c.m.world, 3);
}

// From the connect request to its first input, a client gets nothing but
// its connect reply, repeated after 250 ms and then at doubling gaps: a
// state or a text arriving before the reply would be taken for a refusal.
// Its first input brings the rest.
TEST_F(TwoClients, AJoiningClientGetsOnlyItsReplyUntilItsFirstInput) {
  InProcClient c(s, 40002);
  c.sendMessage(connectRequest("carol"));
  std::vector<std::pair<int64_t, int>> got;  // server time, message type
  auto readC = [&] {
    for (const auto& d : s.inbox[c.ep.key()])
      if (d.size() > kHeaderSize) got.emplace_back(s.now, d[kHeaderSize]);
    c.pump();
  };
  const int64_t start = s.now;
  readC();
  a.send(C2S_SAY, params({{"msg", "welcome"}}));
  for (int i = 0; i < int(1900 / s.server.tickMs()); ++i) {
    a.sendInput();
    b.sendInput();
    s.advance(1);
    readC();
  }
  // 250 ms, then 500 and 1000, each on the 20 ms tick grid.
  const std::vector<std::pair<int64_t, int>> replies = {
      {start, S2C_INIT}, {start + 260, S2C_INIT}, {start + 760, S2C_INIT}, {start + 1760, S2C_INIT}};
  EXPECT_EQ(got, replies);
  ASSERT_EQ(c.m.slot, 2);
  c.play(5);
  EXPECT_TRUE(c.m.saw("carol connected."));
  EXPECT_FALSE(c.m.saw("welcome"));  // said during the join: not for carol
  EXPECT_GE(c.m.fulls, 1);
  EXPECT_EQ(c.m.mapChanges, 0);
  s.advance(int(2000 / s.server.tickMs()));
  size_t repliesAfter = 0;
  for (const auto& d : s.inbox[c.ep.key()]) repliesAfter += d.size() > kHeaderSize && d[kHeaderSize] == S2C_INIT;
  EXPECT_EQ(repliesAfter, 0u);
}

// The map changes while a client joins: its repeated reply names the new
// map, and at its first input a client still on the old one is told of the
// change (one that reports numbers by its number, one that reports none
// because the map changed since its join began).
TEST_F(TwoClients, AMapChangeDuringAJoinReachesTheJoiner) {
  for (const bool numbered : {true, false}) {
    SCOPED_TRACE(numbered ? "reports map numbers" : "reports none");
    InProcClient c(s, numbered ? 40002 : 40003);
    c.m.reportWorld = numbered;
    c.connect("carol");
    const std::string oldMap = c.m.map;
    ASSERT_TRUE(c.m.slot);
    s.server.changeMap(std::string(ZK_SOURCE_DIR) + "/data/map/zkmap1");
    s.advance(int(300 / s.server.tickMs()));
    bool toldNewMap = false;
    for (const auto& d : s.inbox[c.ep.key()]) {
      ASSERT_GT(d.size(), kHeaderSize);
      ASSERT_EQ(d[kHeaderSize], S2C_INIT);
      Parameters p;
      p.read(d.data() + kHeaderSize + 1, d.size() - kHeaderSize - 1);
      toldNewMap = p.get("g_map") == s.server.mapName() && p.get(kWorldNumberKey) == std::to_string(s.server.mapNumber());
    }
    EXPECT_TRUE(toldNewMap);
    c.pump();  // the client keeps the reply it took first
    EXPECT_EQ(c.m.map, oldMap);
    c.play(3);
    EXPECT_EQ(c.m.mapChanges, 1);
    EXPECT_EQ(c.m.map, s.server.mapName());
    c.play(5);
    EXPECT_GE(c.m.fulls, 1);
    c.send(C2S_DISCONNECT, params({{"msg", "bye"}}));
    s.server.changeMap(arenaPath());
    run(5);
  }
}

TEST_F(TwoClients, KickFromTheConsole) {
  const auto out = s.server.runCommand("kick bob");
  run(1);
  EXPECT_TRUE(b.m.dropped);
  EXPECT_EQ(b.m.dropReason, "Kicked by the server");
  EXPECT_TRUE(a.m.saw("bob was dropped"));
  EXPECT_EQ(s.server.runCommand("kick nobody"), std::vector<std::string>{"No such player: nobody"});
}

TEST_F(TwoClients, AClientWhoseDropWasLostIsToldAgain) {
  s.server.runCommand("kick bob");
  s.inbox[b.ep.key()].clear();
  run(1);  // bob's next input meets an unknown address
  EXPECT_TRUE(b.m.dropped);
  EXPECT_EQ(b.m.dropReason, "Not known");
  // The answer is no larger than the input that caused it.
  b.sendInput();
  ASSERT_FALSE(s.inbox[b.ep.key()].empty());
  EXPECT_LE(s.inbox[b.ep.key()].back().size(), kHeaderSize + 1 + sizeof(GameInput));
}

TEST_F(TwoClients, AdminAndRemoteConsole) {
  a.send(C2S_RC, params({{"cmd", "status"}}));
  run(1);
  EXPECT_TRUE(a.m.saw("You are not an admin"));
  s.set("sv_admin_password", "pw");
  a.send(C2S_ADMIN, params({{"arg", "wrong"}}));
  run(1);
  EXPECT_TRUE(a.m.saw("Wrong admin password."));
  run(60);  // past the retry pause
  a.send(C2S_ADMIN, params({{"arg", "pw"}}));
  a.send(C2S_RC, params({{"cmd", "status"}}));
  run(1);
  EXPECT_TRUE(a.m.saw("You are an admin now."));
  EXPECT_TRUE(a.m.saw("1 bob"));
  EXPECT_EQ(a.m.newest()->players[0].server_flag, 1);
  a.send(C2S_RC, params({{"cmd", "kick bob"}}));
  run(1);
  EXPECT_TRUE(b.m.dropped);
}

TEST_F(TwoClients, ModeVotesTakeNamesOrNumbers) {
  struct Case {
    const char* first;
    const char* second;  // the other player's agreeing vote
    const char* mode;
    const char* passed;
  };
  const Case cases[] = {
      {"1v1", "1", "1", "Vote passed: mode 1v1"},
      {"tdm", "TDM", "2", "Vote passed: mode tdm"},
      {"0", "ffa", "0", "Vote passed: mode ffa"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    a.send(C2S_VOTE, params({{"key", "mode"}, {"value", k.first}}));
    b.send(C2S_VOTE, params({{"key", "mode"}, {"value", k.second}}));
    run(2);
    EXPECT_EQ(s.console.variables.get("sv_mode"), k.mode);
    EXPECT_TRUE(a.m.saw(k.passed));
    run(60);  // past the announcement limit
  }
  EXPECT_EQ(a.m.newest()->rules.team_play, 0);
  for (const char* bad : {"ctf", "3", "-1", ""}) {
    a.send(C2S_VOTE, params({{"key", "mode"}, {"value", bad}}));
    run(1);
    EXPECT_TRUE(a.m.saw(std::string("Invalid vote value: mode ") + bad)) << bad;
  }
}

// The admin menu's remote commands.
TEST_F(TwoClients, AdminMenuCommands) {
  s.set("sv_admin_password", "pw");
  a.send(C2S_ADMIN, params({{"arg", "pw"}}));
  run(1);
  ASSERT_TRUE(a.m.saw("You are an admin now."));
  auto rc = [&](const std::string& line) {
    a.send(C2S_RC, params({{"cmd", line}}));
    run(1);
  };
  rc("addbot");
  rc("addbot");
  EXPECT_EQ(s.server.botCount(), 2);
  rc("rembot");
  EXPECT_EQ(s.server.botCount(), 1);
  rc("rembot");
  rc("rembot");
  EXPECT_EQ(s.server.botCount(), 0);
  EXPECT_TRUE(a.m.saw("There are no bots."));
  s.set("sv_maxplayers", "3");
  rc("addbot");
  rc("addbot");
  EXPECT_EQ(s.server.botCount(), 1);
  EXPECT_TRUE(a.m.saw("No room for another bot."));

  EXPECT_EQ(a.m.newest()->match_phase, 0);
  rc("readyall");
  run(1);
  EXPECT_EQ(a.m.newest()->match_phase, 1);
  EXPECT_TRUE(a.m.saw("The match has begun!"));

  run(100);
  const uint32_t started = s.server.state().rules.map_start_time;
  a.m.input.flags = b.m.input.flags = 0;  // (the forced start made them ready)
  rc("maprestart");
  run(5);
  EXPECT_EQ(a.m.mapChanges, 1);
  EXPECT_EQ(b.m.mapChanges, 1);
  EXPECT_EQ(s.server.state().match_phase, 0);  // a new warm-up
  EXPECT_GT(s.server.state().rules.map_start_time, started);
  EXPECT_EQ(s.server.botCount(), 1);  // the bot plays on

  const std::pair<const char*, const char*> levels[] = {
      {"0", "0"}, {"200", "200"}, {"350", "350"}, {"500", "500"}, {"-3", "0"}};
  for (const auto& [set, stored] : levels) {
    rc(std::string("set bot_inacc ") + set);
    EXPECT_EQ(s.console.variables.get("bot_inacc"), stored) << set;
  }
}

TEST_F(TwoClients, BandwidthReportsRatesInTotalAndPerClient) {
  run(2 * int(server::GameServer::kMeterMs / s.server.tickMs()));
  const auto out = s.server.runCommand("bandwidth");
  ASSERT_EQ(out.size(), 3u);
  long long sent = 0, received = 0;
  ASSERT_EQ(std::sscanf(out[0].c_str(), "total: sent %lld B/s, received %lld B/s", &sent, &received), 2)
      << out[0];
  // Each client sends one input per tick; the states are bigger.
  const double perClientIn = double(kHeaderSize + 1 + sizeof(GameInput)) * 1000.0 / s.server.tickMs();
  EXPECT_NEAR(double(received), 2 * perClientIn, 0.05 * perClientIn);
  EXPECT_GT(sent, received);
  long long total = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    const std::string who = i == 1 ? "0 alice: sent " : "1 bob: sent ";
    ASSERT_EQ(out[i].rfind(who, 0), 0u) << out[i];
    long long cs = 0, cr = 0;
    ASSERT_EQ(std::sscanf(out[i].c_str() + who.size(), "%lld B/s, received %lld B/s", &cs, &cr), 2) << out[i];
    EXPECT_NEAR(double(cr), perClientIn, 0.05 * perClientIn);
    total += cs;
  }
  EXPECT_NEAR(double(total), double(sent), 0.05 * double(sent));
}

TEST_F(TwoClients, AnnouncementsAreRateLimited) {
  for (int i = 0; i < 20; ++i) a.send(C2S_SAY, params({{"msg", "spam " + std::to_string(i)}}));
  run(1);
  int chats = 0;
  for (const auto& t : b.m.texts) chats += t.chat;
  EXPECT_EQ(chats, 4);
  EXPECT_TRUE(a.m.saw("Slow down."));
  run(60);
  a.send(C2S_SAY, params({{"msg", "later"}}));
  run(1);
  EXPECT_TRUE(b.m.saw("alice: later"));
}

TEST_F(TwoClients, GameEventsReachThePlayers) {
  a.m.input.flags = gl::input_kill;
  run(80);  // (long enough for a respawn, should alice have been telefragged at her spawn)
  EXPECT_TRUE(b.m.saw("'alice' just couldn't take it anymore."));
  EXPECT_TRUE(a.m.saw("'alice' just couldn't take it anymore."));
}

// One spawn point: the second player to join telefrags the first. The
// obituary goes to everyone, "You fragged" only to the killer, marked major.
TEST(GameServer, PersonalEventsReachOnlyTheirPlayer) {
  InProcServer s;
  World room = testworld::boxRoom({-512, 0, -512}, {512, 256, 512});
  testworld::addSpawn(room, 0, 24, 0);
  s.server.startMap(std::move(room), "room");
  InProcClient a(s, 40000), b(s, 40001);
  a.connect("alice");
  a.play(5);
  b.connect("bob");
  for (int i = 0; i < 5; ++i) {
    a.sendInput();
    b.sendInput();
    s.advance(1);
    a.pump();
    b.pump();
  }
  EXPECT_TRUE(a.m.saw("'bob' telefragged 'alice'."));
  EXPECT_TRUE(b.m.saw("'bob' telefragged 'alice'."));
  EXPECT_FALSE(a.m.saw("You fragged"));
  bool personal = false;
  for (const auto& t : b.m.texts) personal |= t.text == "You fragged alice." && t.major && !t.chat;
  EXPECT_TRUE(personal);
}

TEST(GameServer, ConnectRequestsAreRateLimitedPerAddress) {
  InProcServer s;
  s.set("sv_password", "x");  // every attempt is refused, each costs a reply
  int replies = 0;
  for (int i = 0; i < 100; ++i) {
    InProcClient c(s, uint16_t(20000 + i));
    c.connect("flood", "wrong");
    replies += c.m.refused;
  }
  EXPECT_EQ(replies, 16);
  EXPECT_GT(s.server.stats().rateLimited, 80u);
}

TEST_F(TwoClients, PlayerCommands) {
  a.send(C2S_CMD, params({{"cmd", "help"}}));
  a.send(C2S_CMD, params({{"cmd", "players"}}));
  a.send(C2S_CMD, params({{"cmd", "frobnicate"}}));
  run(1);
  EXPECT_TRUE(a.m.saw("Commands: help, players, rules, time, ready, notready"));
  EXPECT_TRUE(a.m.saw("1 bob"));
  EXPECT_TRUE(a.m.saw("Unknown command"));
}

TEST_F(TwoClients, ReadyFlagsStartTheMatch) {
  a.m.input.flags = gl::input_ready;
  run(5);
  EXPECT_EQ(a.m.newest()->match_phase, 0);
  b.m.input.flags = gl::input_ready;
  run(5);
  EXPECT_EQ(a.m.newest()->match_phase, 1);
  EXPECT_TRUE(a.m.saw("The match has begun!"));
}

TEST_F(TwoClients, WarmUpRunsOutWithForceReady) {
  s.set("sv_warmup", "2");
  run(2000 / s.server.tickMs() + 5);
  EXPECT_EQ(a.m.forceReady, 1);
  EXPECT_EQ(b.m.forceReady, 1);
  EXPECT_EQ(a.m.newest()->match_phase, 1);
}

TEST_F(TwoClients, TheTimeLimitEndsTheMatchAndTheMapRotates) {
  s.set("sv_timelimit", "1");
  a.m.input.flags = b.m.input.flags = gl::input_ready;
  run(5);
  ASSERT_EQ(a.m.newest()->match_phase, 1);
  const uint32_t started = a.m.newest()->rules.map_start_time;
  run(60000 / s.server.tickMs() + 5);
  EXPECT_TRUE(a.m.saw("Match over"));
  EXPECT_EQ(a.m.mapChanges, 1);
  // Both are still ready, so the next match starts on the new map at once.
  EXPECT_GE(a.m.newest()->rules.map_start_time, started + 60000);
}

// A map whose file has gone since it was loaded, and a rotation that cannot
// load either: the match ends once and the same world starts again.
TEST(GameServer, AMatchEndsOnceWhenNoMapFileCanBeLoaded) {
  char dir[] = "/tmp/zk_gone_map_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/gone.map";
  {
    std::ifstream in(arenaPath(), std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    out << in.rdbuf();
  }
  InProcServer s(path);
  std::remove(path.c_str());
  rmdir(dir);
  s.set("sv_maplist", "no-such-map");
  s.set("sv_timelimit", "1");
  InProcClient a{s, 40000}, b{s, 40001};
  a.connect("alice");
  b.connect("bob");
  a.m.input.flags = b.m.input.flags = gl::input_ready;
  runBoth(s, a, b, 5);
  ASSERT_EQ(a.m.newest()->match_phase, 1);
  runBoth(s, a, b, 60000 / s.server.tickMs() + 50);
  const auto ends = std::count_if(a.m.texts.begin(), a.m.texts.end(),
                                  [](const auto& t) { return t.text.find("Match over") != std::string::npos; });
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(a.m.mapChanges, 1);
  // Both are still ready: the next match runs on the restarted world.
  EXPECT_EQ(a.m.newest()->match_phase, 1);
  EXPECT_EQ(a.m.newest()->ents[0].type, EntityType::player);
}

TEST_F(TwoClients, TournamentQueuesTheThird) {
  s.set("sv_mode", "1");
  InProcClient c(s, 40002);
  c.connect("carol");
  ASSERT_TRUE(c.m.slot);
  c.play(3);
  EXPECT_EQ(c.m.newest()->ents[2].type, EntityType::spectator);
  c.send(C2S_PLAY, params({{"arg", ""}}));
  c.play(1);
  EXPECT_TRUE(c.m.saw("You are number 1 in the queue."));
}

// Whatever the way into a tournament, two play: humans before bots, the
// other humans wait in the queue and the other bots leave.
TEST_F(TwoClients, ATournamentStartsWithTwoPlaying) {
  s.server.setBotCount(2);
  a.send(C2S_VOTE, params({{"key", "mode"}, {"value", "1v1"}}));
  b.send(C2S_VOTE, params({{"key", "mode"}, {"value", "1v1"}}));
  run(3);
  ASSERT_EQ(s.console.variables.get("sv_mode"), "1");
  EXPECT_EQ(s.server.botCount(), 0);
  EXPECT_EQ(s.server.state().ents[0].type, EntityType::player);
  EXPECT_EQ(s.server.state().ents[1].type, EntityType::player);
  s.server.setBotCount(1);
  EXPECT_EQ(s.server.botCount(), 0);

  s.set("sv_mode", "0");
  InProcClient c(s, 40002);
  c.connect("carol");
  c.play(2);
  ASSERT_EQ(s.server.state().ents[2].type, EntityType::player);
  s.set("sv_mode", "1");
  s.server.runCommand("maprestart");
  run(2);
  c.play(2);
  EXPECT_EQ(s.server.state().ents[2].type, EntityType::spectator);
  EXPECT_TRUE(c.m.saw("You are number 1 in the queue."));
  // Two humans playing and a bot wanted: only a freed place takes it.
  s.set("sv_mode", "0");
  s.server.setBotCount(1);
  s.set("sv_mode", "1");
  s.server.runCommand("maprestart");
  EXPECT_EQ(s.server.botCount(), 0);
}

TEST_F(TwoClients, TeamDeathmatchColoursTheTeams) {
  s.set("sv_mode", "2");
  s.server.changeMap(arenaPath());
  run(3);
  const auto& p = a.m.newest()->players;
  EXPECT_NE(std::memcmp(p[0].colour, p[1].colour, 3), 0);
  EXPECT_EQ(a.m.newest()->rules.team_play, 1);
}

TEST(GameServer, InputsAreSanitised) {
  InProcServer s;
  InProcClient c(s, 40000);
  c.connect("x");
  c.play(5);
  c.m.input.pitch = 30000;
  c.m.input.flags = 0xff;
  c.play(3);
  EXPECT_EQ(c.m.newest()->inputs[0].pitch, 16383);
  EXPECT_EQ(c.m.newest()->inputs[0].flags, 3);
  // Far in the future: never applied.
  c.m.input.buttons = gl::button_jump;
  c.sendMessage(c.m.nextInput(c.m.newest()->game_time + 100000));
  s.advance(3);
  c.pump();
  EXPECT_NE(c.m.newest()->inputs[0].buttons, gl::button_jump);
  // A sequence number going back: dropped.
  const uint32_t seq = c.m.newest()->inputs[0].sequence;
  c.m.input.sequence = seq - 5;
  c.m.input.buttons = gl::button_back;
  c.sendMessage(c.m.nextInput(c.m.newest()->game_time));
  s.advance(2);
  c.pump();
  EXPECT_NE(c.m.newest()->inputs[0].buttons, gl::button_back);
}

// Malformed messages of every kind: the sender pays, the others play on.
TEST(GameServer, MalformedDatagramsCostOnlyTheirSender) {
  InProcServer s;
  InProcClient good(s, 40000);
  InProcClient bad(s, 40001);
  good.connect("good");
  bad.connect("bad");
  good.play(5);
  std::vector<std::vector<uint8_t>> junk = {
      {},                                   // header only
      {C2S_INPUT},                          // short input
      std::vector<uint8_t>(40, C2S_INPUT),  // long input
      {C2S_SAY, 1, 0, 0},                   // truncated parameters
      {C2S_SETTING, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0},
      {C2S_VOTE, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0},
      {S2C_GAMESTATE, 0, 0, 0},  // a server message
      {200},
      {0},
  };
  auto emptyParams = paramsMessage(C2S_SETTING, Parameters{});
  junk.push_back(emptyParams);
  Parameters big;  // well-formed, but far longer than any client message
  for (int i = 0; i < 300; ++i) big.set("k" + std::to_string(i), "v");
  big.set("msg", "hello");
  junk.push_back(paramsMessage(C2S_SAY, big));
  for (int round = 0; round < 10; ++round) {
    for (const auto& j : junk) bad.sendMessage(j);
    // Datagrams shorter than the header, and fragments, from the player.
    bad.sendRaw(std::vector<uint8_t>(10, 0));
    auto frag = datagram(bad.connection, connectRequest("x"));
    frag[kOffFragment] = 1;
    bad.sendRaw(frag);
    good.play(1);
  }
  EXPECT_GT(s.server.stats().badMessages, 50u);
  EXPECT_FALSE(good.m.saw("bad: hello"));
  EXPECT_EQ(good.m.newest()->ents[*good.m.slot].type, EntityType::player);
  EXPECT_FALSE(good.m.dropped);
  for (int i = 0; i < 20; ++i)
    for (const auto& j : junk) bad.sendMessage(j);
  bad.pump();
  EXPECT_TRUE(bad.m.dropped);
  EXPECT_EQ(bad.m.dropReason, "Too many malformed messages");
  good.play(5);
  EXPECT_EQ(s.server.humanCount(), 1);
}

TEST(GameServer, ConsoleCommands) {
  InProcServer s;
  s.server.runCommand("bots 3");
  EXPECT_EQ(s.server.botCount(), 3);
  const auto status = s.server.runCommand("status");
  ASSERT_EQ(status.size(), 4u);
  EXPECT_NE(status[1].find("bot0"), std::string::npos);
  s.server.runCommand("bots 1");
  EXPECT_EQ(s.server.botCount(), 1);
  EXPECT_EQ(s.server.runCommand("map nowhere"),
            std::vector<std::string>{"Error: couldn't find world file 'nowhere'."});
  EXPECT_FALSE(s.server.quitRequested());
  s.server.runCommand("quit");
  EXPECT_TRUE(s.server.quitRequested());
}

// bot_inacc is the noise the bots aim with: with the same random sequence the
// same setting gives the same aim, another setting another aim.
TEST(GameServer, BotInaccuracyDrivesTheBotsAim) {
  auto aims = [](const char* inacc) {
    std::srand(7);
    InProcServer s;
    s.set("bot_inacc", inacc);
    InProcClient c(s, 40000);
    c.connect("target");
    s.server.setBotCount(1);
    std::vector<std::pair<uint16_t, int16_t>> out;
    for (int i = 0; i < 100; ++i) {
      c.play(1);
      if (!c.m.newest()) continue;
      const GameInput& in = c.m.newest()->inputs[1];
      out.emplace_back(in.yaw, in.pitch);
    }
    return out;
  };
  const auto exact = aims("0");
  ASSERT_GT(exact.size(), 50u);
  EXPECT_EQ(aims("0"), exact);
  EXPECT_NE(aims("500"), exact);
}

// Eight players (seven bots and a scripted client) for ten minutes of game
// time on the simulated clock, with short matches so that maps rotate.
TEST(GameServer, SoakTenMinutesWithBots) {
  InProcServer s;
  s.set("sv_timelimit", "2");
  s.set("sv_warmup", "5");
  s.server.setBotCount(8);
  InProcClient c(s, 40000);
  c.connect("scripted");
  ASSERT_TRUE(c.m.slot);
  // Until it acknowledges a state the client is served only as much as it sends.
  for (int i = 0; i < 100 && !c.m.newest(); ++i) c.play(1);
  const int ticks = 600000 / s.server.tickMs();
  uint32_t lastSeq = 0;
  int stateless = 0;
  for (int i = 0; i < ticks; ++i) {
    c.m.input.buttons = uint8_t((i / 50) % 4 == 0 ? gl::button_forward | gl::button_rail
                                                  : (i / 50) % 4 == 1 ? gl::button_left | gl::button_rocket
                                                                      : gl::button_right | gl::button_shaft);
    c.m.input.yaw = uint16_t(i * 97);
    c.play(1);
    // Right after a map change the client has no state until it asks anew.
    if (!c.m.newest()) {
      ASSERT_LT(++stateless, 5);
      continue;
    }
    stateless = 0;
    ASSERT_GE(c.m.newest()->game_seq, lastSeq);
    lastSeq = c.m.newest()->game_seq;
  }
  EXPECT_FALSE(c.m.dropped);
  EXPECT_GE(c.m.mapChanges, 4);
  EXPECT_EQ(s.server.botCount(), 7);
  EXPECT_GT(c.m.deltas, ticks * 9 / 10);
  std::printf("soak: %d ticks, %d full states, %d deltas, %d map changes, %zu texts\n", ticks, c.m.fulls,
              c.m.deltas, c.m.mapChanges, c.m.texts.size());
}

}  // namespace
}  // namespace zk::servertest
