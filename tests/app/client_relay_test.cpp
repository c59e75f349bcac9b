// The client application without a window against zkserver run as a
// process, each client behind a relay of its own that loses, holds back,
// delays, doubles and reorders datagrams: joins and map changes must hold,
// and every client must end on the server's map with its states flowing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "connection/DemoProtocol.h"
#include "core/Parameters.h"
#include "net/Protocol.h"
#include "tests/app/ClientFixture.h"
#include "tests/server/ServerProcess.h"
#include "tests/support/UdpRelay.h"

namespace zk {
namespace {

using Relay = testnet::UdpRelay;
using Maps = std::vector<std::string>;
using SteadyClock = std::chrono::steady_clock;
namespace dp = demo_protocol;

// The type of a whole (unfragmented) message in a datagram; -1 otherwise.
int messageType(std::span<const uint8_t> d) {
  if (d.size() <= protocol::kHeaderSize || d[protocol::kOffFragment] != 0) return -1;
  return d[protocol::kHeaderSize];
}

// The map an S2C_MAPCHANGE datagram announces; empty for any other datagram.
std::string announcedMap(std::span<const uint8_t> d) {
  if (messageType(d) != protocol::S2C_MAPCHANGE) return "";
  Parameters p;
  try {
    p.read(d.data() + protocol::kHeaderSize + 1, d.size() - protocol::kHeaderSize - 1);
  } catch (const Parameters::Exception&) {
    return "";
  }
  return p.get("g_map");
}

// The maps a demo recorded as loaded, in order.
Maps recordedLoads(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Maps maps;
  try {
    for (;;) {
      const dp::Unit u = dp::readUnit(in, dp::kMaxUnitData);
      if (u.tag1 == dp::DEMOH_MAPCHANGE) maps.emplace_back(u.data.begin(), u.data.end());
    }
  } catch (const dp::EndOfFile&) {
  } catch (const dp::ReadError& e) {
    ADD_FAILURE() << path << ": " << e.what();
  }
  return maps;
}

// Whether `part` is `whole` with some elements left out, the order kept.
bool subsequence(const Maps& part, const Maps& whole) {
  size_t k = 0;
  for (const std::string& m : whole)
    if (k < part.size() && part[k] == m) ++k;
  return k == part.size();
}

// One client application behind a relay of its own. It records a demo from
// its first state on, so every world it loads after that is on record.
class Client {
 public:
  Client(uint16_t serverPort, const Relay::Faults& faults, const std::string& name)
      : relay_(serverPort, faults),
        demo_(name + ".dem"),
        app_(std::make_unique<ClientApp>(false, window_, SoundWrapper::Output::pulled)) {
    run("set name " + name + "; record " + demo_);
  }

  Relay& relay() { return relay_; }
  void run(const std::string& line) { app_->console().execute(line, true); }
  void connect() {
    ++attempts_;
    run("connect 127.0.0.1:" + std::to_string(relay_.port()));
  }
  void frame() { apptest::headlessFrame(*app_); }
  size_t count(const std::string& line) {
    const auto all = apptest::lines(app_->console());
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }
  bool refused() {
    for (const std::string& l : apptest::lines(app_->console()))
      if (l.rfind("Connection attempt refused:", 0) == 0) return true;
    return false;
  }
  // Joins, asking again when an attempt times out (its request, or every
  // reply to it, lost): a frame's share of that.
  void keepJoining() {
    if (!app_->connection() && count("Connection attempt timed out.") >= attempts_ && attempts_ < 8) connect();
  }
  // Connected, with `map` loaded and a state of it acknowledged.
  bool playing(const std::string& map) {
    return app_->connection() && app_->editableWorld() && app_->editableWorld()->world.name == map &&
           app_->input().lock()->ack != 0;
  }
  uint32_t newestSeq() {
    Connection* c = app_->connection();
    const std::optional<GameState> s = c ? c->getGameState() : std::nullopt;
    return s ? s->game_seq : 0;
  }
  // Ends the recording; the maps it loaded.
  Maps loads() {
    run("stop");
    return recordedLoads(demo_);
  }

