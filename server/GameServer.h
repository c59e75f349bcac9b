#pragma once
// The authoritative game: clients, the fixed-tick game loop, states and
// deltas, rules, votes, admin and bots. It owns no socket and reads no clock:
// every datagram comes in through handleDatagram, every datagram goes out
// through the send function, and the caller passes the current time in
// milliseconds. That keeps it testable at any speed and fuzzable.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Parameters.h"
#include "game/GameState.h"
#include "world/World.h"

class Console;

namespace zk::server {

// An IPv4 address and port, both in host byte order.
struct Endpoint {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
  uint64_t key() const { return (uint64_t(ip) << 16) | port; }
  std::string text() const;
};

class GameServer {
 public:
  // Sends one whole datagram (header included) to an endpoint.
  using SendFunction = std::function<void(const Endpoint&, std::span<const uint8_t>)>;
  // One line of server output (status, joins, errors).
  using LogFunction = std::function<void(const std::string&)>;

  static constexpr int kProtocolVersion = 2;
  // Largest datagram the server sends, header included.
  static constexpr size_t kMaxDatagram = 1200;
  // Without a datagram for this long a client is dropped.
  static constexpr int64_t kTimeoutMs = 5000;
  // A client that sends nothing at all after its connect request (its
  // acceptance was lost, or the request was forged) gives its slot back sooner.
  static constexpr int64_t kSilentJoinTimeoutMs = 2000;
  // States kept to serve as delta bases.
  static constexpr size_t kStateHistory = 64;
  // Inputs queued per client before the oldest are dropped.
  static constexpr size_t kMaxQueuedInputs = 64;
  // Longest key/value message taken from a client.
  static constexpr size_t kMaxClientMessage = 2048;
  // Malformed messages a client may send before it is dropped.
  static constexpr int kMaxBadMessages = 200;
  // Inputs stamped further than this into the future are refused.
  static constexpr int64_t kMaxInputLeadMs = 1000;
  // A map change not yet seen in a client's acknowledgements is sent again
  // after this long, then after twice as long each time up to the longest
  // gap: a client busy loading a large map is not flooded with repeats, and
  // a lost announcement is still repeated well within the client's time-out.
  static constexpr int64_t kMapResendMs = 500;
  static constexpr int64_t kMapResendMaxMs = 2000;
  // A joining client gets nothing but its S2C_INIT until its first input
  // shows that the reply arrived (a state or a text arriving first would be
  // taken for the reply and refuse the join). The reply is repeated after
  // this long, then at doubling gaps up to kMapResendMaxMs: two repeats fall
  // within the client's usual connect time-out.
  static constexpr int64_t kInitResendMs = 250;
  // After this many full states in a row, a client gets one only every
  // kThrottledFullEvery ticks until it acknowledges a state again.
  static constexpr int kFullRunBeforeThrottle = 25;
  static constexpr int kThrottledFullEvery = 5;
  // A vote lasts this long.
  static constexpr int64_t kVoteMs = 30000;
  // Bandwidth rates are measured over windows of this length.
  static constexpr int64_t kMeterMs = 5000;

