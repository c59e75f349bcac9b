/*
 * Runs a UDP peer on loopback for tests. A thread polls the main socket and records each datagram
 * with its arrival time and the connection number it carries. It then hands the datagram first to
 * the subclass hook onDatagram and then to the installed handler. Outgoing messages are cut into
 * datagrams by the protocol's fragmenter and may be reordered, duplicated, relabelled or delayed.
 * Delayed datagrams are queued and sent by the same thread on a later pass of its loop.
 * FakeGameServer answers information and connect requests from its script, and FakeMaster answers
 * list requests with six-byte records.
 */
#include "tests/support/FakePeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "core/Clock.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"

namespace zk::test {

namespace {

// The address, in network order, sits above the port in the low 16 bits; together they fit in 48
// bits.
uint64_t keyOf(const sockaddr_in& a) { return uint64_t(a.sin_addr.s_addr) << 16 | a.sin_port; }

// Binding to port 0 lets the kernel choose the port, which getsockname then reads back.
int bindLoopback(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) throw std::runtime_error("FakePeer: socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    throw std::runtime_error("FakePeer: bind failed");
  }
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

uint32_t ReceivedDatagram::connection() const {
  // The connection number is the first four bytes; shorter datagrams give 0.
  return bytes.size() >= 4 ? zk::protocol::readU32(bytes.data()) : 0;
}

std::span<const uint8_t> ReceivedDatagram::payload() const {
  if (bytes.size() < zk::protocol::kHeaderSize) return {};
  return std::span<const uint8_t>(bytes).subspan(zk::protocol::kHeaderSize);
}

int ReceivedDatagram::type() const {
  const auto p = payload();
  return p.empty() ? -1 : p[0];
}

FakePeer::FakePeer(bool startNow) {
  m_socket = bindLoopback(m_port);
  // The second socket only sends; run polls the main socket alone.
  m_second = bindLoopback(m_secondPort);
  if (startNow) start();
}

void FakePeer::start() {
  // Calling start again while the thread runs does nothing.
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
}

void FakePeer::stop() {
  // m_stop is never reset, so a stopped peer does not receive again.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

FakePeer::~FakePeer() {
  stop();
  close(m_socket);
  close(m_second);
}

std::string FakePeer::address() const { return "127.0.0.1:" + std::to_string(m_port); }

void FakePeer::setHandler(Handler handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

uint32_t FakePeer::connectionOf(const sockaddr_in& peer) const {
  std::lock_guard lock(m_mutex);
  auto it = m_connections.find(keyOf(peer));
  return it == m_connections.end() ? 0 : it->second;
}

void FakePeer::transmit(const sockaddr_in& to, std::span<const uint8_t> bytes, bool second) {
  sendto(second ? m_second : m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof(to));
}

void FakePeer::sendRaw(const sockaddr_in& to, std::span<const uint8_t> datagram, bool fromSecondSocket,
                       int delayMs) {
  if (delayMs <= 0) {
    transmit(to, datagram, fromSecondSocket);
    return;
  }
  std::lock_guard lock(m_mutex);
  m_scheduled.push_back({Clock::nowMs() + delayMs, to, std::vector<uint8_t>(datagram.begin(), datagram.end()),
                         fromSecondSocket});
}

void FakePeer::sendMessage(const sockaddr_in& to, std::span<const uint8_t> message, const SendOptions& o) {
  // An explicit connection wins; otherwise the number last seen from that address is used, or 0
  // when none was seen.
  uint32_t connection = o.connection ? *o.connection : connectionOf(to);
  uint32_t id;
  {
    std::lock_guard lock(m_mutex);
    // The counter advances only when no id is given.
    id = o.messageId ? *o.messageId : m_nextMessageId++;
  }
  std::vector<std::vector<uint8_t>> datagrams;
  // A piece size of 0 is treated as 1.
  const size_t piece = std::max<size_t>(o.pieceSize, 1);
  if (o.forceFragments && message.size() <= piece) {
    // One fragment carrying the whole message (or none for an empty one).
    std::vector<uint8_t> d(zk::protocol::kHeaderSize + message.size());
    // The single datagram is marked as a fragment, with index 0 and a count of 1.
    zk::protocol::writeHeader(d, {connection, true, id, 0, message.empty() ? 0u : 1u});
    std::copy(message.begin(), message.end(), d.begin() + zk::protocol::kHeaderSize);
    datagrams.push_back(std::move(d));
  } else {
    datagrams = zk::protocol::fragment(connection, id, message, piece);
  }
  if (o.fragCount)
    for (auto& d : datagrams)
      if (d[zk::protocol::kOffFragment]) zk::protocol::writeU32(d.data() + zk::protocol::kOffFragCount, *o.fragCount);
  std::vector<uint32_t> order = o.order;
  if (order.empty())
    for (uint32_t i = 0; i < datagrams.size(); ++i) order.push_back(i);
  for (uint32_t i : order) {
    // Indices past the last datagram are skipped; an index listed twice in `order` is sent twice.
    if (i >= datagrams.size()) continue;
    auto delay = o.delayMs.find(i);
    const int ms = delay == o.delayMs.end() ? 0 : delay->second;
    // Each listing in `duplicate` adds one send: an index listed twice goes out three times, each
    // copy with the same delay.
    const int times = std::count(o.duplicate.begin(), o.duplicate.end(), i) + 1;
    for (int t = 0; t < times; ++t) sendRaw(to, datagrams[i], o.fromSecondSocket, ms);
  }
}

std::vector<ReceivedDatagram> FakePeer::received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

size_t FakePeer::receivedCount() const {
  std::lock_guard lock(m_mutex);
  return m_received.size();
}

void FakePeer::clearReceived() {
  std::lock_guard lock(m_mutex);
  m_received.clear();
}

sockaddr_in FakePeer::lastSender() const {
  std::lock_guard lock(m_mutex);
  if (m_received.empty()) throw std::runtime_error("FakePeer: nothing received");
  return m_received.back().from;
}

// pred runs on the caller's thread, not the peer's.
bool FakePeer::waitFor(const std::function<bool()>& pred, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FakePeer::run() {
  std::vector<uint8_t> buf(65536);
  while (!m_stop) {
    // Due scheduled sends first.
    std::vector<Scheduled> due;
    {
      std::lock_guard lock(m_mutex);
      const int64_t now = Clock::nowMs();
      // stable_partition keeps pending sends in front and keeps the due ones in scheduling order,
      // so sends with the same deadline go out in the order they were queued.
      auto split = std::stable_partition(m_scheduled.begin(), m_scheduled.end(),
                                         [now](const Scheduled& s) { return s.atMs > now; });
      due.assign(std::make_move_iterator(split), std::make_move_iterator(m_scheduled.end()));
      m_scheduled.erase(split, m_scheduled.end());
    }
    // Transmitted outside the lock.
    for (const auto& s : due) transmit(s.to, s.bytes, s.second);

    pollfd p{m_socket, POLLIN, 0};
    // The 1 ms timeout bounds how late a due send or a stop request is noticed.
    if (poll(&p, 1, 1) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = recvfrom(m_socket, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    ReceivedDatagram d;
    d.from = from;
    d.bytes.assign(buf.begin(), buf.begin() + n);
    d.timeMs = Clock::nowMs();
    Handler handler;
    {
      std::lock_guard lock(m_mutex);
      // Datagrams shorter than four bytes leave the map alone; otherwise the latest number from an
      // address replaces the one before.
      if (d.bytes.size() >= 4) m_connections[keyOf(from)] = d.connection();
      m_received.push_back(d);
      handler = m_handler;
    }
    onDatagram(d);
    // The handler was copied under the lock and is called outside it, so it may call setHandler or
    // sendMessage itself.
    if (handler) handler(*this, d);
  }
}

// --- FakeGameServer

FakeGameServer::~FakeGameServer() { stop(); }

// The thread starts only after the script is filled in.
FakeGameServer::FakeGameServer() : FakePeer(false) {
  m_script.info.set("name", "fake");
  m_script.info.set("map", "arena");
  m_script.info.set("players", 1);
  m_script.info.set("maxplayers", 8);
  m_script.info.set("version", 2);
  m_script.init.set("localid", 0);
  m_script.init.set("g_map", "arena");
  start();
}

void FakeGameServer::script(const std::function<void(Script&)>& change) {
  std::lock_guard lock(m_scriptMutex);
  change(m_script);
}

void FakeGameServer::setOtherHandler(Handler handler) {
  std::lock_guard lock(m_scriptMutex);
  m_other = std::move(handler);
}

namespace {
std::vector<uint8_t> typed(uint8_t type, const Parameters& p) {
  std::vector<uint8_t> out(1 + p.size());
  out[0] = type;
  p.write(out.data() + 1);
  return out;
}
}  // namespace

void FakeGameServer::onDatagram(const ReceivedDatagram& d) {
  Script s;
  Handler other;
  {
    std::lock_guard lock(m_scriptMutex);
    // The script is copied under the lock, so a change made by the test mid-reply cannot mix old
    // and new values.
    s = m_script;
    other = m_other;
  }
  using namespace zk::protocol;
  if (d.type() == SERVER_INFO) {
    if (!s.answerInfo) return;
    // infoRaw replaces the whole message, type byte included.
    const auto reply = s.infoRaw ? *s.infoRaw : typed(SERVER_INFO_REPLY, s.info);
    sendMessage(d.from, reply, s.replyOptions);
  } else if (d.type() == C2S_CONNECT) {
    switch (s.connect) {
      case Connect::Silence:
        return;
      case Connect::Accept:
        sendMessage(d.from, typed(S2C_INIT, s.init), s.replyOptions);
        return;
      case Connect::LocalId8: {
        Parameters p = s.init;
        p.set("localid", 8);
        sendMessage(d.from, typed(S2C_INIT, p), s.replyOptions);
        return;
      }
      case Connect::Refuse: {
        Parameters p;
        p.set("msg", s.refuseMsg);
        sendMessage(d.from, typed(S2C_DROP, p), s.replyOptions);
        return;
      }
      case Connect::Undecodable: {
        const uint8_t bad[] = {S2C_INIT};
        // A payload of the type byte alone.
        sendMessage(d.from, bad, s.replyOptions);
        return;
      }
    }
  } else if (other) {
    other(*this, d);
  }
}

// --- FakeMaster

FakeMaster::FakeMaster() : FakePeer(false) { start(); }

FakeMaster::~FakeMaster() { stop(); }

void FakeMaster::script(const std::function<void(Script&)>& change) {
  std::lock_guard lock(m_scriptMutex);
  change(m_script);
}

void FakeMaster::addLocalServer(uint16_t port) {
  script([port](Script& s) { s.servers.emplace_back(htonl(INADDR_LOOPBACK), port); });
}

void FakeMaster::onDatagram(const ReceivedDatagram& d) {
  if (d.type() != zk::protocol::MASTER_LIST) return;
  Script s;
  {
    std::lock_guard lock(m_scriptMutex);
    s = m_script;
  }
  if (!s.answer) return;
  std::vector<uint8_t> reply;
  if (s.raw) {
    reply = *s.raw;
  } else {
    for (const auto& [addr, port] : s.servers) {
      // Address bytes are copied as stored, in network order, while the port is written low byte
      // first.
      const auto* a = reinterpret_cast<const uint8_t*>(&addr);
      reply.insert(reply.end(), a, a + 4);
      reply.push_back(uint8_t(port & 0xff));
      reply.push_back(uint8_t(port >> 8));
    }
  }
  // An empty list still gets a reply, with an empty payload.
  sendMessage(d.from, reply, s.replyOptions);
}

}  // namespace zk::test
