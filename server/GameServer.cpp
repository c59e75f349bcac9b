/*
 * Runs the authoritative game server. Datagrams go through handleDatagram: those from a known
 * endpoint go to that slot's Client and are decoded into handlers. From an unknown sender, only
 * rate-limited info requests, connect requests and stray inputs get an answer. The handlers change
 * the shared GameState, the console variables, the bot list and the tournament queue. update
 * drives fixed-length ticks through runTick, which applies queued inputs, moves bots, steps the
 * world and checks match rules. It then stores a copy of the state in a short history and sends
 * each client a full state, or a delta against the state it last acknowledged. Console variables
 * become game rules in readRules, run again whenever a trigger marks them dirty.
 */
#include "server/GameServer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>

#include "connection/GameMessages.h"
#include "connection/RunLength.h"
#include "core/Console.h"
#include "core/ConsoleStd.h"
#include "game/GameLogic.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"
#include "server/ServerOptions.h"
#include "world/WorldFile.h"

namespace zk::server {

using namespace zk::protocol;
namespace gl = zk::gamelogic;

namespace {

constexpr size_t kStateSize = sizeof(GameState);
// Five 32-bit words precede the compressed bytes: type, compressed length, sequence, delta flag
// and base sequence, as written in sendStates.
constexpr size_t kStateHeader = 20;
// An unverified client (one that has not yet acknowledged a state it was
// sent) gets at most this many bytes per byte it sent, plus the allowance.
constexpr uint64_t kUnverifiedFactor = 3;
// For example, a client that has sent 500 bytes may have been sent 3 * 500 + 2048 = 3548 bytes in
// all before unforced messages are held back.
constexpr uint64_t kUnverifiedAllowance = 2048;
// Interval between heartbeat datagrams to the master server, when one is set.
constexpr int64_t kHeartbeatMs = 30000;
// Chat and server "say" text is cut to this many printable bytes.
constexpr size_t kMaxChat = 150;
// Only this many output lines of a remote console command are returned to the admin.
constexpr size_t kMaxRcLines = 64;

// The keys a client may vote on. passVote treats mode, map and kick specially and writes every
// other key to the console variable "sv_" plus the key.
const char* const kVoteKeys[] = {"mode",         "map",          "timelimit",     "fraglimit",
                                 "kick",         "start_health", "start_armor",   "start_rockets",
                                 "start_slugs",  "start_cells"};

// A message: its type byte, then the parameters.
std::vector<uint8_t> encode(uint8_t type, const Parameters& p) {
  std::vector<uint8_t> msg(1 + p.size());
  msg[0] = type;
  p.write(msg.data() + 1);
  return msg;
}

// Team 0 is announced as red and team 1 as blue in endMatch. A player's team is recognised only by
// its colour matching one of these three-byte entries exactly.
const std::array<uint8_t, 3> kDefaultBody{255, 77, 77};
const std::array<uint8_t, 3> kDefaultEye{204, 204, 204};
const std::array<uint8_t, 3> kTeamColours[2] = {{230, 50, 50}, {50, 80, 230}};

// Text that is not a number reads as 0 through strtol, and an out-of-range number saturates at the
// long limits before any clamp.
long readInt(const Console& c, const char* name) {
  return std::strtol(c.variables.get(name).c_str(), nullptr, 10);
}
double readDouble(const Console& c, const char* name) {
  // Text such as "inf" or "nan" parses as a non-finite value, which is replaced by 0 so that no
  // rule becomes infinite.
  const double v = std::strtod(c.variables.get(name).c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}
// Saturates rather than wraps, so a setting of 40000 becomes 32767.
int16_t clampI16(long v) { return int16_t(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

void printLine(Console& console, const std::string& text) {
  auto out = console.get_stream();
  *out << text << std::endl;
}

// Keeps printable bytes only and cuts to `max` bytes.
std::string cleanText(const std::string& text, size_t max) {
  // Only ASCII control bytes are dropped, and they do not count toward max; bytes 128 to 255 are
  // kept. For example, "a\tbc" with max 2 gives "ab".
  std::string out;
  for (unsigned char ch : text) {
    if (ch < 32 || ch == 127) continue;
    if (out.size() >= max) break;
    out += char(ch);
  }
  return out;
}

// Splits on whitespace; blank text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// A message sent again until it is answered: first after the wait given at
// start, then at doubling gaps of at most kMapResendMaxMs.
struct Repeat {
  // Example with a first wait of 500 ms: the first repeat is due 500 ms after start, then the gaps
  // become 1000, 2000 and so on up to the cap. Each gap is counted from the call that found the
  // repeat due, not from the planned time.
  int64_t at = 0;
  int64_t gap = 0;
  void start(int64_t nowMs, int64_t firstMs) {
    gap = firstMs;
    at = nowMs + firstMs;
  }
  // Whether a repeat is due at nowMs; if so, the next one is scheduled.
  bool due(int64_t nowMs) {
    if (nowMs < at) return false;
    gap = std::min(2 * gap, GameServer::kMapResendMaxMs);
    at = nowMs + gap;
    return true;
  }
};

}  // namespace

std::string Endpoint::text() const {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
         std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255) + ":" +
         std::to_string(port);
}

// Reads up to three numbers in 0..1 and scales each to 0..255. Components that are missing keep
// the fallback's value, and parsing stops at the first text that is not a number. For example, "1
// 0.5" gives {255, 128, fallback[2]}. A non-finite component keeps its fallback value while
// parsing goes on.
std::array<uint8_t, 3> parseColour(const std::string& text, const std::array<uint8_t, 3>& fallback) {
  std::array<uint8_t, 3> out = fallback;
  const char* p = text.c_str();
  for (int k = 0; k < 3; ++k) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    p = end;
    if (std::isfinite(v)) out[k] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  }
  return out;
}

// Matches a name without regard to case, or the mode's single digit: "TDM" and "2" both give 2,
// while "02" gives nothing.
std::optional<int> parseMode(const std::string& text) {
  static const char* const kNames[] = {"ffa", "1v1", "tdm"};
  std::string lower;
  for (unsigned char ch : text) lower += char(std::tolower(ch));
  for (int m = 0; m < 3; ++m)
    if (lower == kNames[m] || lower == std::to_string(m)) return m;
  return std::nullopt;
}

// Strips control bytes, trims spaces at both ends, then cuts to 16 bytes. An empty or all-space
// name gives "", which callers replace or ignore.
std::string cleanName(const std::string& name) {
  std::string s = cleanText(name, 4096);
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(' ');
  s = s.substr(b, e - b + 1);
  if (s.size() > 16) s.resize(16);
  return s;
}

// Per-connection state of a human player. It is owned by clients_ at its slot and found by
// endpoint through byEndpoint_, and both entries are removed together in dropClient.
struct GameServer::Client {
  Endpoint ep;
  // Connection number from the datagram header; datagrams from the same address with another
  // number are ignored.
  uint32_t connection = 0;
  int slot = 0;
  std::string name;
  std::array<uint8_t, 3> body{}, eye{};
  int64_t lastHeard = 0;
  bool admin = false;
  // Set in handleInput once the client acknowledges a state sent to it. Until then sendToClient
  // limits unforced output to a multiple of the bytes received.
  bool verified = false;
  bool ready = false;  // set with "cmd ready"
  // Both counts include datagram headers; they feed the unverified limit and the client's meter.
  uint64_t bytesIn = 0, bytesOut = 0;
  // Inputs not yet applied, oldest sequence first, at most kMaxQueuedInputs long.
  std::deque<GameInput> inputs;
  bool anyInput = false;
  uint32_t lastSequence = 0;
  // Sequence of the last state the client acknowledged; 0 asks for a full state. sendStates looks
  // it up in the history as the delta base.
  uint32_t ack = 0;
  uint32_t firstSeq = 0;  // first state sequence number sent to it
  // Incremented for each message sent, fragmented or not, and handed to the fragmenter.
  uint32_t messageId = 0;
  // Malformed messages so far; this count never decreases, and going past kMaxBadMessages drops
  // the client.
  int bad = 0;
  // Token bucket shared by chat, name changes, votes and play or spectate requests, refilled in
  // allowNoise.
  double chatTokens = 4;
  int64_t chatLast = 0;
  // Admin login attempts before this time are ignored; a wrong password sets it one second ahead.
  int64_t adminRetry = 0;
  std::optional<uint32_t> appliedTime;  // the client's own stamp of the input in use
  // From the connect request to the first input: only S2C_INIT is sent,
  // again now and then.
  bool joining = true;
  Repeat initRepeat;
  uint16_t joinMapNumber = 0;  // the map number when the join began
  // After a map change, until the client's inputs show it loaded the new
  // map, the change is announced again now and then.
  bool mapPending = false;
  bool heardSinceConnect = false;  // any datagram after the connect request
  int fullRun = 0;  // full states in a row
  // Counts ticks passed over while full states are throttled in sendStates.
  int fullSkip = 0;
  Repeat mapRepeat;
  Meter meter;
};

// The first call only records the baseline. After that, once a window of kMeterMs has passed, the
// rates are taken over the whole elapsed span and a new window starts. For example, 30000 bytes in
// over 10 s gives an input rate of 3000 B/s.
void GameServer::Meter::roll(int64_t nowMs, uint64_t in, uint64_t out) {
  if (start < 0) {
    start = nowMs;
    in0 = in;
    out0 = out;
    return;
  }
  if (nowMs - start < kMeterMs) return;
  const double span = double(nowMs - start) / 1000.0;
  inRate = double(in - in0) / span;
  outRate = double(out - out0) / span;
  measured = true;
  start = nowMs;
  in0 = in;
  out0 = out;
}

// Before the first window completes, this returns the running average since the baseline, and zero
// when no time has passed yet.
std::pair<double, double> GameServer::Meter::rates(int64_t nowMs, uint64_t in, uint64_t out) const {
  if (measured) return {inRate, outRate};
  if (start < 0 || nowMs <= start) return {0.0, 0.0};
  const double span = double(nowMs - start) / 1000.0;
  return {double(in - in0) / span, double(out - out0) / span};
}

GameServer::GameServer(Console& console, SendFunction send, LogFunction log)
    : console_(console), send_(std::move(send)), log_(std::move(log)), gs_(std::make_unique<GameState>()) {
  // The state is zeroed because it is sent as raw bytes and used as a delta base. xorBuffer_ is
  // scratch space for compressXor, one state in size.
  std::memset(gs_.get(), 0, sizeof(GameState));
  xorBuffer_.resize(kStateSize);
  registerConsole();
  readRules();
}

GameServer::~GameServer() = default;

// ---- console -------------------------------------------------------------------

void GameServer::registerConsole() {
  // init leaves any variable already present in the console untouched, including its trigger, so
  // values set before construction win over these defaults.
  ConsoleStd::addCommands(console_);
  ConsoleStd::addCmdExec(console_);
  Parameters& v = console_.variables;
  // Wraps an optional inner trigger, such as a range check, and then marks the rules dirty, so
  // runTick calls readRules before its next step. Triggers are owned by triggers_, which keeps the
  // raw pointers given to Parameters valid for the server's lifetime.
  auto dirty = [this](Parameters::Trigger* inner) {
    auto t = std::make_unique<LambdaTrigger>(
        [this, inner](const std::string& k, const std::string& o, std::string& val) {
          if (inner) (*inner)(k, o, val);
          rulesDirty_ = true;
        });
    Parameters::Trigger* raw = t.get();
    triggers_.push_back(std::move(t));
    return raw;
  };
  auto range = [this](int lo, int hi) {
    auto t = std::make_unique<ParamRange<int>>(lo, hi);
    Parameters::Trigger* raw = t.get();
    triggers_.push_back(std::move(t));
    return raw;
  };
  auto init = [&](const char* name, const std::string& value, Parameters::Trigger* t = nullptr) {
    if (v.find(name) == v.end()) v.init(name, value, t);
  };

  init("sv_name", "zk server");
  init("sv_password", "");
  init("sv_admin_password", "");
  init("sv_maxplayers", "8", range(1, 8));
  // Only variables read by readRules are wrapped with dirty; the others are read again each time
  // they are used.
  init("sv_tickrate", "50", dirty(range(1, 1000)));
  init("sv_mode", "0", dirty(range(0, 2)));
  init("sv_timelimit", "10", range(0, 100000));
  init("sv_fraglimit", "20", range(0, 100000));
  init("sv_maplist", "");
  init("sv_warmup", "60", range(0, 100000));
  // Bot aim noise: the most a bot's aim misses by along each axis, in world
  // units (0 aims perfectly).
  init("bot_inacc", "40", range(0, 100000));
  init("sv_ratelimit", "8", range(1, 100000));
  // Rules of the game state.
  const std::pair<const char*, const char*> rules[] = {
      {"sv_friction", "6"},         {"sv_accel", "3200"},          {"sv_air_accel", "400"},
      {"sv_weak_divisor", "2"},     {"sv_self_splash_divisor", "2"}, {"sv_armour_absorb", "0.66"},
      {"sv_jump_speed", "270"},     {"sv_max_speed", "320"},        {"sv_gravity", "800"},
      {"sv_fly", "0"},              {"sv_player_radius", "16"},     {"sv_rail_damage", "80"},
      {"sv_knockback", "3"},        {"sv_rocket_speed", "900"},     {"sv_splash_radius", "120"},
      {"sv_splash_damage", "100"},  {"sv_start_health", "100"},     {"sv_start_slugs", "5"},
      {"sv_start_rockets", "5"},    {"sv_start_cells", "50"},       {"sv_start_armor", "0"},
      {"sv_pickup_radius", "24"},   {"sv_shaft_damage", "7"},       {"sv_shaft_period", "50"},
      {"sv_rocket_period", "800"},  {"sv_rail_period", "1500"},     {"sv_rail_trail_time", "1000"},
      {"sv_shaft_range", "768"},    {"sv_health_regen", "0"},       {"sv_armour_regen", "0"},
      {"sv_body_radius", "4"},      {"sv_body_radius_flagged", "8"}, {"sv_disabled_items", "0"},
      {"sv_disabled_weapons", "0"}, {"sv_quad", "1"},               {"sv_self_splash_damage", "1"},
  };
  // The rule variables have no range trigger; readRules clamps them when it reads them.
  for (const auto& [name, value] : rules) init(name, value, dirty(nullptr));

  console_.add_command("status", {"Usage: status", "Map, mode and the connected players."},
                       [this](Console& c, const std::vector<std::string>&, bool pressed) {
                         if (!pressed) return;
                         printLine(c, "map: " + mapName_ + "  mode: " +
                                          gl::game_mode_name(int16_t(readInt(c, "sv_mode"))) +
                                          (gs_->match_phase ? "  (match)" : "  (warm-up)"));
                         // Lists every occupied slot, players and spectators alike; a slot without
                         // a client is shown as a bot.
                         for (int i = 0; i < gl::kMaxPlayers; ++i) {
                           const EntityType t = gs_->ents[i].type;
                           if (t == EntityType::none) continue;
                           std::ostringstream line;
                           line << i << " " << playerName(i) << "  ping " << gs_->players[i].ping;
                           if (t == EntityType::player) line << "  frags " << gs_->ents[i].player.frags;
                           else line << "  spectating";
                           if (clients_[i]) line << "  " << clients_[i]->ep.text();
                           else line << "  bot";
                           printLine(c, line.str());
                         }
                       });
  console_.add_command("kick", {"Usage: kick [id|name]", "Drop a player from the server."},
                       [this](Console& c, const std::vector<std::string>& a, bool pressed) {
                         if (!pressed) return;
                         if (a.size() < 2) {
                           printLine(c, "Usage: kick [id|name]");
                           return;
                         }
                         // findPlayer accepts a slot number or an exact name.
                         const auto slot = findPlayer(a[1]);
                         if (!slot) {
                           printLine(c, "No such player: " + a[1]);
                           return;
                         }
                         kickSlot(*slot, "Kicked by the server");
                       });
  console_.add_command("map", {"Usage: map [name]", "Change the map."},
                       [this](Console& c, const std::vector<std::string>& a, bool pressed) {
                         if (!pressed) return;
                         if (a.size() < 2) {
                           printLine(c, "map: " + mapName_);
                           return;
                         }
                         const std::string err = changeMap(a[1]);
                         if (!err.empty()) printLine(c, err);
                       });
  console_.add_command("bots", {"Usage: bots [n]", "Set the number of bots."},
                       [this](Console& c, const std::vector<std::string>& a, bool pressed) {
                         if (!pressed) return;
                         long n = 0;
                         // A missing or out-of-range argument just prints the current count.
                         if (a.size() < 2 || !parseNumber(a[1], 0, 8, n)) {
                           printLine(c, "bots: " + std::to_string(botCount()));
                           return;
                         }
                         setBotCount(int(n));
                       });
  console_.add_command("say", {"Usage: say [text]", "Message every player."},
                       [this](Console&, const std::vector<std::string>& a, bool pressed) {
                         if (!pressed || a.size() < 2) return;
                         broadcast("chat", "server: " + cleanText(ConsoleStd::join(a.begin() + 1, a.end()), kMaxChat));
                       });
  console_.add_command("forceready", {"Usage: forceready", "Start the match now."},
                       [this](Console&, const std::vector<std::string>&, bool pressed) {
                         // checkRules starts the match at its next warm-up check, provided enough
                         // players are in.
                         if (pressed) forced_ = true;
                       });
  console_.add_command("readyall", {"Usage: readyall", "Start the match now."},
                       [this](Console&, const std::vector<std::string>&, bool pressed) {
                         if (pressed) forced_ = true;
                       });
  console_.add_command("maprestart", {"Usage: maprestart", "Restart the current map."},
                       [this](Console& c, const std::vector<std::string>&, bool pressed) {
                         if (!pressed) return;
                         if (!world_) {
                           printLine(c, "No map is loaded.");
                           return;
                         }
                         // Restarts from a copy of the loaded world, so no file is read; the copy
                         // is needed because startMap moves its argument into world_.
                         startMap(World(*world_), mapName_);
                       });
  console_.add_command("addbot", {"Usage: addbot", "Add one bot."},
                       [this](Console& c, const std::vector<std::string>&, bool pressed) {
                         if (!pressed) return;
                         const int before = botCount();
                         setBotCount(before + 1);
                         // setBotCount may add nothing (server full, tournament already at two
                         // players, no map), so the count is compared to report that.
                         if (botCount() == before) printLine(c, "No room for another bot.");
                       });
  console_.add_command("rembot", {"Usage: rembot", "Remove one bot."},
                       [this](Console& c, const std::vector<std::string>&, bool pressed) {
                         if (!pressed) return;
                         if (botCount() == 0) {
                           printLine(c, "There are no bots.");
                           return;
                         }
                         setBotCount(botCount() - 1);
                       });
  console_.add_command("bandwidth",
                       {"Usage: bandwidth", "Bytes per second sent and received, in total and per client."},
                       [this](Console& c, const std::vector<std::string>&, bool pressed) {
                         if (pressed) printBandwidth(c);
                       });
  console_.add_command("quit", {"Usage: quit", "Stop the server."},
                       [this](Console&, const std::vector<std::string>&, bool pressed) {
                         if (pressed) quit_ = true;
                       });
}

void GameServer::printBandwidth(Console& c) {
  auto rate = [](double v) { return std::to_string(std::llround(v)) + " B/s"; };
  // Totals and per-client figures come from separate meters rolled in update.
  const auto [in, out] = meter_.rates(now_, stats_.bytesReceived, stats_.bytesSent);
  printLine(c, "total: sent " + rate(out) + ", received " + rate(in));
  for (const auto& cp : clients_) {
    if (!cp) continue;
    const auto [cin, cout] = cp->meter.rates(now_, cp->bytesIn, cp->bytesOut);
    printLine(c, std::to_string(cp->slot) + " " + cp->name + ": sent " + rate(cout) + ", received " + rate(cin));
  }
}

std::vector<std::string> GameServer::runCommand(const std::string& line) {
  // Each console line printed during the command is tagged with a fresh class number. The lines
  // are then gathered from index 0 while they carry that class, and the list is reversed.
  const uint32_t cls = ++lineClass_;
  console_.set_line_class(cls);
  console_.execute(line, true);
  console_.set_line_class(0);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < console_.line_count() && console_.get_line_class(i) == cls; ++i)
    out.push_back(console_.get_line(i));
  std::reverse(out.begin(), out.end());
  return out;
}

// Every value is clamped to 16 bits. Radii, speeds, periods and spawn health are held at least 1,
// since later code divides by or depends on them being positive.
void GameServer::readRules() {
  rulesDirty_ = false;
  const Console& c = console_;
  gl::Rules& r = gs_->rules;
  r.friction = float(readDouble(c, "sv_friction"));
  r.accel = float(readDouble(c, "sv_accel"));
  r.air_accel = float(readDouble(c, "sv_air_accel"));
  r.weak_divisor = float(readDouble(c, "sv_weak_divisor"));
  r.self_splash_divisor = float(readDouble(c, "sv_self_splash_divisor"));
  r.armour_absorb = float(readDouble(c, "sv_armour_absorb"));
  r.jump_speed = clampI16(readInt(c, "sv_jump_speed"));
  r.max_speed = clampI16(readInt(c, "sv_max_speed"));
  r.gravity = clampI16(readInt(c, "sv_gravity"));
  r.fly = uint16_t(readInt(c, "sv_fly") != 0);
  r.player_radius = std::max<int16_t>(1, clampI16(readInt(c, "sv_player_radius")));
  r.rail_damage = clampI16(readInt(c, "sv_rail_damage"));
  r.knockback = clampI16(readInt(c, "sv_knockback"));
  r.rocket_speed = std::max<int16_t>(1, clampI16(readInt(c, "sv_rocket_speed")));
  r.splash_radius = std::max<int16_t>(1, clampI16(readInt(c, "sv_splash_radius")));
  r.splash_damage = clampI16(readInt(c, "sv_splash_damage"));
  r.spawn_health = std::max<int16_t>(1, clampI16(readInt(c, "sv_start_health")));
  r.spawn_slugs = clampI16(readInt(c, "sv_start_slugs"));
  r.spawn_rockets = clampI16(readInt(c, "sv_start_rockets"));
  r.spawn_cells = clampI16(readInt(c, "sv_start_cells"));
  r.spawn_armour = clampI16(readInt(c, "sv_start_armor"));
  r.pickup_radius = clampI16(readInt(c, "sv_pickup_radius"));
  r.shaft_damage = clampI16(readInt(c, "sv_shaft_damage"));
  r.shaft_period = std::max<int16_t>(1, clampI16(readInt(c, "sv_shaft_period")));
  r.rocket_period = std::max<int16_t>(1, clampI16(readInt(c, "sv_rocket_period")));
  r.rail_period = std::max<int16_t>(1, clampI16(readInt(c, "sv_rail_period")));
  r.rail_trail_time = clampI16(readInt(c, "sv_rail_trail_time"));
  r.shaft_range = clampI16(readInt(c, "sv_shaft_range"));
  r.health_regen = clampI16(readInt(c, "sv_health_regen"));
  r.armour_regen = clampI16(readInt(c, "sv_armour_regen"));
  r.body_radius = clampI16(readInt(c, "sv_body_radius"));
  r.body_radius_flagged = clampI16(readInt(c, "sv_body_radius_flagged"));
  // Only the low five bits of the item mask and the low three bits of the weapon mask are kept.
  r.disabled_items = uint8_t(readInt(c, "sv_disabled_items") & 0x1f);
  r.disabled_weapons = uint8_t(readInt(c, "sv_disabled_weapons") & 0x07);
  r.quad_enabled = uint16_t(readInt(c, "sv_quad") != 0);
  r.self_splash_damage = uint16_t(readInt(c, "sv_self_splash_damage") != 0);
  // Team play is derived from the mode, not set separately.
  r.team_play = uint16_t(readInt(c, "sv_mode") == 2);
  // The tick length must divide a second: the nearest such length at or
  // above 1000 / rate.
  const long rate = std::clamp<long>(readInt(c, "sv_tickrate"), 1, 1000);
  // Example: a rate of 60 gives 1000 / 60 = 16 ms. 16, 17, 18 and 19 do not divide 1000, so the
  // tick becomes 20 ms and tick_rate 50. A rate of 3 ends at 500 ms, or 2 ticks a second.
  int ms = int(std::max<long>(1, 1000 / rate));
  while (1000 % ms != 0) ++ms;
  tickMs_ = ms;
  r.tick_rate = int16_t(1000 / ms);
}

// ---- maps ------------------------------------------------------------------------

std::string GameServer::changeMap(const std::string& name) {
  // Returns "" on success or the loader's error; on failure the current map keeps running.
  WorldLoadResult r = loadWorld(name);
  if (!r.world) return r.error;
  startMap(std::move(*r.world), name);
  return std::string();
}

void GameServer::startMap(World world, const std::string& name) {
  world_ = std::move(world);
  mapName_ = name;
  // Rules are re-read first, so the new map starts under the current settings.
  readRules();

  // Players keep their slots, names and colours; everything else starts anew.
  for (int i = 0; i < gl::kMaxPlayers; ++i) {
    // Each player entity is destroyed and its info (name, colours, ping) put back, since
    // destroying it may clear the info.
    if (gs_->ents[i].type != EntityType::player) continue;
    const gl::PlayerInfo info = gs_->players[i];
    gl::destroy_player(*gs_, i);
    gs_->players[i] = info;
  }
  // Every new map begins in warm-up.
  gs_->match_phase = 0;
  gl::start_map(*gs_, *world_);
  for (int i = 0; i < gl::kMaxPlayers; ++i) {
    // A client's slot gets a player only if it is empty at this point, so spectators stay
    // spectators; every bot slot gets a player.
    const bool wants = (clients_[i] && gs_->ents[i].type == EntityType::none) ||
                       std::any_of(bots_.begin(), bots_.end(), [i](const Bot& b) { return b.slot == i; });
    if (wants) makePlayer(i);
  }
  fitTournament();
  if (readInt(console_, "sv_mode") == 2)
    for (int i = 0; i < gl::kMaxPlayers; ++i)
      if (gs_->ents[i].type != EntityType::none) assignTeamColour(i);
  for (Bot& b : bots_) b.memory = {0, 0};
  // With the history empty, no client's acknowledgement can match, so the next state sent to each
  // is full.
  history_.clear();
  vote_.reset();
  forced_ = false;
  warmupStart_ = -1;  // counted from the next tick
  mapNumber_ = nextWorldNumber(mapNumber_);
  // A joining client learns of the new map from its repeated S2C_INIT, or at
  // its first input.
  for (auto& c : clients_)
    if (c && !c->joining) announceMap(*c);
  log_("map " + mapName_);
}

// Shared by S2C_INIT and S2C_MAPCHANGE, so both tell the client the map name and its number.
Parameters GameServer::mapParams() const {
  Parameters p;
  p.set("g_map", mapName_);
  p.set(kWorldNumberKey, mapNumber_);
  return p;
}

void GameServer::sendInit(Client& c) {
  Parameters init = mapParams();
  init.set("localid", c.slot);
  // Forced, so the limit on unverified clients never holds back the reply to a connect.
  sendParams(c, S2C_INIT, init, true);
}

void GameServer::sendMapChange(Client& c) { sendParams(c, S2C_MAPCHANGE, mapParams(), true); }

void GameServer::announceMap(Client& c) {
  sendMapChange(c);
  // While mapPending is set, sendStates skips the client and update resends the change;
  // handleInput clears it.
  c.mapPending = true;
  c.mapRepeat.start(now_, kMapResendMs);
}

void GameServer::rotateMap() {
  const std::vector<std::string> list = words(console_.variables.get("sv_maplist"));
  std::string next = mapName_;
  if (!list.empty()) {
    auto it = std::find(list.begin(), list.end(), mapName_);
    // Picks the entry after the current map, wrapping at the end; a current map not in the list
    // gives the first entry. Example: with "a b c" after c comes a. An empty list reloads the
    // current map.
    next = (it == list.end() || it + 1 == list.end()) ? list.front() : *(it + 1);
  }
  std::string err = changeMap(next);
  if (!err.empty()) {
    log_(err);
    err = changeMap(mapName_);
    if (!err.empty()) {
      log_(err);
      // The file is gone (or never was one): restart the world in memory,
      // else the finished match would end again on every tick.
      startMap(World(*world_), mapName_);
    }
  }
}

// ---- players -----------------------------------------------------------------------

std::optional<int> GameServer::freeSlot() const {
  // Lowest slot with no client, no entity and no bot.
  for (int i = 0; i < gl::kMaxPlayers; ++i)
    if (!clients_[i] && gs_->ents[i].type == EntityType::none &&
        std::none_of(bots_.begin(), bots_.end(), [i](const Bot& b) { return b.slot == i; }))
      return i;
  return std::nullopt;
}

void GameServer::setupInfo(int slot, const std::string& name, const std::array<uint8_t, 3>& body,
                           const std::array<uint8_t, 3>& eye) {
  gl::PlayerInfo& info = gs_->players[slot];
  // The whole info is cleared first, so the ping and server flag start at zero.
  std::memset(&info, 0, sizeof info);
  info.set_name(name);
  std::memcpy(info.colour, body.data(), 3);
  std::memcpy(info.marker_colour, eye.data(), 3);
}

void GameServer::assignTeamColour(int slot) {
  int count[2] = {0, 0};
  for (int i = 0; i < gl::kMaxPlayers; ++i) {
    if (i == slot || gs_->ents[i].type == EntityType::none) continue;
    for (int t = 0; t < 2; ++t)
      if (std::memcmp(gs_->players[i].colour, kTeamColours[t].data(), 3) == 0) ++count[t];
  }
  // Counts the other occupied slots by colour; team 1 is chosen only when it has strictly fewer.
  // Example: 2 red and 1 blue goes to blue, while 1 and 1 goes to red. Players whose colour
  // matches neither team are not counted.
  const int team = count[1] < count[0] ? 1 : 0;
  std::memcpy(gs_->players[slot].colour, kTeamColours[team].data(), 3);
}

void GameServer::makePlayer(int slot) {
  if (!world_) return;
  // The info is saved because create_player may overwrite it, and is put back afterwards.
  const gl::PlayerInfo info = gs_->players[slot];
  // A spectator entity is first marked empty so that create_player can take the slot; an existing
  // player is left as it is.
  if (gs_->ents[slot].type != EntityType::none && gs_->ents[slot].type != EntityType::player)
    gs_->ents[slot].type = EntityType::none;
  if (gs_->ents[slot].type == EntityType::player) return;
  gs_->ents[slot].player.dead = 0;
  gl::create_player(*gs_, *world_, slot, &events_);
  gs_->players[slot] = info;
  if (gs_->rules.team_play) assignTeamColour(slot);
}

void GameServer::makeSpectator(int slot) {
  const gl::PlayerInfo info = gs_->players[slot];
  if (gs_->ents[slot].type == EntityType::player) gl::destroy_player(*gs_, slot);
  // The entity is zeroed so no player fields remain in the state; only the info is kept.
  std::memset(&gs_->ents[slot], 0, sizeof(gl::Entity));
  gs_->ents[slot].type = EntityType::spectator;
  gs_->players[slot] = info;
}

void GameServer::fitTournament() {
  if (readInt(console_, "sv_mode") != 1) return;
  std::vector<int> order;
  // Humans come first, then bots, each in slot order, and the first two keep playing. Example:
  // humans in slots 3 and 5 and a bot in slot 1 give the order 3, 5, 1, so the bot is removed.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < gl::kMaxPlayers; ++i)
      if (gs_->ents[i].type == EntityType::player && (clients_[i] != nullptr) == (pass == 0)) order.push_back(i);
  for (size_t k = 2; k < order.size(); ++k) {
    const int slot = order[k];
    if (Client* c = clientAtSlot(slot)) {
      makeSpectator(slot);
      if (std::find(queue_.begin(), queue_.end(), slot) == queue_.end()) queue_.push_back(slot);
      // Queue position counted from 1.
      const auto pos = std::find(queue_.begin(), queue_.end(), slot) - queue_.begin() + 1;
      sendText(*c, "msg", "You are number " + std::to_string(pos) + " in the queue.");
    } else {
      kickSlot(slot, "");
    }
  }
}

int GameServer::humanCount() const {
  // Counts every connected client, joining and spectating ones included.
  return int(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c != nullptr; }));
}
int GameServer::botCount() const { return int(bots_.size()); }