 private:
  apptest::NoWindow window_;
  Relay relay_;
  std::string demo_;
  std::unique_ptr<ClientApp> app_;
  size_t attempts_ = 0;
};

class ClientRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<servertest::ServerProcess>(std::vector<std::string>{"--port", "0"});
    ASSERT_NE(server->port(), 0);
  }
  bool pump(const std::vector<Client*>& clients, const std::function<bool()>& pred, int timeoutMs) {
    return apptest::pumpUntil(
        [&] {
          for (Client* c : clients) c->frame();
        },
        pred, timeoutMs);
  }
  // Connects every client and waits until each plays `map`.
  bool join(const std::vector<Client*>& clients, const std::string& map) {
    for (Client* c : clients) c->connect();
    return pump(
        clients,
        [&] {
          bool all = true;
          for (Client* c : clients) {
            c->keepJoining();
            all = all && c->playing(map);
          }
          return all;
        },
        30000);
  }
  // Every client plays `map` and goes on receiving its states for a second:
  // long enough for any announcement still on its way to arrive.
  void settle(const std::vector<Client*>& clients, const std::string& map) {
    ASSERT_TRUE(pump(
        clients,
        [&] {
          for (Client* c : clients)
            if (!c->playing(map)) return false;
          return true;
        },
        30000))
        << "not all on " << map;
    std::vector<uint32_t> from;
    for (Client* c : clients) from.push_back(c->newestSeq());
    EXPECT_TRUE(pump(
        clients,
        [&] {
          for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i]->newestSeq() < from[i] + 50) return false;
          return true;
        },
        20000))
        << "states stopped";
    for (Client* c : clients) EXPECT_TRUE(c->playing(map)) << map;
  }
  // Frames go on until `ms` have passed.
  void pumpFor(const std::vector<Client*>& clients, int ms) {
    const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
    pump(clients, [&] { return SteadyClock::now() >= end; }, ms + 1000);
  }

  apptest::WorkDir dir;
  std::unique_ptr<servertest::ServerProcess> server;
};

// Two changes in one go, the second announcement lost once: the server
// repeats it until the client reports that map, not merely a full-state
// request made for the first.
TEST_F(ClientRelayTest, TwoChangesAtOnceTheSecondAnnouncementLost) {
  Client c(server->port(), {}, "lost");
  ASSERT_TRUE(join({&c}, "arena.map"));
  std::atomic<int> lost{0};
  c.relay().setFilter([&](bool toServer, std::span<const uint8_t> d) {
    Relay::Verdict v;
    v.drop = !toServer && announcedMap(d) == "zkmap2" && lost++ == 0;
    return v;
  });
  server->send("map zkmap1\nmap zkmap2");
  settle({&c}, "zkmap2");
  EXPECT_GE(lost.load(), 1);
  EXPECT_EQ(c.loads(), (Maps{"zkmap1", "zkmap2"}));
}

// Inputs take 300 ms to reach the server and the second change comes while
// those reporting the first are on their way.
TEST_F(ClientRelayTest, TwoChangesWhileInputsAreSlow) {
  Client c(server->port(), {}, "slowinputs");
  ASSERT_TRUE(join({&c}, "arena.map"));
  c.relay().setFilter([](bool toServer, std::span<const uint8_t>) {
    Relay::Verdict v;
    v.delayMs = toServer ? 300 : 0;
    return v;
  });
  server->send("map zkmap1");
  pumpFor({&c}, 450);
  server->send("map zkmap2");
  settle({&c}, "zkmap2");
  EXPECT_EQ(c.loads(), (Maps{"zkmap1", "zkmap2"}));
}

// The first change is held back 1.5 s and the second overtakes it: the late
// one is older and is not loaded.
TEST_F(ClientRelayTest, AnOvertakenChangeIsNotLoaded) {
  Client c(server->port(), {}, "overtaken");
  ASSERT_TRUE(join({&c}, "arena.map"));
  std::atomic<bool> held{false};
  c.relay().setFilter([&](bool toServer, std::span<const uint8_t> d) {
    Relay::Verdict v;
    if (!toServer && announcedMap(d) == "zkmap1" && !held.exchange(true)) v.delayMs = 1500;
    return v;
  });
  server->send("map zkmap1");
  ASSERT_TRUE(pump({&c}, [&] { return held.load(); }, 5000));
  const auto heldAt = SteadyClock::now();
  pumpFor({&c}, 200);
  server->send("map arena.map");
  // Until well after the held announcement has been delivered.
  ASSERT_TRUE(pump({&c}, [&] { return SteadyClock::now() - heldAt > std::chrono::milliseconds(2000); }, 10000));
  settle({&c}, "arena.map");
  EXPECT_EQ(c.loads(), (Maps{"arena.map"}));
}