  // Registers the server's console variables and commands on `console`.
  GameServer(Console& console, SendFunction send, LogFunction log);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Loads a map and restarts the game on it (players stay, respawned; clients
  // are told with S2C_MAPCHANGE). Returns the loader's error text, empty on
  // success; on failure the current map goes on.
  std::string changeMap(const std::string& name);
  // The same with a world already at hand (the world must have spawns).
  void startMap(World world, const std::string& name);

  // One datagram from the network, header included.
  void handleDatagram(const Endpoint& from, std::span<const uint8_t> datagram, int64_t nowMs);

  // Runs the ticks that are due at nowMs, drops timed-out clients and sends
  // master heartbeats. Returns the time of the next due tick.
  int64_t update(int64_t nowMs);
  // Exactly one tick, at time nowMs (tests drive the clock with it).
  void runTick(int64_t nowMs);

  // Milliseconds per tick (a divisor of 1000).
  int tickMs() const { return tickMs_; }
  const GameState& state() const { return *gs_; }
  const World* world() const { return world_ ? &*world_ : nullptr; }
  const std::string& mapName() const { return mapName_; }
  // The number of the current map load (every map change, restart, vote
  // and rotation counts); 0 before the first. Clients are told it with the
  // map's name and report it back once they have loaded that map.
  uint16_t mapNumber() const { return mapNumber_; }
  bool quitRequested() const { return quit_; }
  int humanCount() const;
  int botCount() const;
  // Adds bots until there are n (bounded by free slots), or removes the surplus.
  void setBotCount(int n);

  // The master to send heartbeats to; none clears it.
  void setMaster(std::optional<Endpoint> master) { master_ = master; }
  // The port the server listens on (sent in heartbeats).
  void setPort(uint16_t port) { port_ = port; }

  // Statistics for benchmarks and tests.
  struct Stats {
    uint64_t statesSent = 0;
    uint64_t fullStatesSent = 0;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t datagramsIn = 0;
    uint64_t badMessages = 0;
    uint64_t rateLimited = 0;
  };
  const Stats& stats() const { return stats_; }
  // Payload bytes of each state message sent in the last tick, by kind.
  const std::vector<size_t>& lastDeltaSizes() const { return lastDeltaSizes_; }
  const std::vector<size_t>& lastFullSizes() const { return lastFullSizes_; }

  // Tells every client the reason with S2C_DROP and forgets them.
  void shutdown(const std::string& reason);

  // Runs a console line and returns the lines it printed.
  std::vector<std::string> runCommand(const std::string& line);

 private:
  struct Client;
  struct Bot {
    int slot = 0;
    std::array<int, 2> memory{0, 0};
  };
  struct Vote {
    std::string key, value;
    std::vector<int> yes;  // slots
    int64_t deadline = 0;
  };
  struct Bucket {
    double tokens = 0;
    int64_t last = 0;
  };
  // Bytes per second in and out over the last whole window, or over the
  // running one until a window has passed.
  struct Meter {
    int64_t start = -1;
    uint64_t in0 = 0, out0 = 0;
    double inRate = 0, outRate = 0;
    bool measured = false;
    void roll(int64_t nowMs, uint64_t in, uint64_t out);
    std::pair<double, double> rates(int64_t nowMs, uint64_t in, uint64_t out) const;
  };

  void registerConsole();
  void readRules();
  void markRulesDirty() { rulesDirty_ = true; }

  // Messages.
  void handleConnect(const Endpoint& from, uint32_t connection, std::span<const uint8_t> body,
                     int64_t nowMs);
  void handleInfo(const Endpoint& from, uint32_t connection);
  void handleClientMessage(Client& c, std::span<const uint8_t> msg, int64_t nowMs);
  void handleInput(Client& c, std::span<const uint8_t> body);
  void handleSetting(Client& c, const Parameters& p);
  void handleSay(Client& c, const Parameters& p, int64_t nowMs);
  void handleSpec(Client& c);
  void handlePlay(Client& c);
  void handleVote(Client& c, const Parameters& p, int64_t nowMs);
  void handleAdmin(Client& c, const Parameters& p);
  void handleRc(Client& c, const Parameters& p);
  void handleCmd(Client& c, const Parameters& p);
  void badMessage(Client& c);
  // Announcements a client may cause (chat, renames, votes, ...): four at
  // once, then one a second. False (and "Slow down.") when used up.
  bool allowNoise(Client& c);
  bool votableMap(const std::string& name) const;
  bool allowRequest(uint32_t ip, int64_t nowMs);

  // Sending.
  void sendRaw(const Endpoint& to, uint32_t connection, std::span<const uint8_t> message);
  bool sendToClient(Client& c, std::span<const uint8_t> message, bool force = false);
  void sendParams(Client& c, uint8_t type, const Parameters& p, bool force = false);
  void sendText(Client& c, const std::string& info, const std::string& text);
  void broadcast(const std::string& info, const std::string& text);
  void sendStates();
  void dropClient(Client& c, const std::string& reason, bool tell);
  // "g_map" and the map number, as S2C_INIT and S2C_MAPCHANGE carry them.
  Parameters mapParams() const;
  void sendInit(Client& c);
  void sendMapChange(Client& c);
  // Sends the map change and repeats it until the client has loaded the map.
  void announceMap(Client& c);
  // The client's first input: what it missed while joining reaches it now.
  void finishJoin(Client& c, uint16_t reportedMap);

  // Players and rules.
  std::optional<int> freeSlot() const;
  void setupInfo(int slot, const std::string& name, const std::array<uint8_t, 3>& body,
                 const std::array<uint8_t, 3>& eye);
  void makePlayer(int slot);
  void makeSpectator(int slot);
  // Tournament: two play, humans before bots; other humans queue, other bots go.
  void fitTournament();
  void assignTeamColour(int slot);
  int playingCount() const;
  int minPlayers() const;
  bool isReady(int slot) const;
  void applyInputs();
  void updatePings();
  void thinkBots();
  void checkRules(int64_t nowMs);
  void endMatch();
  void rotateMap();
  void forwardEvents();
  void expireVote(int64_t nowMs);
  void passVote();
  std::string playerName(int slot) const;
  Client* clientAtSlot(int slot);
  std::optional<int> findPlayer(const std::string& who) const;
  void kickSlot(int slot, const std::string& reason);
  void printBandwidth(Console& c);
  void heartbeat(int64_t nowMs);

  Console& console_;
  SendFunction send_;
  LogFunction log_;

  std::unique_ptr<GameState> gs_;
  std::optional<World> world_;
  std::string mapName_;
  uint16_t mapNumber_ = 0;
  int tickMs_ = 20;
  int64_t nextTick_ = 0;
  int64_t now_ = 0;
  uint32_t seq_ = 0;
  bool rulesDirty_ = true;
  bool quit_ = false;

  // Clients by slot; the endpoint index finds them by address.
  std::array<std::unique_ptr<Client>, 8> clients_;
  std::unordered_map<uint64_t, int> byEndpoint_;
  std::vector<Bot> bots_;
  std::deque<int> queue_;  // tournament: spectators waiting to play, by slot

  // States sent recently, by sequence number, oldest first.
  std::deque<std::pair<uint32_t, std::unique_ptr<GameState>>> history_;

  gamelogic::EventQueue events_;
  std::optional<Vote> vote_;
  int64_t warmupStart_ = 0;
  bool forced_ = false;
  std::unordered_map<uint32_t, Bucket> buckets_;
  std::optional<Endpoint> master_;
  uint16_t port_ = 0;
  int64_t nextHeartbeat_ = 0;

  Stats stats_;
  Meter meter_;
  std::vector<size_t> lastDeltaSizes_, lastFullSizes_;
  std::vector<uint8_t> xorBuffer_;  // new state XOR base
  // A state message encoded in the current tick for one base (0 = full).
  struct StateMessage {
    uint32_t key = 0;
    size_t size = 0;
    std::vector<uint8_t> bytes;  // sized for the longest message
  };
  std::vector<StateMessage> stateMessages_;
  std::vector<std::unique_ptr<Parameters::Trigger>> triggers_;
  uint32_t lineClass_ = 0x40000000;
};

// Parses "r g b" with components from 0 to 1 into bytes; missing, malformed or
// non-finite components take the fallback's.
std::array<uint8_t, 3> parseColour(const std::string& text, const std::array<uint8_t, 3>& fallback);
// A name as the game shows it: control bytes dropped, blanks at both ends
// trimmed, at most 16 bytes; empty when nothing is left.
std::string cleanName(const std::string& name);
// A game mode by number (0, 1, 2) or by name (ffa, 1v1, tdm; any case).
std::optional<int> parseMode(const std::string& text);

}  // namespace zk::server
