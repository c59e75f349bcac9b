// zkserver as a real process on 127.0.0.1, driven over UDP with the client's
// own transport and message decoder.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "ServerProcess.h"
#include "ServerTestClient.h"
#include "connection/Connection.h"
#include "connection/Prediction.h"
#include "core/Guarded.h"
#include "net/ConnectAttempt.h"
#include "net/NetClient2.h"
#include "world/WorldFile.h"
#include "tests/support/UdpRelay.h"

namespace zk::servertest {
namespace {

namespace gl = zk::gamelogic;
using Clock = std::chrono::steady_clock;

// Runs zkserver as a child process on loopback and plays against it over real UDP. UdpClient pairs
// the client's datagram transport with a ClientModel that decodes messages and counts full states,
// deltas, resets and map changes, and it sends inputs on a fixed schedule while polling. Tests
// drive the server's console through ServerProcess and read its output with waitFor. They cover
// connecting, movement, chat, refusals, kicks, map changes, votes, time-outs, malformed traffic,
// faulty links through a relay, startup errors, master heartbeats and the info query. One test
// uses the client's own handshake and Connection instead of UdpClient.
std::vector<std::string> serverArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"--port", "0", "--map", arenaPath()};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// A client over a real socket: NetClient2 for the datagrams, ClientModel for
// the messages. Inputs leave every `inputMs`.
struct UdpClient : NetClientTransport::Handler {
  // Carries datagrams to and from the server at the given port; m decodes whatever it delivers.
  NetClient2 net;
  ClientModel m;
  int inputMs = 16;
  // The time the next input is due; poll moves it forward by inputMs after each send.
  Clock::time_point nextInput = Clock::now();
  uint32_t clockBase = 0;

  explicit UdpClient(uint16_t port) : net("127.0.0.1", port) {}

  // Returns false when handed no message, and true after passing one to the model.
  bool onReceive(std::optional<std::span<const uint8_t>> msg) override {
    if (!msg) return false;
    m.onMessage(*msg);
    return true;
  }
  void sendMessage(std::span<const uint8_t> msg) { net.send(msg); }
  void send(uint8_t type, const Parameters& p) { sendMessage(paramsMessage(type, p)); }
  void poll() {
    net.receive(*this);
    // Inputs go out only once the server has given a slot and the client hasn't been dropped.
    // Adding inputMs to the due time instead of setting it to now keeps a steady cadence. After a
    // stall, one input per poll goes out until the schedule catches up.
    if (m.slot && !m.dropped && Clock::now() >= nextInput) {
      nextInput += std::chrono::milliseconds(inputMs);
      const GameState* s = m.newest();
      // Each input is stamped with the newest state's game time, or 0 before any state.
      sendMessage(m.nextInput(s ? s->game_time : 0));
    }
  }
  // Polls until pred holds or timeoutMs pass; the result of pred.
  bool runUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Busy-polls with no sleep. pred is checked once more after the deadline, so a success at the
    // last moment still counts.
    while (Clock::now() < end) {
      poll();
      if (pred()) return true;
    }
    return pred();
  }
  void runFor(int ms) {
    runUntil([] { return false; }, ms);
  }
  bool connect(const std::string& name, const std::string& pw = "", const std::string& version = "2") {
    sendMessage(connectRequest(name, pw, version));
    // Waits up to 3 s for a slot or a refusal, and only a slot counts as success.
    return runUntil([this] { return m.slot.has_value() || m.refused; }, 3000) && m.slot.has_value();
  }
};