int GameServer::playingCount() const {
  int n = 0;
  for (int i = 0; i < gl::kMaxPlayers; ++i) n += gs_->ents[i].type == EntityType::player;
  return n;
}

int GameServer::minPlayers() const { return readInt(console_, "sv_mode") == 1 ? 2 : 1; }

std::string GameServer::playerName(int slot) const {
  return std::string(gs_->players[slot].name_view());
}

GameServer::Client* GameServer::clientAtSlot(int slot) {
  return slot >= 0 && slot < gl::kMaxPlayers ? clients_[slot].get() : nullptr;
}

std::optional<int> GameServer::findPlayer(const std::string& who) const {
  long n = 0;
  // A number 0..7 is taken as a slot when that slot is occupied, so a player named "3" is found by
  // name only while slot 3 is empty. Names must match exactly, and the lowest slot wins.
  if (parseNumber(who, 0, 7, n) && gs_->ents[n].type != EntityType::none) return int(n);
  for (int i = 0; i < gl::kMaxPlayers; ++i)
    if (gs_->ents[i].type != EntityType::none && playerName(i) == who) return i;
  return std::nullopt;
}

void GameServer::kickSlot(int slot, const std::string& reason) {
  // A human is dropped and told the reason; a bot is destroyed and announced; an empty slot does
  // nothing.
  if (Client* c = clientAtSlot(slot)) {
    dropClient(*c, reason, true);
    return;
  }
  auto it = std::find_if(bots_.begin(), bots_.end(), [slot](const Bot& b) { return b.slot == slot; });
  if (it != bots_.end()) {
    const std::string name = playerName(slot);
    gl::destroy_player(*gs_, slot);
    bots_.erase(it);
    broadcast("msg", name + " was removed.");
  }
}

