/*
 * Lets server tests play a client against a GameServer running in this process on a simulated
 * clock. InProcServer collects each outgoing datagram in a queue per endpoint. InProcClient sends
 * connect and input messages; its pump strips headers, drops datagrams for other connection ids,
 * reassembles fragments and hands each whole message to a ClientModel. ClientModel decodes
 * messages with the client's decoder and keeps the slot, map, recent states, counters and an input
 * whose ack and world number go back in later inputs. Typical use is connect, then play, which
 * sends one input, advances one tick and reads the replies.
 */
#pragma once
// A scripted game client for server tests: it builds the client's messages
// and reads the server's with the client's own decoder, over either an
// in-process server (InProcServer) or a real socket.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "connection/GameMessages.h"
#include "core/Console.h"
#include "core/Parameters.h"
#include "game/GameLogic.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"
#include "server/GameServer.h"

namespace zk::servertest {

using namespace zk::protocol;

inline std::string arenaPath() { return std::string(ZK_SOURCE_DIR) + "/data/map/arena.map"; }

// The message is one type byte followed by the serialised parameters; its length comes from
// p.size().
inline std::vector<uint8_t> paramsMessage(uint8_t type, const Parameters& p) {
  std::vector<uint8_t> msg(1 + p.size());
  msg[0] = type;
  p.write(msg.data() + 1);
  return msg;
}

inline Parameters params(std::initializer_list<std::pair<const char*, std::string>> kv) {
  Parameters p;
  for (const auto& [k, v] : kv) p.set(k, v);
  return p;
}

inline std::vector<uint8_t> connectRequest(const std::string& name, const std::string& password = "",
                                           const std::string& version = "2") {
  // The colours are fixed, and the version defaults to "2".
  return paramsMessage(C2S_CONNECT, params({{"cl_color_body", "1.0 0.3 0.3"},
                                            {"cl_color_eye", "0.8 0.8 0.8"},
                                            {"name", name},
                                            {"password", password},
                                            {"version", version}}));
}

// What a client knows, built from the server's messages.
struct ClientModel {
  // Set from "localid" in the server's init reply. While it is unset, every message except init
  // and drop is ignored.
  std::optional<int> slot;
  std::string map;
  bool refused = false;
  bool dropped = false;
  std::string dropReason;
  // The newest 64 decoded states, which the decoder uses as delta bases.
  std::deque<GameState> states;
  std::vector<client_event::Print> texts;
  int fulls = 0, deltas = 0, resets = 0, mapChanges = 0, forceReady = 0;
  GameInput input{};
  // Like the client: the number of the world loaded last goes out in every
  // input, and a change that is not newer is dropped. Off: a client that
  // reports no number.
  bool reportWorld = true;
  std::optional<uint16_t> world;

  void onMessage(std::span<const uint8_t> msg) {
    if (msg.empty()) return;
    // Only init and drop carry parameters; parameters that fail to decode fail the test and the
    // message is ignored.
    if (msg[0] == S2C_INIT || msg[0] == S2C_DROP) {
      Parameters p;
      try {
        p.read(msg.data() + 1, msg.size() - 1);
      } catch (const Parameters::Exception&) {
        ADD_FAILURE() << "undecodable parameters in message " << int(msg[0]);
        return;
      }
      if (msg[0] == S2C_INIT) {
        // Only the first init counts: the slot, map and world number are not overwritten.
        if (slot) return;  // the server repeating its reply
        slot = int(std::strtol(p.get("localid").c_str(), nullptr, 10));
        map = p.get("g_map");
        world = parseWorldNumber(p.get(kWorldNumberKey));
        if (reportWorld) setReportedWorld(input, world.value_or(0));
      } else if (!dropped && !refused) {
        (slot ? dropped : refused) = true;
        dropReason = p.get("msg");
      }
      return;
    }
    if (!slot) return;
    // The full and delta counts come from the header, before decoding.
    if (msg[0] == S2C_GAMESTATE && msg.size() >= GameStateHeader::kSize)
      (GameStateHeader::read(msg).delta ? deltas : fulls)++;
    DecodedMessage d = decodeServerMessage(msg, states, uint32_t(*slot), 0);
    for (auto& e : d.events) {
      if (auto* s = std::get_if<client_event::NewGameState>(&e)) {
        states.push_back(s->state);
        while (states.size() > 64) states.pop_front();
        // The ack follows the newest state, so the next input acknowledges it.
        input.ack = s->state.game_seq;
      } else if (std::holds_alternative<client_event::ResetStateAck>(e)) {
        ++resets;
        // After a reset the ack returns to 0, acknowledging no state.
        input.ack = 0;
      } else if (auto* l = std::get_if<client_event::LoadWorld>(&e)) {
        if (reportWorld && d.worldNumber) {
          // A world number that is not newer skips the whole event: the map, counters and states
          // stay as they were.
          if (world && !worldNumberNewer(*d.worldNumber, *world)) continue;
          world = d.worldNumber;
          setReportedWorld(input, *world);
        }
        ++mapChanges;
        map = l->map;
        // Held states belong to the old world, so they are dropped and the ack returns to 0.
        states.clear();
        input.ack = 0;
      } else if (auto* t = std::get_if<client_event::Print>(&e)) {
        texts.push_back(*t);
      } else if (std::holds_alternative<client_event::ForceReady>(e)) {
        ++forceReady;
        // The ready flag stays set and goes out in every later input.
        input.flags |= gamelogic::input_ready;
      }
    }
  }

