/*
 * Implements the live game source behind the interface. The constructor parses the handshake reply
 * and starts two looping threads. The receive loop drains the transport through onReceive, which
 * decodes each message, applies new states and world loads to the timeline, and posts events. The
 * send loop stamps the shared input with the estimated game clock, records it and sends the input
 * that recordInput picks. The main thread polls events and builds each frame's view, with
 * prediction and smoothing. Map changes are matched to the acknowledgement resets queued behind
 * them by counting resets as they are posted and as they are taken.
 */
#include "connection/Connection.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "connection/GameMessages.h"
#include "connection/RenderContextBuilder.h"
#include "core/Clock.h"
#include "core/ConsoleStd.h"
#include "game/GameState.h"
#include "net/Protocol.h"

namespace zk {

namespace {

// The receive loop runs just under once a millisecond.
constexpr int kReceivePeriodUs = 990;

// A period below 1 ms would spin; one above a few weeks would overflow.
int periodUs(int ms) {
  ms = std::clamp(ms, 1, 2000000);
  // For example, 16 ms gives 15,990 µs. The upper clamp gives 1,999,999,990, which still fits in
  // an int.
  return ms * 1000 - 10;
}

// The player index of the handshake reply; anything but a whole number in
// 0..7 is refused rather than read as player 0.
uint32_t parseLocalId(const std::string& text) {
  int value = -1;
  const char* end = text.data() + text.size();
  // Rejects a leading sign or space, trailing characters and empty text; the value that passes is
  // then handed to gamelogic::PlayerIndex.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end || text.empty()) throw gamelogic::PlayerIndex::Error();
  return static_cast<uint32_t>(gamelogic::PlayerIndex(value).value());
}

int32_t readInt(const Parameters& vars, const char* name) {
  // An absent or non-numeric variable reads as 0. Values beyond the int32 range are clamped, for
  // example "3000000000" gives 2147483647.
  const long long v = std::strtoll(vars.get(name).c_str(), nullptr, 10);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// Integer division: a rate of 60 gives 16 ms, and a rate of 0 or less gives 1000.
int msPerInput(int rate) { return 1000 / (rate < 1 ? 1 : rate); }

bool WarningThrottle::take(int64_t nowMs) {
  // Written in full only when nothing is pending and a period has passed since the last line (or
  // there was none). For example, a warning at 0 returns true, one at 200 is counted, and
  // due(1000) then returns 1.
  if (m_counted == 0 && (!m_lastLineMs || nowMs - *m_lastLineMs >= kPeriodMs)) {
    m_lastLineMs = nowMs;
    return true;
  }
  ++m_counted;
  return false;
}

std::optional<uint64_t> WarningThrottle::due(int64_t nowMs) {
  // The dereference relies on m_counted being nonzero only after take has set m_lastLineMs.
  if (m_counted == 0 || nowMs - *m_lastLineMs < kPeriodMs) return std::nullopt;
  const uint64_t n = m_counted;
  m_counted = 0;
  m_lastLineMs = nowMs;
  return n;
}

GameInput recordInput(std::deque<GameInput>& history, const GameInput& input, int32_t fakelag) {
  // Times are compared as signed 32-bit values. An input older than the newest recorded one
  // empties the history, and entries more than 2000 ms older than the new input are dropped.
  const int64_t now = static_cast<int32_t>(input.time);
  auto timeOf = [](const GameInput& in) -> int64_t { return static_cast<int32_t>(in.time); };
  if (!history.empty() && now < timeOf(history.back())) history.clear();
  history.push_back(input);
  while (timeOf(history.front()) + 2000 < now) history.pop_front();
  // Searches newest first for the first input at least fakelag older. For example, with fakelag
  // 100 and inputs at 900, 950 and 1016, now = 1016 picks 900. With no input old enough, the
  // oldest is sent.
  if (fakelag == 0 || now < fakelag) return input;
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (timeOf(*it) + fakelag <= now) return *it;
  return history.front();
}

Connection::Connection(Console& console, Guarded<GameInput>& input, int msPerInput,
                       std::unique_ptr<NetClientTransport> transport, const Parameters& reply)
    : m_stream(console.constream_factory()),
      m_input(input),
      m_fallbackClock(std::in_place, 0),
      m_transport(std::move(transport)),
      m_snapshot(std::make_unique<TimelineSnapshot>()) {
  updateSettings(console);
  // Parsed before either thread exists, so a throw here leaves nothing running.
  m_local = parseLocalId(reply.get("localid"));

  // The threads may run before m_running is set below; until then receiveRun and sendRun return at
  // once.
  m_receiveThread = std::make_unique<LoopingThread>([this] { receiveRun(); }, kReceivePeriodUs);
  m_sendThread = std::make_unique<LoopingThread>([this] { sendRun(); }, periodUs(msPerInput));

  // The first world load is posted directly, with no map announcement, and its number comes from
  // the reply.
  post(client_event::LoadWorld{reply.get("g_map")});
  m_world = parseWorldNumber(reply.get(kWorldNumberKey));
  m_reportedWorld = m_world.value_or(0);
  m_lastHeardMs = Clock::nowMs();
  {
    // Taken alone, never together with a connection lock.
    auto in = m_input.lock();
    in->ack = 0;
    in->buttons = 0;
  }
  m_running = true;
  m_receiveThread->wake();
  m_sendThread->wake();
}

Connection::~Connection() {
  // The loops are stopped first, so that no receive or send runs alongside the goodbye or after
  // the object is gone.
  m_receiveThread->stop();
  m_sendThread->stop();
  disconnect();
  print("Disconnected from server.");
}

void Connection::print(const std::string& lines) {
  auto s = m_stream();
  *s << lines << std::endl;
}

ClockSettings Connection::clockSettings() const {
  // Copies the atomics into the plain settings the timeline's add takes.
  return {m_settings.debugdeltas.load(), m_settings.net_delta_min.load(), m_settings.net_delta_max.load(),
          m_settings.net_delta_incr.load(), m_settings.net_delta_decr.load()};
}

void Connection::updateSettings(Console& console) {
  const Parameters& v = console.variables;
  m_settings.debuggsold = parseBool(v.get("debuggsold"));
  m_settings.debugdt = parseBool(v.get("debugdt"));
  m_settings.debugdeltas = parseBool(v.get("debugdeltas"));
  m_settings.net_nopred = parseBool(v.get("net_nopred"));
  m_settings.fakelag = readInt(v, "fakelag");
  m_settings.net_delta_min = readInt(v, "net_delta_min");
  m_settings.net_delta_max = readInt(v, "net_delta_max");
  m_settings.net_delta_incr = readInt(v, "net_delta_incr");
  m_settings.net_delta_decr = readInt(v, "net_delta_decr");
  m_settings.net_force_wait = readInt(v, "net_force_wait");
  m_settings.net_maxpredict = readInt(v, "net_maxpredict");
  m_settings.net_timeout = readInt(v, "net_timeout");
}

void Connection::sendMessage(uint8_t type, const Parameters& params) {
  auto t = m_transport.lock();
  (*t)->sendMessage(type, params);
}

void Connection::setInputPeriod(int ms) { m_sendThread->setPeriod(periodUs(ms)); }

void Connection::disconnect() {
  m_running = false;
  // Only the first caller sends. A failed send clears the flag so that a later call tries again,
  // while m_running stays cleared either way.
  if (m_disconnectSent.exchange(true)) return;
  try {
    Parameters bye;
    bye.set("msg", "bye");
    sendMessage(protocol::C2S_DISCONNECT, bye);
  } catch (const std::exception& e) {
    m_disconnectSent = false;
    print(std::string("Error sending disconnect: ") + e.what());
  } catch (...) {
    m_disconnectSent = false;
    print("Error sending disconnect.");
  }
}

std::optional<ClientEvent> Connection::pollEvent() {
  using Stage = MapAnnouncement::Stage;
  auto ev = m_events.lock();
  // The resets taken so far have been handled.
  if (ev->announced.stage == Stage::queued && ev->resetsTaken >= ev->announced.reset)
    ev->announced.stage = Stage::handled;
  // Numbered changes report their world number once their reset has been taken.
  while (!ev->numberedResets.empty() && ev->numberedResets.front().first <= ev->resetsTaken) {
    m_reportedWorld = ev->numberedResets.front().second;
    ev->numberedResets.pop_front();
  }
  if (ev->queue.empty()) return std::nullopt;
  ClientEvent e = std::move(ev->queue.front());
  ev->queue.pop_front();
  if (std::holds_alternative<client_event::NewGameState>(e)) {
    --ev->states;
  } else if (std::holds_alternative<client_event::ResetStateAck>(e)) {
    ++ev->resetsTaken;
  }
  return e;
}

std::optional<GameState> Connection::getGameState() {
  auto tl = m_timeline.lock();
  // No timeline means no state has arrived since the last world load. Otherwise a copy of the
  // newest stored state is returned.
  if (!*tl) return std::nullopt;
  return (*tl)->states.back();
}

void Connection::post(ClientEvent&& event) {
  auto ev = m_events.lock();
  if (std::holds_alternative<client_event::NewGameState>(event)) {
    // At the cap, the oldest queued new-state event is erased before the new one is added; other
    // events are never dropped.
    if (ev->states >= kMaxQueuedStates) {
      for (auto it = ev->queue.begin(); it != ev->queue.end(); ++it) {
        if (std::holds_alternative<client_event::NewGameState>(*it)) {
          ev->queue.erase(it);
          --ev->states;
          break;
        }
      }
    }
    ++ev->states;
  }
  // Counted here so that the reset numbers in announceMapChange stay in step with every reset
  // queued.
  if (std::holds_alternative<client_event::ResetStateAck>(event)) ++ev->resetsPosted;
  ev->queue.push_back(std::move(event));
}

bool Connection::repeatedMapChange(const std::string& map) {
  auto ev = m_events.lock();
  return ev->announced.stage != MapAnnouncement::Stage::none && ev->announced.map == map;
}

void Connection::announceMapChange(client_event::LoadWorld&& load, std::optional<uint16_t> number) {
  auto ev = m_events.lock();
  // The load and its reset are pushed together under one lock, so no event comes between them. The
  // reset is counted here because it bypasses post.
  const uint64_t reset = ++ev->resetsPosted;  // the reset queued behind the load
  if (number) {
    ev->numberedResets.emplace_back(reset, *number);
  } else {
    // A new announcement replaces any earlier one. The new id keeps the send thread from
    // completing it on behalf of an older one.
    MapAnnouncement& a = ev->announced;
    a.map = load.map;
    a.stage = MapAnnouncement::Stage::queued;
    a.reset = reset;
    a.firstInput.reset();
    ++a.id;
  }
  ev->queue.push_back(std::move(load));
  ev->queue.push_back(client_event::ResetStateAck{});
}

void Connection::lose() {
  m_running = false;
  post(client_event::Disconnected{});
}

void Connection::receiveRun() {
  if (!m_running) return;
  try {
    // The transport lock is held for the whole receive, and onReceive runs under it; the message
    // budget starts again for each call.
    auto t = m_transport.lock();
    m_callStartUs = Clock::nowUs();
    m_callMessages = 0;
    (*t)->receive(*this);
  } catch (const std::exception& e) {
    print(std::string("Error reading from connection: ") + e.what());
    lose();
    return;
  } catch (...) {
    print("Error reading from connection.");
    lose();
    return;
  }
  const int64_t now = Clock::nowMs();
  if (const auto n = m_outOfOrder.due(now)) {
    std::cerr << "Warning: s2c out of order: " << *n << " more dropped." << std::endl;
  }
  // A server that dropped us has said its last word: no time-out after it.
  const int32_t timeout = m_settings.net_timeout;
  if (m_running && !m_dropped && timeout > 0 && now - m_lastHeardMs > timeout) {
    print("Server stopped answering: nothing received for " + std::to_string(timeout) + " ms.");
    lose();
  }
}

bool Connection::onReceive(std::optional<std::span<const uint8_t>> message) {
  if (!message) return false;
  // Any message counts as heard, even one that is out of order.
  m_lastHeardMs = Clock::nowMs();
  DecodedMessage decoded;
  {
    auto tl = m_timeline.lock();
    static const std::deque<GameState> kNone;
    // Decoded against the stored states, or an empty list before the first state, under the
    // timeline lock.
    decoded = decodeServerMessage(*message, *tl ? (*tl)->states : kNone, m_local, Clock::nowUs());
  }
  if (!decoded.console.empty()) print(ConsoleStd::join(decoded.console.begin(), decoded.console.end(), "\n"));
  // Errors are written unless the message is out of order and the throttle holds its warning back.
  if (!decoded.outOfOrder || m_outOfOrder.take(m_lastHeardMs)) {
    for (const std::string& line : decoded.errors) std::cerr << line << '\n';
    if (!decoded.errors.empty()) std::cerr.flush();
  }

  for (ClientEvent& event : decoded.events) {
    if (auto* load = std::get_if<client_event::LoadWorld>(&event)) {
      if (decoded.worldNumber) {
        // A number that is not newer: a repeat of a change already loaded
        // or queued, or an older change overtaken by a newer one.
        if (m_world && !worldNumberNewer(*decoded.worldNumber, *m_world)) continue;
        m_world = decoded.worldNumber;
      } else if (repeatedMapChange(load->map)) {
        continue;
      }
      // Applied before it is queued, so the timeline and sent inputs are already cleared when the
      // main thread loads the world.
      apply(event);
      announceMapChange(std::move(*load), decoded.worldNumber);
      continue;
    }
    if (std::holds_alternative<client_event::Disconnected>(event)) m_dropped = true;
    apply(event);
    post(std::move(event));
  }
  // True asks the transport for more; it turns false after 64 messages or 2000 µs in this call.
  return ++m_callMessages < kMaxMessagesPerReceive && Clock::nowUs() - m_callStartUs < kReceiveBudgetUs;
}

void Connection::apply(ClientEvent& event) {
  if (auto* s = std::get_if<client_event::NewGameState>(&event)) {
    {
      auto tl = m_timeline.lock();
      // The timeline is created by the first state after a start or a world load.
      if (!*tl) tl->emplace();
      (*tl)->add(s->state, Clock::nowMs(), clockSettings(), std::cerr);
    }
    auto clock = m_fallbackClock.lock();
    // Keeps the send thread's fallback estimate continuing from the newest state's game time.
    clock->resetMs(static_cast<int64_t>(s->state.game_time));
  } else if (std::holds_alternative<client_event::LoadWorld>(event)) {
    m_sentInputs.lock()->clear();
    m_timeline.lock()->reset();
  }
}

void Connection::sendRun() {
  if (!m_running) return;
  try {
    // The timeline's game clock when one exists, otherwise the fallback stopwatch.
    std::optional<int64_t> estimate;
    {
      auto tl = m_timeline.lock();
      if (*tl) estimate = (*tl)->clock.gameClock(Clock::nowMs());
    }
    if (!estimate) estimate = m_fallbackClock.lock()->elapsedMs();

    // Read before the input is copied: an input copied after the reset of
    // a map change was handled carries that reset.
    std::optional<uint64_t> handledMapChange;
    {
      auto ev = m_events.lock();
      if (ev->announced.stage == MapAnnouncement::Stage::handled) handledMapChange = ev->announced.id;
    }

    // Also read before the copy: the number of a new world goes out only
    // with an input that carries its acknowledgement reset.
    const uint16_t world = m_reportedWorld;

    GameInput copy;
    {
      auto in = m_input.lock();
      // The input lock is held only to stamp the time, step the sequence and copy; the copy is
      // what gets recorded and sent.
      in->time = static_cast<uint32_t>(*estimate);
      in->sequence += 1;
      copy = *in;
    }
    setReportedWorld(copy, world);

    GameInput chosen;
    {
      auto t = m_transport.lock();
      // Checked again under the transport lock. disconnect clears m_running before taking that
      // lock for the goodbye, so no input follows it.
      if (!m_running) return;
      {
        auto sent = m_sentInputs.lock();
        chosen = recordInput(*sent, copy, m_settings.fakelag);
      }
      const auto message = buildInputMessage(chosen);
      (*t)->send(message);
    }
    if (handledMapChange) {
      // Done once the input sent is that one or a later one (a fake lag
      // sends older inputs for a while).
      auto ev = m_events.lock();
      MapAnnouncement& a = ev->announced;
      if (a.stage == MapAnnouncement::Stage::handled && a.id == *handledMapChange) {
        // The first input copied after the reset is fixed once. The signed difference compares
        // sequences across wrap-around, and a fake lag keeps the stage handled until the sent
        // input catches up.
        if (!a.firstInput) a.firstInput = copy.sequence;
        if (static_cast<int32_t>(chosen.sequence - *a.firstInput) >= 0) a.stage = MapAnnouncement::Stage::none;
      }
    }
  } catch (const std::exception& e) {
    // A send error is printed and the loop keeps running; the connection is not lost.
    print(std::string("Error sending to connection: ") + e.what());
  } catch (...) {
    print("Error sending to connection.");
  }
}

std::optional<RenderContext> Connection::getRenderContext(Console& console, const std::optional<World>& world) {
  {
    auto tl = m_timeline.lock();
    if (!*tl) return std::nullopt;
    (*tl)->snapshot(Clock::nowMs(), *m_snapshot);
  }
  const TimelineSnapshot& snap = *m_snapshot;
  const GameInput input = *m_input.lock();

  const int32_t renderTime = static_cast<int32_t>(snap.clock);
  std::optional<RenderContext> rc =
      buildRenderContext(snap.newest, snap.previous, renderTime, m_local, input, console.variables);
  if (!rc) {
    m_smoothing.reset(snap.received);
    return rc;
  }
  // Prediction is skipped when it is turned off, when following another player, or when no world
  // is loaded; the smoothing starts again then.
  if (m_settings.net_nopred || rc->following || !world) {
    m_smoothing.reset(snap.received);
    return rc;
  }

  const std::optional<int32_t> forceWait = m_settings.net_force_wait.load();
  const std::optional<int32_t> maxPredict = m_settings.net_maxpredict.load();
  // A copy, so that the send thread is not held up for the whole prediction.
  const std::deque<GameInput> inputs = *m_sentInputs.lock();
  Prediction::Result p;
  std::optional<Smoothing::Vec> q;
  try {
    p = m_prediction.predict(
        Prediction::Args(snap.newest, *world, m_local, inputs, renderTime, forceWait, maxPredict));
    // In the first frame after a new state, the prediction from the state
    // before shows how far off the last frames were.
    if (snap.newest.ents[rc->client_to_render].player.teleported == 0 && m_smoothing.countDiffers(snap.received)) {
      const Prediction::Result old = m_prediction.predict(
          Prediction::Args(snap.previous, *world, m_local, inputs, renderTime, std::nullopt, maxPredict));
      q = Smoothing::Vec{old.pos[0], old.pos[1], old.pos[2]};
    }
  } catch (const Prediction::Args::Invalid&) {
    m_smoothing.reset(snap.received);
    return rc;
  }

  // An absent or non-numeric value reads as 0.
  const float decay = static_cast<float>(std::strtod(console.variables.get("net_errordecay").c_str(), nullptr));
  const Smoothing::Vec eye = m_smoothing.smooth(snap.received, {p.pos[0], p.pos[1], p.pos[2]}, q, decay);
  for (int i = 0; i < 3; ++i) rc->eye[i] = eye[i];
  rc->yaw = p.yaw;
  rc->pitch = p.pitch;
  rc->pitch_correction = p.pitchCorrection;
  rc->yaw_correction = p.yawCorrection;
  return rc;
}

}  // namespace zk