void GameServer::setBotCount(int n) {
  n = std::clamp(n, 0, gl::kMaxPlayers);
  while (int(bots_.size()) > n) kickSlot(bots_.back().slot, "");
  const long maxPlayers = readInt(console_, "sv_maxplayers");
  // Bots are added while below n, while humans plus bots stay under sv_maxplayers, and in
  // tournament mode only while fewer than two are playing.
  while (int(bots_.size()) < n && humanCount() + botCount() < maxPlayers &&
         (readInt(console_, "sv_mode") != 1 || playingCount() < 2)) {
    const auto slot = freeSlot();
    if (!slot || !world_) break;
    Bot b;
    b.slot = *slot;
    bots_.push_back(b);
    // The bot's body colour depends on its slot: slot 3 gets a red component of 60 + 75 = 135.
    setupInfo(*slot, "bot" + std::to_string(*slot), {uint8_t(60 + 25 * *slot), 200, 90}, kDefaultEye);
    makePlayer(*slot);
    broadcast("msg", playerName(*slot) + " joined the game.");
  }
}

void GameServer::dropClient(Client& c, const std::string& reason, bool tell) {
  const int slot = c.slot;
  if (tell) {
    Parameters p;
    p.set("msg", reason);
    // The drop goes out first, because the Client is destroyed further down.
    sendParams(c, S2C_DROP, p, true);
  }
  // The name is copied because c no longer exists after clients_[slot].reset(). The broadcast
  // comes after that reset, so the dropped client does not receive it.
  const std::string name = c.name;
  log_("drop " + std::to_string(slot) + " " + c.ep.text() + " " + name + ": " + reason);
  byEndpoint_.erase(c.ep.key());
  queue_.erase(std::remove(queue_.begin(), queue_.end(), slot), queue_.end());
  if (vote_) vote_->yes.erase(std::remove(vote_->yes.begin(), vote_->yes.end(), slot), vote_->yes.end());
  if (gs_->ents[slot].type != EntityType::none) gl::destroy_player(*gs_, slot);
  clients_[slot].reset();
  broadcast("msg", name + (reason == "bye" ? " left the game." : " was dropped (" + reason + ")."));
}

