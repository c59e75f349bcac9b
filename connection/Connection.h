#pragma once
// The game source of a live game. A receive thread turns server messages
// into events and stored states; a send thread sends the local player's input
// at the input rate; the main thread asks for the frame's view, the events and
// the current state.
//
// Locks: the transport lock is always the outer one; under it the threads
// take the timeline, sent-inputs, fallback-clock and events locks one at a
// time. The shared input's lock is never held together with a connection
// lock. The console stream is the innermost lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "connection/ClientEvent.h"
#include "connection/ClientSource.h"
#include "connection/Prediction.h"
#include "connection/Timeline.h"
#include "core/Console.h"
#include "core/Guarded.h"
#include "core/LoopingThread.h"
#include "core/Parameters.h"
#include "core/Stopwatch.h"
#include "net/NetClientTransport.h"

namespace zk {

// Milliseconds between two inputs at `rate` inputs per second (a rate below 1
// counts as 1).
int msPerInput(int rate);

// Records `input` in the sent-input history (two seconds of it; emptied when
// the time goes back) and returns the input to send: the current one, or with
// a fake lag the newest one at least `fakelag` ms older.
GameInput recordInput(std::deque<GameInput>& history, const GameInput& input, int32_t fakelag);

// Keeps a warning that can come with every datagram from flooding the
// standard error stream: the first is written in full, later ones are counted
// and reported as one summary line at most once a second.
class WarningThrottle {
 public:
  static constexpr int64_t kPeriodMs = 1000;
  // One more occurrence at nowMs: true when it is to be written in full.
  bool take(int64_t nowMs);
  // The count for a summary line when one is due at nowMs; the count starts
  // again from zero.
  std::optional<uint64_t> due(int64_t nowMs);

 private:
  std::optional<int64_t> m_lastLineMs;
  uint64_t m_counted = 0;
};

class Connection : private NetClientTransport::Handler, public ClientSource {
 public:
  // Events held for a stalled main thread: beyond this many new-state
  // events the oldest of them are dropped.
  static constexpr size_t kMaxQueuedStates = 600;
  // One receive call delivers at most this many messages (or runs about
  // kReceiveBudgetUs), so a flooding server cannot hold the transport.
  static constexpr int kMaxMessagesPerReceive = 64;
  static constexpr int64_t kReceiveBudgetUs = 2000;

  // Throws the player-index error when the reply's "localid" is absent, not
  // a number or outside 0..7; nothing is started then.
  Connection(Console& console, Guarded<GameInput>& input, int msPerInput,
             std::unique_ptr<NetClientTransport> transport, const Parameters& reply);
  ~Connection() override;

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::optional<RenderContext> getRenderContext(Console& console, const std::optional<World>& world) override;
  std::optional<ClientEvent> pollEvent() override;
  std::optional<GameState> getGameState() override;

  // Re-reads the console variables the threads use; called every frame.
  void updateSettings(Console& console);
  // Sends a typed parameters message; transport errors reach the caller.
  void sendMessage(uint8_t type, const Parameters& params);
  void setInputPeriod(int ms);
  // Tells the server goodbye, once (again after a failed attempt).
  void disconnect();

  uint32_t localPlayer() const { return m_local; }

 private:
  struct Settings {
    std::atomic<bool> debuggsold{false};
    std::atomic<bool> debugdt{false};
    std::atomic<bool> debugdeltas{false};
    std::atomic<bool> net_nopred{false};
    std::atomic<int32_t> fakelag{0};
    std::atomic<int32_t> net_delta_min{0};
    std::atomic<int32_t> net_delta_max{0};
    std::atomic<int32_t> net_delta_incr{0};
    std::atomic<int32_t> net_delta_decr{0};
    std::atomic<int32_t> net_force_wait{0};
    std::atomic<int32_t> net_maxpredict{0};
    // Milliseconds without a message before the server counts as gone; 0 or
    // less (the variable absent): never.
    std::atomic<int32_t> net_timeout{0};
  };

  // A map change without a world number (from a server that does not number
  // its maps), from its world load until the acknowledgement reset queued
  // behind it has been handled and an input has carried that reset to the
  // server. Repeats of the same change arriving meanwhile are dropped: the
  // server sends them only because it has not yet seen the reset, and each
  // would load the world once more.
  struct MapAnnouncement {
    enum class Stage { none, queued, handled };
    Stage stage = Stage::none;
    std::string map;
    uint64_t reset = 0;  // the count of its reset among all resets posted
    uint64_t id = 0;
    std::optional<uint32_t> firstInput;  // sequence of the first input copied after the reset
  };

  // The event queue, how many new-state events it holds, and the map
  // changes waiting for the acknowledgement reset queued behind their world
  // load to be handled. Resets are counted as they are posted and as the
  // main thread takes them; a map change knows the count of its own reset.
  // The main thread asks for the next event only once it has handled the
  // last, so every reset taken before a poll has been handled.
  struct Events {
    std::deque<ClientEvent> queue;
    size_t states = 0;
    uint64_t resetsPosted = 0;
    uint64_t resetsTaken = 0;
    MapAnnouncement announced;
    // Numbered changes: (their reset's count, world number), to be reported
    // to the server once handled.
    std::deque<std::pair<uint64_t, uint16_t>> numberedResets;
  };

  bool onReceive(std::optional<std::span<const uint8_t>> message) override;
  void receiveRun();
  void sendRun();
  void apply(ClientEvent& event);
  void post(ClientEvent&& event);
  bool repeatedMapChange(const std::string& map);
  void announceMapChange(client_event::LoadWorld&& load, std::optional<uint16_t> number);
  void lose();
  void print(const std::string& lines);
  ClockSettings clockSettings() const;

  Settings m_settings;
  Guarded<std::optional<Timeline>> m_timeline;
  std::function<LockedRef<std::ostream>()> m_stream;
  Guarded<GameInput>& m_input;
  Guarded<Stopwatch> m_fallbackClock;
  Guarded<std::unique_ptr<NetClientTransport>> m_transport;
  uint32_t m_local = 0;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_disconnectSent{false};
  Guarded<std::deque<GameInput>> m_sentInputs;
  Guarded<Events> m_events;
  Prediction m_prediction;
  Smoothing m_smoothing;
  std::unique_ptr<TimelineSnapshot> m_snapshot;  // main thread's scratch

  // Receive thread only: the budget of the current receive call, when the
  // server was last heard, whether it dropped us, and the out-of-order
  // warnings.
  int64_t m_callStartUs = 0;
  int m_callMessages = 0;
  int64_t m_lastHeardMs = 0;
  bool m_dropped = false;
  WarningThrottle m_outOfOrder;
  // Receive thread only: the world number of the newest map announced.
  std::optional<uint16_t> m_world;
  // The world number the inputs report: that of the world loaded last.
  std::atomic<uint16_t> m_reportedWorld{0};

  std::unique_ptr<LoopingThread> m_receiveThread;
  std::unique_ptr<LoopingThread> m_sendThread;
};

}  // namespace zk