// 300 ms each way: the server's first repeat of a change arrives after the
// client has loaded the map and is dropped. A restart of the same map is a
// change of its own, loaded once too.
TEST_F(ClientRelayTest, ASlowLinkLoadsEachChangeOnce) {
  Client c(server->port(), {0, 0, 0, 300, 30, 1}, "slowlink");
  ASSERT_TRUE(join({&c}, "arena.map"));
  std::atomic<int> announcements{0};
  c.relay().setFilter([&](bool toServer, std::span<const uint8_t> d) {
    if (!toServer && messageType(d) == protocol::S2C_MAPCHANGE) ++announcements;
    return Relay::Verdict{};
  });
  server->send("map zkmap1");
  settle({&c}, "zkmap1");
  EXPECT_GE(announcements.load(), 2);  // at least one repeat reached the client
  server->send("maprestart");
  // The restart's own announcement, then the client's report of it.
  const int before = announcements.load();
  ASSERT_TRUE(pump({&c}, [&] { return announcements.load() > before; }, 5000));
  settle({&c}, "zkmap1");
  EXPECT_EQ(c.loads(), (Maps{"zkmap1", "zkmap1"}));
}

// The connect reply lost, held back behind its repeat, or every datagram
// doubled: the join succeeds, and nothing the server sends before it is
// taken for a refusal.
TEST_F(ClientRelayTest, JoinsHoldWhenTheReplyIsLostOrLate) {
  struct Case {
    const char* name;
    Relay::Faults faults;
    bool dropFirstReply;
    int holdFirstReplyMs;
  };
  const Case cases[] = {
      {"reply lost", {}, true, 0},
      {"reply held back", {}, false, 600},
      {"everything doubled", {0, 1.0, 0, 0, 30, 1}, false, 0},
  };
  // Another player already plays, so that texts and states are about.
  Client other(server->port(), {}, "host");
  ASSERT_TRUE(join({&other}, "arena.map"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client c(server->port(), k.faults, "joiner");
    std::atomic<int> replies{0};
    c.relay().setFilter([&](bool toServer, std::span<const uint8_t> d) {
      Relay::Verdict v;
      if (!toServer && messageType(d) == protocol::S2C_INIT && replies++ == 0) {
        v.drop = k.dropFirstReply;
        v.delayMs = k.holdFirstReplyMs;
      }
      return v;
    });
    c.connect();
    EXPECT_TRUE(pump({&c, &other}, [&] { return c.playing("arena.map") || c.refused(); }, 10000));
    settle({&c, &other}, "arena.map");
    EXPECT_FALSE(c.refused());
    EXPECT_EQ(c.count("Connection attempt timed out."), 0u);
    EXPECT_EQ(c.count("Unexpected S2C_INIT."), 0u);
    EXPECT_GE(c.count("joiner connected."), 1u);  // twice when its datagram was doubled
    if (k.dropFirstReply || k.holdFirstReplyMs > 0) {
      EXPECT_GE(replies.load(), 2);  // a repeat took its place
    }
    c.run("disconnect");
  }
}

// Several clients, each behind a link that loses, doubles and reorders,
// through a run of changes some of which come faster than a round trip:
// all end on the server's map, and each loads the maps in the order they
// were announced, none twice for one change.
TEST_F(ClientRelayTest, SeveralClientsOnPoorLinksFollowEveryChange) {
  std::vector<std::unique_ptr<Client>> owned;
  std::vector<Client*> clients;
  for (uint32_t i = 0; i < 3; ++i) {
    owned.push_back(std::make_unique<Client>(server->port(), Relay::Faults{0.1, 0.2, 0.2, 5, 40, 11 + i},
                                             "poor" + std::to_string(i)));
    clients.push_back(owned.back().get());
  }
  ASSERT_TRUE(join(clients, "arena.map"));
  const Maps changes = {"zkmap1", "zkmap2", "zkmap3", "arena.map", "zkmap2"};
  const int gapsMs[] = {0, 150, 600, 40, 0};
  for (size_t i = 0; i < changes.size(); ++i) {
    pumpFor(clients, gapsMs[i]);
    server->send("map " + changes[i]);
  }
  settle(clients, "zkmap2");
  for (Client* c : clients) {
    const Maps loads = c->loads();
    std::string seen;
    for (const auto& m : loads) seen += " " + m;
    std::printf("client loaded:%s; relay %s\n", seen.c_str(), c->relay().report().c_str());
    EXPECT_TRUE(subsequence(loads, changes)) << seen;
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back(), "zkmap2");
    EXPECT_FALSE(c->refused());
  }
}

}  // namespace
}  // namespace zk