// ---- datagrams -------------------------------------------------------------------------

bool GameServer::allowRequest(uint32_t ip, int64_t nowMs) {
  // Per-address token bucket: sv_ratelimit tokens a second, holding up to twice that, and a new
  // address starts full. Example: at rate 8 an empty bucket holds 4 tokens 500 ms later.
  const double rate = double(std::max<long>(1, readInt(console_, "sv_ratelimit")));
  const double burst = rate * 2;
  if (buckets_.size() > 4096) {
    // Forget the sources that have been quiet long enough to be full again.
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = (nowMs - it->second.last) * rate / 1000.0 >= burst ? buckets_.erase(it) : std::next(it);
    if (buckets_.size() > 4096) buckets_.clear();
  }
  auto [it, fresh] = buckets_.try_emplace(ip);
  Bucket& b = it->second;
  if (fresh) b = {burst, nowMs};
  b.tokens = std::min(burst, b.tokens + double(nowMs - b.last) * rate / 1000.0);
  b.last = nowMs;
  if (b.tokens < 1.0) {
    ++stats_.rateLimited;
    return false;
  }
  b.tokens -= 1.0;
  return true;
}

void GameServer::handleDatagram(const Endpoint& from, std::span<const uint8_t> datagram, int64_t nowMs) {
  now_ = nowMs;
  // Every datagram is counted, malformed ones included.
  ++stats_.datagramsIn;
  stats_.bytesReceived += datagram.size();
  const auto h = readHeader(datagram);
  if (!h) return;
  const auto msg = datagram.subspan(kHeaderSize);
  auto it = byEndpoint_.find(from.key());
  if (it != byEndpoint_.end()) {
    Client& c = *clients_[it->second];
    // Another connection number from the same address is not this client.
    if (h->connection != c.connection) return;
    c.lastHeard = nowMs;
    c.heardSinceConnect = true;
    c.bytesIn += datagram.size();
    // Clients may not send fragmented messages.
    if (h->fragment) {
      badMessage(c);
      return;
    }
    handleClientMessage(c, msg, nowMs);
    return;
  }
  // Unknown senders get no fragment handling and no reply to empty messages.
  if (h->fragment || msg.empty()) return;
  // Inputs from a client the server does not know (its drop was lost, or
  // the server restarted) are answered with a drop, no larger than they are.
  const bool strayInput = msg[0] == C2S_INPUT && msg.size() == 1 + sizeof(GameInput);
  // Other messages are dropped before the rate limit, so they spend no tokens.
  if (msg[0] != SERVER_INFO && msg[0] != C2S_CONNECT && !strayInput) return;
  if (!allowRequest(from.ip, nowMs)) return;
  if (msg[0] == SERVER_INFO) {
    handleInfo(from, h->connection);
  } else if (msg[0] == C2S_CONNECT) {
    handleConnect(from, h->connection, msg.subspan(1), nowMs);
  } else {
    Parameters p;
    p.set("msg", "Not known");  // short: the answer must not outgrow the input
    sendRaw(from, h->connection, encode(S2C_DROP, p));
  }
}