  // The next input message, stamped with `time`.
  std::vector<uint8_t> nextInput(uint32_t time) {
    input.time = time;
    // The sequence is increased before the message is built, so the first input carries 1.
    ++input.sequence;
    const auto m = buildInputMessage(input);
    return std::vector<uint8_t>(m.begin(), m.end());
  }

  bool saw(const std::string& text) const {
    for (const auto& t : texts)
      if (t.text.find(text) != std::string::npos) return true;
    return false;
  }
  const GameState* newest() const { return states.empty() ? nullptr : &states.back(); }
};

// A GameServer in this process on a simulated clock; datagrams it sends are
// kept per endpoint.
struct InProcServer {
  Console console{4000};
  // Datagrams are keyed by the endpoint's key, in the order they were sent.
  std::map<uint64_t, std::deque<std::vector<uint8_t>>> inbox;
  std::vector<std::string> log;
  server::GameServer server{console,
                            [this](const server::Endpoint& to, std::span<const uint8_t> b) {
                              inbox[to.key()].emplace_back(b.begin(), b.end());
                            },
                            [this](const std::string& l) { log.push_back(l); }};
  int64_t now = 100000;

  explicit InProcServer(const std::string& map = arenaPath()) {
    // The constructor requires changeMap to return an empty string for the given map.
    EXPECT_EQ(server.changeMap(map), "");
  }
  void set(const std::string& var, const std::string& value) { console.variables.set(var, value); }
  // Advances the clock by whole ticks.
  void advance(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      // Each tick moves the clock on by the server's tick length before updating, so the server
      // sees exact tick steps.
      now += server.tickMs();
      server.update(now);
    }
  }
};

// One client of an InProcServer.
struct InProcClient {
  InProcServer& s;
  server::Endpoint ep;
  uint32_t connection;
  ClientModel m;
  // One fragmented message: its parts by index, and `have`, the number of distinct parts received.
  struct Pending {
    std::vector<std::vector<uint8_t>> parts;
    size_t have = 0;
  };
  std::map<uint32_t, Pending> pending;
  int wrongConnection = 0;

  // Clients of one server are told apart by port; conn is the connection id expected in replies.
  InProcClient(InProcServer& server, uint16_t port, uint32_t conn = 1)
      : s(server), ep{0x7f000001, port}, connection(conn) {}

  void sendMessage(std::span<const uint8_t> msg) { sendRaw(datagram(connection, msg)); }
  void sendRaw(std::span<const uint8_t> bytes) { s.server.handleDatagram(ep, bytes, s.now); }
  void connect(const std::string& name, const std::string& pw = "", const std::string& version = "2") {
    sendMessage(connectRequest(name, pw, version));
    pump();
  }
  // The input is stamped with the newest state's game time, or 0 before any state arrives.
  void sendInput() { sendMessage(m.nextInput(m.newest() ? m.newest()->game_time : 0)); }
  void send(uint8_t type, const Parameters& p) { sendMessage(paramsMessage(type, p)); }

  // Reads everything the server sent to this endpoint.
  void pump() {
    auto& q = s.inbox[ep.key()];
    while (!q.empty()) {
      std::vector<uint8_t> d = std::move(q.front());
      q.pop_front();
      ASSERT_GE(d.size(), kHeaderSize);
      ASSERT_LE(d.size(), server::GameServer::kMaxDatagram);
      const auto h = readHeader(d);
      // Datagrams for another connection id are counted and skipped.
      if (h->connection != connection) {
        ++wrongConnection;
        continue;
      }
      std::span<const uint8_t> payload(d.data() + kHeaderSize, d.size() - kHeaderSize);
      if (!h->fragment) {
        m.onMessage(payload);
        continue;
      }
      Pending& p = pending[h->messageId];
      // The first fragment sizes the list from its fragment count.
      if (p.parts.empty()) p.parts.resize(h->fragCount);
      ASSERT_LT(h->fragIndex, p.parts.size());
      // A repeated fragment replaces the earlier copy without counting twice.
      if (p.parts[h->fragIndex].empty()) ++p.have;
      p.parts[h->fragIndex].assign(payload.begin(), payload.end());
      if (p.have == p.parts.size()) {
        std::vector<uint8_t> whole;
        for (const auto& part : p.parts) whole.insert(whole.end(), part.begin(), part.end());
        // The entry is erased before handing on the whole message, so a reused message id starts
        // afresh.
        pending.erase(h->messageId);
        m.onMessage(whole);
      }
    }
  }
  // Plays n ticks: one input per tick, then the server's tick, then reading.
  void play(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      sendInput();
      s.advance(1);
      pump();
    }
  }
};

}  // namespace zk::servertest