TEST(ServerProcess, ConnectPlayChatSpectateAndLeave) {
  ServerProcess srv(serverArgs());
  ASSERT_NE(srv.port(), 0);
  UdpClient c(srv.port());
  ASSERT_TRUE(c.connect("alice"));
  EXPECT_EQ(c.m.map, arenaPath());
  // More than 20 deltas show the game is flowing.
  ASSERT_TRUE(c.runUntil([&] { return c.m.deltas > 20; }, 5000));
  EXPECT_GE(c.m.fulls, 1);
  const int slot = *c.m.slot;
  c.runFor(800);  // land
  float start[3];
  std::memcpy(start, c.m.newest()->ents[slot].player.pos, sizeof start);
  c.m.input.buttons = gl::button_forward;
  c.runFor(600);
  const float* now = c.m.newest()->ents[slot].player.pos;
  // Holding forward for 600 ms must move the player over 80 units on the ground plane, x and z.
  // The newest state must also echo the held button.
  EXPECT_GT(std::hypot(now[0] - start[0], now[2] - start[2]), 80.0f);
  EXPECT_EQ(c.m.newest()->inputs[slot].buttons, gl::button_forward);

  c.send(C2S_SAY, params({{"msg", "hi all"}}));
  // The chat line must reach both the client and the server's output.
  EXPECT_TRUE(c.runUntil([&] { return c.m.saw("alice: hi all"); }, 2000));
  EXPECT_TRUE(srv.waitFor("chat alice: hi all", 2000));

  c.send(C2S_SPEC, params({{"arg", ""}}));
  // The slot's entity type follows the switch to spectator and back to player.
  EXPECT_TRUE(c.runUntil([&] { return c.m.newest()->ents[slot].type == EntityType::spectator; }, 2000));
  c.send(C2S_PLAY, params({{"arg", ""}}));
  EXPECT_TRUE(c.runUntil([&] { return c.m.newest()->ents[slot].type == EntityType::player; }, 2000));

  c.send(C2S_DISCONNECT, params({{"msg", "bye"}}));
  EXPECT_TRUE(srv.waitFor("alice left the game.", 2000));
}

// The client's prediction from each new state and from the one before it,
// to the same moment with the same inputs, lands on the same spot: no
// correction is ever needed on loopback.
TEST(ServerProcess, PredictionNeedsNoCorrectionOnLoopback) {
  // No bots: their shots would push the player in ways no prediction sees.
  ServerProcess srv(serverArgs());
  const auto loaded = loadWorld(arenaPath());
  ASSERT_TRUE(loaded.world);
  UdpClient c(srv.port());
  ASSERT_TRUE(c.connect("predictor"));
  ASSERT_TRUE(c.runUntil([&] { return c.m.deltas > 30; }, 5000));
  const int slot = *c.m.slot;
  std::deque<GameInput> history;
  Clock::time_point arrival = Clock::now();
  uint32_t lastSeq = 0;
  int compared = 0, corrections = 0;
  Prediction prediction;
  const auto end = Clock::now() + std::chrono::milliseconds(3000);
  int step = 0;
  while (Clock::now() < end) {
    // Only receives here, not c.poll(), so UdpClient's own input sending stays off and every input
    // sent is one recorded in history.
    c.net.receive(c);
    const GameState* s = c.m.newest();
    if (s->game_seq != lastSeq) {
      lastSeq = s->game_seq;
      arrival = Clock::now();
      // A comparison needs a previous state, some recorded inputs and the player in play.
      if (c.m.states.size() >= 2 && !history.empty() && s->ents[slot].type == EntityType::player) {
        const GameState& prev = c.m.states[c.m.states.size() - 2];
        // A moment after both states, as the client's clock would give it.
        const int32_t target = int32_t(s->game_time) + 25;
        // Predictions the arguments reject throw Invalid; those steps are skipped and not counted.
        try {
          const Prediction::Result p = prediction.predict(
              Prediction::Args(*s, *loaded.world, uint32_t(slot), history, target, std::nullopt, std::nullopt));
          const Prediction::Result q = prediction.predict(
              Prediction::Args(prev, *loaded.world, uint32_t(slot), history, target, std::nullopt, std::nullopt));
          ++compared;
          // Positions are compared byte for byte, so any float difference counts; only the first
          // three mismatches are printed.
          if (std::memcmp(p.pos, q.pos, sizeof p.pos) != 0 && ++corrections < 4)
            std::printf("correction: %g %g %g vs %g %g %g; server applied %u (t %u), client replays %u (t %u)\n",
                        p.pos[0], p.pos[1], p.pos[2], q.pos[0], q.pos[1], q.pos[2], s->inputs[slot].sequence,
                        s->inputs[slot].time, chooseInput(history, s->game_time)->sequence,
                        chooseInput(history, s->game_time)->time);
        } catch (const Prediction::Args::Invalid&) {
        }
      }
    }
    if (Clock::now() >= c.nextInput) {
      c.nextInput += std::chrono::milliseconds(c.inputMs);
      // Walk a square: a new direction every 400 ms.
      const uint8_t dirs[4] = {gl::button_forward, gl::button_right, gl::button_back, gl::button_left};
      // At 16 ms per input, 25 inputs make 400 ms per direction.
      c.m.input.buttons = dirs[(step++ / 25) % 4];
      // The server's clock as seen from the last state, a few ms ahead so
      // that each input reaches the server before the tick it is meant for.
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - arrival).count();
      const auto msg = c.m.nextInput(s->game_time + uint32_t(since) + 5);
      GameInput in;
      // The message is a type byte followed by the raw GameInput, copied back so history holds
      // exactly what was sent.
      std::memcpy(&in, msg.data() + 1, sizeof in);
      // History is capped at 120 inputs, about 1.9 s at 16 ms each.
      history.push_back(in);
      while (history.size() > 120) history.pop_front();
      c.sendMessage(msg);
    }
  }
  std::printf("prediction: %d comparisons, %d corrections\n", compared, corrections);
  EXPECT_GT(compared, 50);
  // On loopback the two predictions must agree every time.
  EXPECT_EQ(corrections, 0);
}