// Sends a single datagram with no fragmenting and no per-client accounting, for senders that have
// no Client.
void GameServer::sendRaw(const Endpoint& to, uint32_t connection, std::span<const uint8_t> message) {
  const auto d = zk::protocol::datagram(connection, message);
  stats_.bytesSent += d.size();
  send_(to, d);
}

void GameServer::handleInfo(const Endpoint& from, uint32_t connection) {
  Parameters p;
  // Name and map are cut to 32 bytes; the player count includes bots.
  p.set("name", cleanText(console_.variables.get("sv_name"), 32));
  p.set("map", cleanText(mapName_, 32));
  p.set("players", humanCount() + botCount());
  p.set("maxplayers", readInt(console_, "sv_maxplayers"));
  p.set("version", kProtocolVersion);
  sendRaw(from, connection, encode(SERVER_INFO_REPLY, p));
}

void GameServer::handleConnect(const Endpoint& from, uint32_t connection, std::span<const uint8_t> body,
                               int64_t nowMs) {
  auto refuse = [&](const std::string& why) {
    Parameters p;
    p.set("msg", why);
    sendRaw(from, connection, encode(S2C_DROP, p));
  };
  Parameters p;
  // Checks run in this order: size and decoding, version, map, password, then a free slot. Each
  // failure sends a drop that carries its reason.
  try {
    if (body.size() > kMaxClientMessage) throw Parameters::Exception("too long");
    p.read(body.data(), body.size());
  } catch (const Parameters::Exception&) {
    refuse("Malformed connect request");
    return;
  }
  if (p.get("version") != std::to_string(kProtocolVersion)) {
    refuse("Wrong protocol version (server speaks " + std::to_string(kProtocolVersion) + ")");
    return;
  }
  if (!world_) {
    refuse("Server has no map");
    return;
  }
  const std::string& password = console_.variables.get("sv_password");
  if (!password.empty() && p.get("password") != password) {
    refuse("Wrong password");
    return;
  }
  std::optional<int> slot;
  // A slot is sought only while humans plus bots are under sv_maxplayers. When there is none but a
  // bot exists, the newest bot gives up its slot.
  if (humanCount() + botCount() < readInt(console_, "sv_maxplayers")) slot = freeSlot();
  if (!slot && !bots_.empty()) {
    // A human takes the place of a bot.
    const int b = bots_.back().slot;
    kickSlot(b, "");
    slot = b;
  }
  if (!slot) {
    refuse("Server is full");
    return;
  }
  auto c = std::make_unique<Client>();
  c->ep = from;
  c->connection = connection;
  c->slot = *slot;
  c->name = cleanName(p.get("name"));
  if (c->name.empty()) c->name = "player";
  c->body = parseColour(p.get("cl_color_body"), kDefaultBody);
  c->eye = parseColour(p.get("cl_color_eye"), kDefaultEye);
  c->lastHeard = nowMs;
  // The connect datagram itself counts as received, so the unverified allowance starts from it.
  c->bytesIn = body.size() + 1 + kHeaderSize;
  c->meter.start = nowMs;
  Client& ref = *c;
  clients_[*slot] = std::move(c);
  byEndpoint_[from.key()] = *slot;
  setupInfo(*slot, ref.name, ref.body, ref.eye);
  // In tournament mode with two already playing, the newcomer waits as a spectator in the queue.
  if (readInt(console_, "sv_mode") == 1 && playingCount() >= 2) {
    makeSpectator(*slot);
    queue_.push_back(*slot);
  } else {
    makePlayer(*slot);
  }
  // Recorded so that finishJoin can tell whether the map changed during the join.
  ref.joinMapNumber = mapNumber_;
  ref.initRepeat.start(nowMs, kInitResendMs);
  sendInit(ref);
  log_("connect " + std::to_string(*slot) + " " + from.text() + " " + ref.name);
  broadcast("msg", ref.name + " connected.");
}

void GameServer::finishJoin(Client& c, uint16_t reportedMap) {
  c.joining = false;
  // The "connected" broadcast from handleConnect was held back from this client, since a joining
  // client receives only S2C_INIT and S2C_DROP, so it is sent to the client again here.
  sendText(c, "msg", c.name + " connected.");
  // The map changed after the reply the client took: a client that reports
  // its map is told when that is not the current one; one that reports none
  // whenever the map changed during the join.
  if (reportedMap != 0 ? reportedMap != mapNumber_ : c.joinMapNumber != mapNumber_) announceMap(c);
}

void GameServer::badMessage(Client& c) {
  ++stats_.badMessages;
  if (++c.bad > kMaxBadMessages) dropClient(c, "Too many malformed messages", true);
}

void GameServer::handleClientMessage(Client& c, std::span<const uint8_t> msg, int64_t nowMs) {
  // An empty message counts as malformed.
  if (msg.empty()) {
    badMessage(c);
    return;
  }
  const uint8_t type = msg[0];
  const auto body = msg.subspan(1);
  // Inputs are fixed-size raw structs and skip parameter decoding.
  if (type == C2S_INPUT) {
    handleInput(c, body);
    return;
  }
  if (type == SERVER_INFO) {
    // Info and repeated connect requests from known clients still pass the per-address rate limit.
    if (allowRequest(c.ep.ip, nowMs)) handleInfo(c.ep, c.connection);
    return;
  }
  if (type == C2S_CONNECT) {
    // The request again (a duplicate): the same answer.
    if (!allowRequest(c.ep.ip, nowMs)) return;
    sendInit(c);
    return;
  }
  // Unknown types are rejected before any time is spent decoding them.
  switch (type) {
    case C2S_DISCONNECT: case C2S_SETTING: case C2S_ADMIN: case C2S_RC: case C2S_SPEC:
    case C2S_PLAY: case C2S_VOTE: case C2S_SAY: case C2S_CMD:
      break;
    default:
      badMessage(c);
      return;
  }
  // The client's own messages are a few short entries; a large one only
  // costs decoding time.
  if (body.size() > kMaxClientMessage) {
    badMessage(c);
    return;
  }
  Parameters p;
  try {
    p.read(body.data(), body.size());
  } catch (const Parameters::Exception&) {
    badMessage(c);
    return;
  }
  switch (type) {
    case C2S_DISCONNECT: dropClient(c, "bye", false); break;
    case C2S_SETTING: handleSetting(c, p); break;
    case C2S_ADMIN: handleAdmin(c, p); break;
    case C2S_RC: handleRc(c, p); break;
    case C2S_SPEC: handleSpec(c); break;
    case C2S_PLAY: handlePlay(c); break;
    case C2S_VOTE: handleVote(c, p, nowMs); break;
    case C2S_SAY: handleSay(c, p, nowMs); break;
    case C2S_CMD: handleCmd(c, p); break;
    default: break;
  }
}

void GameServer::handleInput(Client& c, std::span<const uint8_t> body) {
  if (body.size() != sizeof(GameInput)) {
    badMessage(c);
    return;
  }
  GameInput in;
  std::memcpy(&in, body.data(), sizeof in);
  // Duplicates and inputs overtaken by newer ones are dropped.
  if (c.anyInput && int32_t(in.sequence - c.lastSequence) <= 0) return;
  c.anyInput = true;
  c.lastSequence = in.sequence;
  c.ack = in.ack;
  // Until a client has loaded the new map it gets no state of it. One that
  // reports map numbers has loaded it when it reports the new number: an
  // input reporting an earlier one may have been sent before the change
  // arrived, whatever it acknowledges. One that reports none has loaded it
  // when it asks for a full state (0).
  const uint16_t reportedMap = reportedWorld(in);
  if (c.mapPending && (reportedMap != 0 ? reportedMap == mapNumber_ : in.ack == 0)) c.mapPending = false;
  if (c.joining) finishJoin(c, reportedMap);
  // Verified only once the acknowledged sequence lies between the first state sent to this client
  // and the newest one, so a client cannot claim a state it was never sent.
  if (!c.verified && in.ack != 0 && c.firstSeq != 0 && int32_t(in.ack - c.firstSeq) >= 0 &&
      int32_t(seq_ - in.ack) >= 0)
    c.verified = true;
  // Inputs stamped more than kMaxInputLeadMs ahead of game time are dropped, after their
  // acknowledgement has already been recorded.
  if (int64_t(int32_t(in.time - gs_->game_time)) > kMaxInputLeadMs) return;
  in.pitch = std::clamp<int16_t>(in.pitch, -16384, 16383);
  // Only the kill and ready flag bits are kept from the client.
  in.flags &= gl::input_kill | gl::input_ready;
  // Padding is zeroed because the input is copied into the game state, which is compressed and
  // delta-coded as raw bytes.
  in.pad0[0] = in.pad0[1] = in.pad1[0] = in.pad1[1] = 0;
  c.inputs.push_back(in);
  while (c.inputs.size() > kMaxQueuedInputs) c.inputs.pop_front();
}

void GameServer::handleSetting(Client& c, const Parameters& p) {
  // A setting message must hold exactly one entry; unknown keys are ignored.
  if (p.begin() == p.end() || std::next(p.begin()) != p.end()) {
    badMessage(c);
    return;
  }
  const std::string& key = p.begin()->first;
  const std::string& value = p.begin()->second.value;
  gl::PlayerInfo& info = gs_->players[c.slot];
  if (key == "name") {
    const std::string name = cleanName(value);
    // Only name changes cost a token; colour changes do not.
    if (name.empty() || name == c.name || !allowNoise(c)) return;
    broadcast("msg", c.name + " is now known as " + name + ".");
    c.name = name;
    info.set_name(name);
  } else if (key == "cl_color_body") {
    c.body = parseColour(value, c.body);
    // In team play the team colour stays on the player; the chosen body colour is still stored in
    // c.body.
    if (!gs_->rules.team_play) std::memcpy(info.colour, c.body.data(), 3);
  } else if (key == "cl_color_eye") {
    c.eye = parseColour(value, c.eye);
    std::memcpy(info.marker_colour, c.eye.data(), 3);
  }
}

bool GameServer::allowNoise(Client& c) {
  // Up to 4 tokens, refilled at one a second: a burst of four actions, then one a second.
  c.chatTokens = std::min(4.0, c.chatTokens + double(now_ - c.chatLast) / 1000.0);
  c.chatLast = now_;
  if (c.chatTokens < 1.0) {
    sendText(c, "msg", "Slow down.");
    return false;
  }
  c.chatTokens -= 1.0;
  return true;
}

void GameServer::handleSay(Client& c, const Parameters& p, int64_t) {
  if (!allowNoise(c)) return;
  const std::string text = cleanText(p.get("msg"), kMaxChat);
  // Text that is empty after cleaning is neither logged nor sent, but its token is already spent.
  if (text.empty()) return;
  log_("chat " + c.name + ": " + text);
  broadcast("chat", c.name + ": " + text);
}

void GameServer::handleSpec(Client& c) {
  // A player becomes a spectator; a spectator in the tournament queue leaves it.
  if (gs_->ents[c.slot].type == EntityType::player) {
    if (!allowNoise(c)) return;
    makeSpectator(c.slot);
    broadcast("msg", c.name + " is now spectating.");
    return;
  }
  auto it = std::find(queue_.begin(), queue_.end(), c.slot);
  if (it != queue_.end()) {
    queue_.erase(it);
    sendText(c, "msg", "You left the queue.");
  }
}

void GameServer::handlePlay(Client& c) {
  if (gs_->ents[c.slot].type == EntityType::player) return;
  // In tournament mode with two already playing, the request only joins the queue and costs no
  // token.
  if (readInt(console_, "sv_mode") == 1 && playingCount() >= 2) {
    if (std::find(queue_.begin(), queue_.end(), c.slot) == queue_.end()) queue_.push_back(c.slot);
    const auto pos = std::find(queue_.begin(), queue_.end(), c.slot) - queue_.begin() + 1;
    sendText(c, "msg", "You are number " + std::to_string(pos) + " in the queue.");
    return;
  }
  if (!allowNoise(c)) return;
  queue_.erase(std::remove(queue_.begin(), queue_.end(), c.slot), queue_.end());
  makePlayer(c.slot);
  broadcast("msg", c.name + " joined the game.");
}

void GameServer::expireVote(int64_t nowMs) {
  // A vote that has timed out is announced as failed and cleared.
  if (vote_ && nowMs >= vote_->deadline) {
    broadcast("msg", "Vote failed: " + vote_->key + " " + vote_->value);
    vote_.reset();
  }
}

void GameServer::handleVote(Client& c, const Parameters& p, int64_t nowMs) {
  expireVote(nowMs);
  const std::string key = cleanText(p.get("key"), 32);
  std::string value = cleanText(p.get("value"), 64);
  // Modes go by name, so that "vote mode 1" agrees with "vote mode 1v1".
  static const char* const kModeWords[] = {"ffa", "1v1", "tdm"};
  // The mode is normalised before the key check, so "1" and "1v1" count as the same vote.
  if (key == "mode")
    if (const auto m = parseMode(value)) value = kModeWords[*m];
  if (std::find(std::begin(kVoteKeys), std::end(kVoteKeys), key) == std::end(kVoteKeys)) {
    sendText(c, "msg",
             "Allowed votes: mode map timelimit fraglimit kick start_health start_armor "
             "start_rockets start_slugs start_cells");
    return;
  }
  if (vote_) {
    if (vote_->key != key || vote_->value != value) {
      sendText(c, "msg", "A vote is already running: " + vote_->key + " " + vote_->value);
      return;
    }
    // A vote with the same key and value adds the caller's yes once; a different vote is refused
    // while one runs.
    if (std::find(vote_->yes.begin(), vote_->yes.end(), c.slot) == vote_->yes.end())
      vote_->yes.push_back(c.slot);
  } else {
    long n = 0;
    bool ok = true;
    // A map vote loads the world once only to check that it exists.
    if (key == "mode") ok = parseMode(value).has_value();
    else if (key == "map") ok = votableMap(value) && loadWorld(value).world.has_value();
    else if (key == "kick") ok = findPlayer(value).has_value();
    else if (key == "start_health") ok = parseNumber(value, 1, 1000, n);
    else ok = parseNumber(value, 0, 1000, n);
    if (!ok) {
      sendText(c, "msg", "Invalid vote value: " + key + " " + value);
      return;
    }
    if (!allowNoise(c)) return;
    // The caller counts as the first yes; the vote lasts kVoteMs.
    vote_ = Vote{key, value, {c.slot}, nowMs + kVoteMs};
    broadcast("major", c.name + " called a vote: " + key + " " + value);
  }
  // Needs more than half of the connected humans; bots do not vote. Example: 4 humans need 3 yes
  // votes, and a lone human passes any vote at once.
  const int voters = humanCount();
  if (int(vote_->yes.size()) * 2 > voters)
    passVote();
  else
    broadcast("msg", "Vote " + key + " " + value + ": " + std::to_string(vote_->yes.size()) + " of " +
                         std::to_string(voters) + " (type 'vote " + key + " " + value + "' to agree)");
}

bool GameServer::votableMap(const std::string& name) const {
  const std::vector<std::string> list = words(console_.variables.get("sv_maplist"));
  if (std::find(list.begin(), list.end(), name) != list.end()) return true;
  // Otherwise only a plain name under map/ or the working directory: no
  // paths, so that a vote cannot make the server read any file it likes.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char ch) {
    return std::isalnum(ch) || ch == '_' || ch == '-' || ch == '.';
  });
}

void GameServer::passVote() {
  // The vote is copied and cleared before acting, because changeMap also resets vote_.
  const Vote v = *vote_;
  vote_.reset();
  broadcast("major", "Vote passed: " + v.key + " " + v.value);
  Parameters& vars = console_.variables;
  if (v.key == "mode") {
    vars.set("sv_mode", std::to_string(parseMode(v.value).value_or(0)));
    // The current map is reloaded so that the new mode's team colours and tournament fit apply.
    changeMap(mapName_);
  } else if (v.key == "map") {
    const std::string err = changeMap(v.value);
    if (!err.empty()) broadcast("msg", err);
  } else if (v.key == "kick") {
    if (auto slot = findPlayer(v.value)) kickSlot(*slot, "Kicked by vote");
  } else if (v.key == "timelimit" || v.key == "fraglimit") {
    vars.set("sv_" + v.key, v.value);
  } else {
    // sv_start_* are rule variables with a dirty trigger, so the next tick's readRules applies
    // them.
    vars.set("sv_" + v.key, v.value);
  }
}