// The client's own handshake and live connection against the real server.
TEST(ServerProcess, TheClientsConnectionPlays) {
  ServerProcess srv(serverArgs());
  Console console(500);
  console.variables.set("name", "client");
  console.variables.set("cl_color_body", "0.2 0.9 0.2");
  console.variables.set("cl_color_eye", "1 1 1");
  console.variables.set("password", "");
  // The connect attempt reads the player's name, colours and password from these console
  // variables.
  auto attempt = makeConnectAttempt(console, "127.0.0.1:" + std::to_string(srv.port()), 3000);
  int r = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(4);
  while (r == 0 && Clock::now() < deadline) r = attempt->checkQuery();
  // checkQuery returns 0 while pending, and 2 is the result this test expects on acceptance.
  ASSERT_EQ(r, 2);
  auto result = attempt->getResult();
  ASSERT_TRUE(result && std::holds_alternative<ConnectAccepted>(*result));
  auto& accepted = std::get<ConnectAccepted>(*result);
  Guarded<GameInput> input;
  input.lock()->reserved = 12;
  std::optional<World> world;
  int states = 0;
  {
    // The Connection takes over the accepted transport and reads inputs from the shared guarded
    // GameInput.
    Connection conn(console, input, 16, std::move(accepted.transport), accepted.params);
    const int slot = int(conn.localPlayer());
    std::optional<GameState> first;
    auto pump = [&] {
      while (auto e = conn.pollEvent()) {
        // A LoadWorld event loads the named map, which the render context check needs later.
        if (auto* l = std::get_if<client_event::LoadWorld>(&*e)) {
          world = loadWorld(l->map).world;
        } else if (auto* n = std::get_if<client_event::NewGameState>(&*e)) {
          ++states;
          // Acknowledging each state's sequence gives the server a base for deltas; a reset event
          // returns the acknowledgement to 0.
          input.lock()->ack = n->state.game_seq;
        } else if (std::holds_alternative<client_event::ResetStateAck>(*e)) {
          input.lock()->ack = 0;
        }
      }
    };
    const auto until = [&](const std::function<bool()>& pred, int ms) {
      const auto end = Clock::now() + std::chrono::milliseconds(ms);
      while (Clock::now() < end) {
        pump();
        if (pred()) return true;
        // The 2 ms sleep keeps the wait from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return pred();
    };
    ASSERT_TRUE(until([&] { return world && states > 40; }, 5000));
    first = conn.getGameState();
    ASSERT_TRUE(first);
    input.lock()->buttons = gl::button_forward;
    ASSERT_TRUE(until([&] { return states > 90; }, 5000));
    const auto now = conn.getGameState();
    const float* a = first->ents[slot].player.pos;
    const float* b = now->ents[slot].player.pos;
    // Between roughly the 40th and 90th state, holding forward must carry the player over 60
    // units.
    EXPECT_GT(std::hypot(b[0] - a[0], b[2] - a[2]), 60.0f);
    EXPECT_TRUE(conn.getRenderContext(console, world).has_value());
    EXPECT_EQ(std::string(now->players[slot].name_view()), "client");
  }
  // Leaving the block destroys the Connection, after which the server must log the player leaving.
  EXPECT_TRUE(srv.waitFor("client left the game.", 2000));
}

TEST(ServerProcess, RefusedConnects) {
  ServerProcess srv(serverArgs());
  srv.send("set sv_password secret");
  srv.send("set sv_maxplayers 1");
  srv.send("status");
  // Waiting for the status output gives the server time to read the two settings sent before it.
  ASSERT_TRUE(srv.waitFor("map: ", 3000));
  {
    UdpClient c(srv.port());
    // Protocol version 1 is refused even with the right password.
    EXPECT_FALSE(c.connect("v", "secret", "1"));
    EXPECT_NE(c.m.dropReason.find("Wrong protocol version"), std::string::npos);
  }
  {
    UdpClient c(srv.port());
    EXPECT_FALSE(c.connect("p", "guess"));
    EXPECT_EQ(c.m.dropReason, "Wrong password");
  }
  UdpClient first(srv.port());
  ASSERT_TRUE(first.connect("first", "secret"));
  UdpClient second(srv.port());
  // With sv_maxplayers 1, the first client fills the server.
  EXPECT_FALSE(second.connect("second", "secret"));
  EXPECT_EQ(second.m.dropReason, "Server is full");
}

TEST(ServerProcess, KickAndMapChangeFromTheConsole) {
  ServerProcess srv(serverArgs({"--bots", "2"}));
  UdpClient a(srv.port()), b(srv.port());
  ASSERT_TRUE(a.connect("a"));
  ASSERT_TRUE(b.connect("b"));
  auto both = [&](const std::function<bool()>& pred, int ms) {
    // b is polled inside a's predicate, so both clients keep receiving.
    return a.runUntil([&] {
      b.poll();
      return pred();
    }, ms);
  };
  ASSERT_TRUE(both([&] { return a.m.newest() && b.m.newest(); }, 5000));
  // The count of full states before the change, so new ones after it can be seen.
  const int fulls = a.m.fulls;
  srv.send("map " + arenaPath());
  ASSERT_TRUE(both([&] { return a.m.mapChanges == 1 && b.m.mapChanges == 1; }, 3000));
  EXPECT_TRUE(both([&] { return a.m.fulls > fulls && a.m.deltas > 0 && a.m.newest(); }, 3000))
      << a.m.fulls << " " << fulls << " " << a.m.deltas << " " << a.m.states.size() << " " << a.m.resets;
  // Kicks by slot number, and the server must keep running afterwards.
  srv.send("kick " + std::to_string(*b.m.slot));
  ASSERT_TRUE(both([&] { return b.m.dropped; }, 3000));
  EXPECT_EQ(b.m.dropReason, "Kicked by the server");
  EXPECT_TRUE(srv.running());
}

TEST(ServerProcess, AVotePassesOverTheNetwork) {
  ServerProcess srv(serverArgs());
  UdpClient a(srv.port());
  ASSERT_TRUE(a.connect("voter"));
  // A single connected voter is enough for this vote to pass.
  a.send(C2S_VOTE, params({{"key", "timelimit"}, {"value", "7"}}));
  ASSERT_TRUE(a.runUntil([&] { return a.m.saw("Vote passed: timelimit 7"); }, 3000));
  // The new limit 7 must appear in the server's output.
  srv.send("echo $sv_timelimit");
  EXPECT_TRUE(srv.waitFor("7", 2000));
}

TEST(ServerProcess, ASilentClientTimesOut) {
  ServerProcess srv(serverArgs());
  UdpClient c(srv.port());
  ASSERT_TRUE(c.connect("sleepy"));
  c.runFor(200);
  // poll sends inputs only while a slot is set, so clearing it silences the client while it keeps
  // reading.
  c.m.slot.reset();  // stop sending, keep reading
  const auto start = Clock::now();
  // A drop arriving without a slot shows up in the model as a refusal.
  ASSERT_TRUE(c.runUntil([&] { return c.m.refused; }, 8000));  // a drop without a slot
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(c.m.dropReason, "Timed out");
  // The drop must come only after at least 4.5 s of silence.
  EXPECT_GE(waited, 4500);
}

// Malformed datagrams of every kind from another socket (and spoofing the
// player's connection number) while a client plays: the game goes on.
TEST(ServerProcess, MalformedDatagramsLeaveTheGameAlone) {
  ServerProcess srv(serverArgs({"--bots", "1"}));
  UdpClient c(srv.port());
  ASSERT_TRUE(c.connect("player"));
  ASSERT_TRUE(c.runUntil([&] { return c.m.deltas > 10; }, 5000));

  const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(srv.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A fixed seed makes the noise the same on every run.
  std::mt19937 rng(7);
  auto shoot = [&](std::vector<uint8_t> d) {
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  auto withHeader = [&](uint32_t conn, std::vector<uint8_t> msg) { return datagram(conn, msg); };
  // The player's own connection number, used to spoof its datagrams.
  const uint32_t conn = c.net.connectionNumber();
  const uint32_t seqBefore = c.m.newest()->game_seq;
  for (int round = 0; round < 40; ++round) {
    // Up to 1499 random bytes.
    std::vector<uint8_t> noise(rng() % 1500);
    for (auto& b : noise) b = uint8_t(rng());
    shoot(noise);                                       // random bytes
    shoot(std::vector<uint8_t>(rng() % 60, 0));         // shorter than the header
    shoot(std::vector<uint8_t>(60000, 0xab));           // huge
    for (int type = 0; type < 32; ++type) {             // every type, empty and junk bodies
      shoot(withHeader(conn, {uint8_t(type)}));
      shoot(withHeader(conn, {uint8_t(type), 0xff, 0xff, 0xff, 0xff, 1, 2, 3}));
    }
    auto frag = withHeader(conn, connectRequest("frag"));
    // A fragment that claims 0xffffffff fragments.
    frag[kOffFragment] = 1;
    writeU32(frag.data() + kOffFragCount, 0xffffffff);
    shoot(frag);
    // A connect request with a non-numeric version.
    shoot(withHeader(conn, connectRequest("bad", "", "two")));
    // An input message: a type byte followed by 24 bytes of 0xff.
    std::vector<uint8_t> input(25, 0xff);
    input[0] = C2S_INPUT;
    shoot(withHeader(conn, input));
    // Runs the client between rounds so it keeps sending inputs and reading states.
    c.runFor(10);
  }
  ::close(fd);
  c.runFor(500);
  EXPECT_FALSE(c.m.dropped);
  // More than 20 further states must have arrived, with the player still in play.
  EXPECT_GT(c.m.newest()->game_seq, seqBefore + 20);
  EXPECT_EQ(c.m.newest()->ents[*c.m.slot].type, EntityType::player);
  EXPECT_TRUE(srv.running());
  srv.send("status");
  // The status table header appears, so the console still answers.
  EXPECT_TRUE(srv.waitFor(" player  ping", 2000));
}

// Through a relay that loses, doubles, reorders and delays datagrams both
// ways: states keep coming, deltas recover through full states.
TEST(ServerProcess, FaultInjection) {
  ServerProcess srv(serverArgs({"--bots", "3"}));
  struct Case {
    const char* name;
    testnet::UdpRelay::Faults faults;
  };
  const Case cases[] = {
      {"loss 10%", {0.10, 0, 0, 0, 30, 1}},
      {"duplicates 20%", {0, 0.20, 0, 0, 30, 2}},
      {"reorder 20%", {0, 0, 0.20, 0, 40, 3}},
      {"delay 50 ms", {0, 0, 0, 50, 30, 4}},
      {"all at once", {0.05, 0.05, 0.10, 20, 30, 5}},
      // A round trip longer than the server keeps states: every
      // acknowledged base is gone, so full states carry the game.
      {"delay 800 ms", {0, 0, 0, 800, 30, 6}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case gets a fresh relay and client, so faults from one don't carry over.
    testnet::UdpRelay relay(srv.port(), k.faults);
    UdpClient c(relay.port());
    // The connect request itself may be lost: ask again.
    bool ok = false;
    // Up to five connects, each with a different name.
    for (int i = 0; i < 5 && !ok; ++i) ok = c.connect(std::string("relay") + std::to_string(i));
    ASSERT_TRUE(ok);
    c.m.input.buttons = gl::button_forward | gl::button_rail;
    // Without a delta base full states come only every few ticks.
    const int want = k.faults.delayMs >= 800 ? 30 : 100;
    const bool going = c.runUntil([&] { return c.m.fulls + c.m.deltas > want; }, 10000);
    EXPECT_TRUE(going);
    EXPECT_FALSE(c.m.dropped);
    if (k.faults.delayMs >= 800) {
      // With no usable delta base, full states must carry the game.
      EXPECT_GT(c.m.fulls, 20);
    }
    ASSERT_NE(c.m.newest(), nullptr);
    std::printf("%-15s relay: %s; client: %d full, %d delta, %d resets\n", k.name, relay.report().c_str(),
                c.m.fulls, c.m.deltas, c.m.resets);
    // Disconnecting frees the slot before the next case.
    c.send(C2S_DISCONNECT, params({{"msg", "bye"}}));
    c.runFor(100);
  }
  EXPECT_TRUE(srv.running());
}

// Map changes through a lossy relay: a lost announcement is sent again, and
// the client gets states of the new map only once it has loaded it.
TEST(ServerProcess, MapChangesSurviveLoss) {
  ServerProcess srv(serverArgs());
  // 30% loss, 10% reordering and a 5 ms delay, going by the field order of the cases above.
  testnet::UdpRelay relay(srv.port(), {0.3, 0, 0.1, 5, 30, 9});
  UdpClient c(relay.port());
  bool ok = false;
  for (int i = 0; i < 8 && !ok; ++i) ok = c.connect("lossy");
  ASSERT_TRUE(ok);
  for (int change = 1; change <= 3; ++change) {
    // Each change first waits for a state, so the client has caught up with the previous map.
    ASSERT_TRUE(c.runUntil([&] { return c.m.newest() != nullptr; }, 5000));
    srv.send("map " + arenaPath());
    // Lost announcements must be sent again until the client has counted this change.
    ASSERT_TRUE(c.runUntil([&] { return c.m.mapChanges >= change; }, 5000)) << change;
  }
  EXPECT_TRUE(c.runUntil([&] { return c.m.newest() != nullptr && c.m.deltas > 0; }, 5000));
  std::printf("map changes under loss: relay %s; client saw %d announcements for 3 changes\n",
              relay.report().c_str(), c.m.mapChanges);
}

TEST(ServerProcess, StartupErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--port", "70000"}, 2, "bad port"},
      {{"--bots", "9"}, 2, "bad bot count"},
      {{"--port"}, 2, "needs a value"},
      {{"--port", "0", "--map", "no-such-map"}, 1, "couldn't find world file 'no-such-map'"},
      {{"--help"}, 0, "Usage: zkserver"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ServerProcess p(k.args, false);
    // Argument errors exit with 2, a missing map with 1 and help with 0; the expected text must
    // also appear in the output.
    EXPECT_EQ(p.waitExit(10000), k.status);
    EXPECT_TRUE(p.waitFor(k.text, 2000));
  }
}

TEST(ServerProcess, HeartbeatsRegisterWithTheMaster) {
  // The master runs through the same process helper, given its binary path.
  ServerProcess master({"--port", "0"}, true, std::string(ZK_BINARY_DIR) + "/server/master/zkmaster");
  ASSERT_NE(master.port(), 0);
  ServerProcess srv(serverArgs({"--master", "127.0.0.1:" + std::to_string(master.port())}));
  ASSERT_NE(srv.port(), 0);
  // The registration line names the server's actual port, showing its heartbeat reached the
  // master.
  EXPECT_TRUE(master.waitFor("registered 127.0.0.1:" + std::to_string(srv.port()), 3000));
  master.terminate();
  EXPECT_TRUE(master.waitExit(3000));
}

TEST(ServerProcess, ConfigScriptAndInfoQuery) {
  const std::string cfg = std::string(ZK_BINARY_DIR) + "/server_test_config.cfg";
  {
    std::ofstream f(cfg);
    // The script sets two console variables that the test then observes.
    f << "set sv_maxplayers 6\nset sv_tickrate 40\n";
  }
  ServerProcess srv(serverArgs({"--config", cfg, "--name", "Test Arena"}));
  // The tick rate from the script shows in the output.
  EXPECT_TRUE(srv.waitFor("40 ticks per second", 2000));
  NetClient2 q("127.0.0.1", srv.port());
  const uint8_t req[] = {SERVER_INFO};
  // The one-byte info request is sent without connecting first.
  q.send(req);
  struct H : NetClientTransport::Handler {
    Parameters p;
    bool got = false;
    bool onReceive(std::optional<std::span<const uint8_t>> m) override {
      if (!m) return false;
      if (!m->empty() && (*m)[0] == SERVER_INFO_REPLY) {
        // The reply's parameters follow its type byte.
        p.read(m->data() + 1, m->size() - 1);
        got = true;
      }
      return true;
    }
  } h;
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (!h.got && Clock::now() < end) q.receive(h);
  ASSERT_TRUE(h.got);
  // The name comes from --name and maxplayers from the script; no one has connected, so players is
  // 0.
  EXPECT_EQ(h.p.get("name"), "Test Arena");
  EXPECT_EQ(h.p.get("maxplayers"), "6");
  EXPECT_EQ(h.p.get("players"), "0");
  EXPECT_EQ(h.p.get("version"), "2");
}

}  // namespace
}  // namespace zk::servertest