void GameServer::handleAdmin(Client& c, const Parameters& p) {
  const std::string& pw = console_.variables.get("sv_admin_password");
  // An empty admin password turns remote administration off.
  if (pw.empty()) {
    sendText(c, "msg", "Remote administration is off on this server.");
    return;
  }
  // After a wrong password, attempts within one second are ignored without a reply.
  if (now_ < c.adminRetry) return;
  if (p.get("arg") != pw) {
    c.adminRetry = now_ + 1000;
    sendText(c, "msg", "Wrong admin password.");
    log_("admin refused " + c.ep.text());
    return;
  }
  c.admin = true;
  // The flag is set in the player's info, which is part of the state sent to every client.
  gs_->players[c.slot].server_flag = 1;
  sendText(c, "msg", "You are an admin now.");
  log_("admin " + c.ep.text() + " " + c.name);
}

void GameServer::handleRc(Client& c, const Parameters& p) {
  if (!c.admin) {
    sendText(c, "msg", "You are not an admin; use 'admin' first.");
    return;
  }
  const std::string line = p.get("cmd");
  log_("rc " + c.name + ": " + line);
  const int slot = c.slot;
  // Only the lines the command itself printed are returned.
  const std::vector<std::string> lines = runCommand(line);
  // The command may have dropped this client.
  Client* still = clientAtSlot(slot);
  if (still != &c) return;
  // Only the first kMaxRcLines lines are sent.
  for (size_t i = 0; i < lines.size() && i < kMaxRcLines; ++i) sendText(c, "rc", lines[i]);
}

void GameServer::handleCmd(Client& c, const Parameters& p) {
  const std::vector<std::string> w = words(p.get("cmd"));
  const std::string what = w.empty() ? "help" : w[0];
  if (what == "help") {
    sendText(c, "msg", "Commands: help, players, rules, time, ready, notready");
  } else if (what == "players") {
    for (int i = 0; i < gl::kMaxPlayers; ++i) {
      if (gs_->ents[i].type == EntityType::none) continue;
      std::string line = std::to_string(i) + " " + playerName(i);
      if (gs_->ents[i].type == EntityType::player) line += "  frags " + std::to_string(gs_->ents[i].player.frags);
      else line += "  spectating";
      if (!clients_[i]) line += "  (bot)";
      sendText(c, "msg", line);
    }
  } else if (what == "rules") {
    sendText(c, "msg", std::string("mode: ") + gl::game_mode_name(int16_t(readInt(console_, "sv_mode"))) +
                           ", timelimit: " + console_.variables.get("sv_timelimit") +
                           ", fraglimit: " + console_.variables.get("sv_fraglimit") + ", map: " + mapName_);
  } else if (what == "time") {
    const long limit = readInt(console_, "sv_timelimit");
    // Seconds since the map's start time. Example: limit 10 with 125 s played gives 600 - 125 =
    // 475 s left, never below 0.
    const int64_t played = int64_t(gs_->game_time - gs_->rules.map_start_time) / 1000;
    if (!gs_->match_phase)
      sendText(c, "msg", "Warm-up.");
    else if (limit <= 0)
      sendText(c, "msg", "No time limit; " + std::to_string(played) + " s played.");
    else
      sendText(c, "msg", std::to_string(std::max<int64_t>(0, limit * 60 - played)) + " s left.");
  } else if (what == "ready" || what == "notready") {
    if (!allowNoise(c)) return;
    // isReady reads this flag alongside the ready bit in the client's current input.
    c.ready = what == "ready";
    broadcast("msg", c.name + (c.ready ? " is ready." : " is not ready."));
  } else {
    sendText(c, "msg", "Unknown command; try 'cmd help'.");
  }
}

// ---- sending -----------------------------------------------------------------------------

bool GameServer::sendToClient(Client& c, std::span<const uint8_t> message, bool force) {
  // Each datagram carries one header, and a message of 2.5 pieces goes out as 3 datagrams. Empty
  // messages still cost one header.
  const size_t piece = kMaxDatagram - kHeaderSize;
  const size_t count = std::max<size_t>(1, (message.size() + piece - 1) / piece);
  const uint64_t total = message.size() + count * kHeaderSize;
  // Unless forced, an unverified client is limited to kUnverifiedFactor times its received bytes
  // plus the allowance. A message held back here is not sent at all, and false tells the caller
  // so.
  if (!c.verified && !force &&
      c.bytesOut + total > c.bytesIn * kUnverifiedFactor + kUnverifiedAllowance)
    return false;
  // A joining client receives only S2C_INIT and S2C_DROP.
  if (c.joining && !message.empty() && message[0] != S2C_INIT && message[0] != S2C_DROP) return false;
  const auto datagrams = zk::protocol::fragment(c.connection, ++c.messageId, message, piece);
  for (const auto& d : datagrams) {
    send_(c.ep, d);
    stats_.bytesSent += d.size();
  }
  c.bytesOut += total;
  return true;
}

void GameServer::sendParams(Client& c, uint8_t type, const Parameters& p, bool force) {
  sendToClient(c, encode(type, p), force);
}

void GameServer::sendText(Client& c, const std::string& info, const std::string& text) {
  Parameters p;
  p.set("info", info);
  p.set("msg", text);
  sendParams(c, S2C_MSG, p);
}

void GameServer::broadcast(const std::string& info, const std::string& text) {
  // The "forceready" signal has empty text and is not logged. Joining clients are included, but
  // sendToClient holds their messages back.
  if (info != "forceready") log_(text);
  for (auto& c : clients_)
    if (c) sendText(*c, info, text);
}

void GameServer::sendStates() {
  lastDeltaSizes_.clear();
  lastFullSizes_.clear();
  // The current state is the one runTick just appended to the history.
  const GameState& cur = *history_.back().second;
  // One message per base (0 = full) a client needs this tick, in buffers kept
  // from tick to tick.
  size_t messages = 0;
  for (auto& cp : clients_) {
    if (!cp || cp->mapPending || cp->joining) continue;
    Client& c = *cp;
    const GameState* base = nullptr;
    // An acknowledgement no longer in the history, or from before a map change, falls back to a
    // full state.
    if (c.ack != 0)
      for (const auto& [seq, st] : history_)
        if (seq == c.ack) base = st.get();
    const uint32_t key = base ? c.ack : 0;
    // A client that never acknowledges a state it could base a delta on
    // (it stopped reading, or its round trip outlasts the history) gets a
    // full state only every few ticks.
    if (!base && c.fullRun >= kFullRunBeforeThrottle && ++c.fullSkip % kThrottledFullEvery != 0) continue;
    StateMessage* m = nullptr;
    // Clients that share a base share one encoded message, so each base is compressed at most once
    // per tick.
    for (size_t k = 0; k < messages; ++k)
      if (stateMessages_[k].key == key) m = &stateMessages_[k];
    if (!m) {
      if (messages == stateMessages_.size()) {
        stateMessages_.emplace_back();
        // The encoder's bound: 1 + n + n / 256 bytes.
        stateMessages_.back().bytes.resize(kStateHeader + 1 + kStateSize + kStateSize / 256);
      }
      m = &stateMessages_[messages++];
      m->key = key;
      uint8_t* msg = m->bytes.data();
      const auto* now = reinterpret_cast<const uint8_t*>(&cur);
      const auto* old = reinterpret_cast<const uint8_t*>(base);
      // A delta is the XOR of the two states, made in xorBuffer_ and then compressed; a full state
      // is compressed as it is.
      const uint32_t n = base ? compressXor(now, old, uint32_t(kStateSize), xorBuffer_.data(), msg + kStateHeader)
                              : compress(now, uint32_t(kStateSize), msg + kStateHeader);
      m->size = kStateHeader + n;
      writeU32(msg, S2C_GAMESTATE);
      writeU32(msg + 4, n);
      writeU32(msg + 8, seq_);
      writeU32(msg + 12, base ? 1 : 0);
      writeU32(msg + 16, base ? key : 0);
    }
    // Not forced, so an unverified client's state can be held back, and a held-back state counts
    // toward neither statistics nor fullRun.
    if (sendToClient(c, std::span<const uint8_t>(m->bytes.data(), m->size))) {
      c.fullRun = base ? 0 : c.fullRun + 1;
      // The first state actually sent marks the oldest sequence this client may acknowledge for
      // verification.
      if (c.firstSeq == 0) c.firstSeq = seq_;
      ++stats_.statesSent;
      (base ? lastDeltaSizes_ : lastFullSizes_).push_back(m->size);
      if (!base) ++stats_.fullStatesSent;
    }
  }
}

// ---- the tick ------------------------------------------------------------------------------

bool GameServer::isReady(int slot) const {
  // A slot with no client is always ready.
  if (!clients_[slot]) return true;  // bots
  return clients_[slot]->ready || (gs_->inputs[slot].flags & gl::input_ready);
}

void GameServer::applyInputs() {
  // t is the end of the tick about to run.
  const uint32_t t = gs_->game_time + uint32_t(tickMs_);
  for (auto& cp : clients_) {
    if (!cp || cp->inputs.empty()) continue;
    Client& c = *cp;
    const GameInput* best = nullptr;
    for (const GameInput& in : c.inputs) {
      // Picks the input with the latest time not after t, breaking ties by the higher sequence.
      // Example: with t = 1000 and times 980, 1000 and 1020 queued, 1000 is applied and 1020
      // waits. A client with no eligible input keeps the previous one in the state.
      if (int32_t(in.time - t) > 0) continue;
      if (!best || int32_t(in.time - best->time) > 0 ||
          (in.time == best->time && int32_t(in.sequence - best->sequence) > 0))
        best = &in;
    }
    if (!best) continue;
    const GameInput chosen = *best;
    c.appliedTime = chosen.time;
    gs_->inputs[c.slot] = chosen;
    // Inputs up to the chosen sequence are removed, including older ones that were passed over.
    while (!c.inputs.empty() && int32_t(c.inputs.front().sequence - chosen.sequence) <= 0)
      c.inputs.pop_front();
  }
  // The state's input carries the tick's end as its time: the client's
  // prediction starts there, on the server's tick grid, and replays for each
  // later tick the input the server would choose for it.
  for (auto& cp : clients_)
    if (cp && cp->appliedTime) gs_->inputs[cp->slot].time = t;
}

void GameServer::updatePings() {
  for (auto& cp : clients_) {
    if (!cp || !cp->appliedTime) continue;
    // Example: game time 5000 with an applied input stamped 4940 gives a ping of 60, clamped to
    // 0..65535.
    const int32_t d = int32_t(gs_->game_time - *cp->appliedTime);
    gs_->players[cp->slot].ping = uint16_t(std::clamp(d, 0, 0xffff));
  }
}

void GameServer::thinkBots() {
  // Read each tick, so a change of bot_inacc applies at once.
  const float noise = float(readDouble(console_, "bot_inacc"));
  // Only bots whose slot holds a player think; dead or removed entities are passed over.
  for (Bot& b : bots_)
    if (gs_->ents[b.slot].type == EntityType::player)
      gl::bot_think(*gs_, *world_, b.slot, b.memory, false, noise);
}

void GameServer::forwardEvents() {
  // Personal events go to one client, if it is still connected; the others go to everyone.
  while (!events_.empty()) {
    gl::GameEvent e = std::move(events_.front());
    events_.pop_front();
    const std::string info = e.major ? "major" : "msg";
    if (e.personal) {
      if (Client* c = clientAtSlot(e.player)) sendText(*c, info, e.text);
    } else {
      broadcast(info, e.text);
    }
  }
}

void GameServer::endMatch() {
  // Most frags wins, and the lowest slot wins a tie.
  int best = -1;
  for (int i = 0; i < gl::kMaxPlayers; ++i)
    if (gs_->ents[i].type == EntityType::player &&
        (best < 0 || gs_->ents[i].player.frags > gs_->ents[best].player.frags))
      best = i;
  if (gs_->rules.team_play) {
    int score[2] = {0, 0};
    for (int i = 0; i < gl::kMaxPlayers; ++i)
      if (gs_->ents[i].type == EntityType::player)
        for (int t = 0; t < 2; ++t)
          if (std::memcmp(gs_->players[i].colour, kTeamColours[t].data(), 3) == 0)
            score[t] += gs_->ents[i].player.frags;
    broadcast("major", std::string("Match over: ") +
                           (score[0] == score[1] ? "a draw" : score[0] > score[1] ? "red team wins" : "blue team wins") +
                           " (" + std::to_string(score[0]) + ":" + std::to_string(score[1]) + ").");
  } else if (best >= 0) {
    broadcast("major", "Match over: " + playerName(best) + " wins with " +
                           std::to_string(gs_->ents[best].player.frags) + " frags.");
  }
  // Tournament: the loser goes to the back of the queue, the next in line plays.
  if (readInt(console_, "sv_mode") == 1 && !queue_.empty()) {
    for (int i = 0; i < gl::kMaxPlayers; ++i) {
      if (i == best || gs_->ents[i].type != EntityType::player || !clients_[i]) continue;
      makeSpectator(i);
      queue_.push_back(i);
      break;
    }
    while (playingCount() < 2 && !queue_.empty()) {
      const int next = queue_.front();
      queue_.pop_front();
      if (clients_[next]) makePlayer(next);
    }
  }
  // Every match end moves on to the next map.
  rotateMap();
}

void GameServer::checkRules(int64_t nowMs) {
  expireVote(nowMs);
  const int playing = playingCount();
  // The warm-up clock starts at the first check after startMap.
  if (warmupStart_ < 0) warmupStart_ = nowMs;
  if (gs_->match_phase == 0) {
    if (playing < minPlayers()) {
      // Too few players keeps resetting the warm-up clock and cancels any forced start.
      warmupStart_ = nowMs;
      forced_ = false;
      return;
    }
    bool all = true;
    for (int i = 0; i < gl::kMaxPlayers; ++i)
      if (gs_->ents[i].type == EntityType::player && !isReady(i)) all = false;
    const long warmup = readInt(console_, "sv_warmup");
    // With sv_warmup at 60, a match that has waited 60 s with enough players is forced to start; 0
    // turns this off.
    if (!all && !forced_ && warmup > 0 && nowMs - warmupStart_ >= warmup * 1000) forced_ = true;
    if (!all && !forced_) return;
    if (forced_) broadcast("forceready", "");
    forced_ = false;
    gl::start_match(*gs_, *world_);
    broadcast("major", "The match has begun!");
    return;
  }
  // Dropping below the minimum during a match returns to warm-up.
  if (playing < minPlayers()) {
    gl::start_round(*gs_, *world_);
    warmupStart_ = nowMs;
    broadcast("major", "Not enough players; back to warm-up.");
    return;
  }
  const long timelimit = readInt(console_, "sv_timelimit");
  const long fraglimit = readInt(console_, "sv_fraglimit");
  // The time limit is in minutes since the map's start time. The frag limit applies to each
  // player, or to a team's total in team play.
  bool over = timelimit > 0 && int64_t(gs_->game_time - gs_->rules.map_start_time) >= int64_t(timelimit) * 60000;
  if (fraglimit > 0) {
    int score[2] = {0, 0};
    for (int i = 0; i < gl::kMaxPlayers; ++i) {
      if (gs_->ents[i].type != EntityType::player) continue;
      const int f = gs_->ents[i].player.frags;
      if (!gs_->rules.team_play && f >= fraglimit) over = true;
      for (int t = 0; t < 2; ++t)
        if (std::memcmp(gs_->players[i].colour, kTeamColours[t].data(), 3) == 0) score[t] += f;
    }
    if (gs_->rules.team_play && (score[0] >= fraglimit || score[1] >= fraglimit)) over = true;
  }
  if (over) endMatch();
}

void GameServer::runTick(int64_t nowMs) {
  now_ = nowMs;
  if (!world_) return;
  if (rulesDirty_) readRules();
  applyInputs();
  thinkBots();
  // Inputs and bot decisions are set before the step that uses them.
  gl::world_step(*gs_, *world_, uint32_t(tickMs_), &events_);
  updatePings();
  forwardEvents();
  checkRules(nowMs);
  // checkRules can create players through endMatch and startMap, and the events from that are sent
  // by this second call.
  forwardEvents();
  gs_->game_seq = ++seq_;
  // Sequence 0 is skipped because an acknowledgement of 0 means "send a full state".
  if (seq_ == 0) gs_->game_seq = ++seq_;
  // The oldest state's storage is reused once the history is full.
  std::unique_ptr<GameState> copy;
  // Holds at most kStateHistory states; a client whose acknowledgement is older gets full states.
  if (history_.size() >= kStateHistory) {
    copy = std::move(history_.front().second);
    history_.pop_front();
  } else {
    copy = std::make_unique<GameState>();
  }
  std::memcpy(copy.get(), gs_.get(), sizeof(GameState));
  history_.emplace_back(seq_, std::move(copy));
  sendStates();
  // Cleared after the copy, so the teleport marks are sent in this tick's state only.
  gl::clear_teleported(*gs_);
}

void GameServer::heartbeat(int64_t nowMs) {
  // Does nothing without a master server.
  if (!master_ || nowMs < nextHeartbeat_) return;
  nextHeartbeat_ = nowMs + kHeartbeatMs;
  const auto d = zk::protocol::heartbeatDatagram(port_);
  stats_.bytesSent += d.size();
  send_(*master_, d);
}

void GameServer::shutdown(const std::string& reason) {
  for (auto& c : clients_)
    if (c) dropClient(*c, reason, true);
}

int64_t GameServer::update(int64_t nowMs) {
  now_ = nowMs;
  // On the first call, or when more than 10 ticks behind, the schedule restarts at now instead of
  // catching up. With 20 ms ticks, a 250 ms stall runs one tick, not 12.
  if (nextTick_ == 0 || nowMs - nextTick_ > 10 * tickMs_) nextTick_ = nowMs;
  while (nowMs >= nextTick_) {
    // Ticks run at their scheduled times, not at nowMs, so game time advances in even steps.
    runTick(nextTick_);
    nextTick_ += tickMs_;
  }
  // Clients silent since their connect request time out after kSilentJoinTimeoutMs, the others
  // after kTimeoutMs.
  for (auto& c : clients_)
    if (c && nowMs - c->lastHeard > (c->heardSinceConnect ? kTimeoutMs : kSilentJoinTimeoutMs))
      dropClient(*c, "Timed out", true);
  for (auto& c : clients_) {
    if (!c) continue;
    if (c->joining && c->initRepeat.due(nowMs)) sendInit(*c);
    if (c->mapPending && c->mapRepeat.due(nowMs)) sendMapChange(*c);
  }
  heartbeat(nowMs);
  meter_.roll(nowMs, stats_.bytesReceived, stats_.bytesSent);
  for (auto& c : clients_)
    if (c) c->meter.roll(nowMs, c->bytesIn, c->bytesOut);
  // The caller can wait until this time before calling again.
  return nextTick_;
}

}  // namespace zk::server
