/*
 * Implements the UDP transport. The constructor numbers the connection, creates a non-blocking
 * socket, resolves the host and binds a local port chosen by the system. send puts a header
 * holding only the connection number in front of each payload. receive waits for datagrams and
 * passes each one through process, which checks the sender and the connection number, then either
 * returns the payload or hands it to reassemble. Fragments collect in m_pending, keyed by message
 * id, until every slot is filled; this is bounded by fragment count, message size, number of
 * pending messages and a deadline that expire enforces. Returned views point into m_recv, which
 * the next datagram overwrites.
 */
#include "net/NetClient2.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "core/Clock.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"
#include "net/Socket.h"

namespace {

// Connection sequence numbers of this process; constructors run on the main
// thread only.
uint32_t s_transportCount = 0;

// Large enough for the largest UDP datagram.
constexpr size_t kRecvSize = 65536;

// Cut to 32 bits, so the value wraps; reached handles this, e.g. deadline 0x100 and now 0xFFFFFF00
// differ by +0x200, so the deadline is not yet reached.
uint32_t nowMs32() { return static_cast<uint32_t>(Clock::nowMs()); }

// Deadlines are compared by signed 32-bit difference, so the wrap of the u32
// millisecond count does not matter.
bool reached(uint32_t deadline, uint32_t now) { return static_cast<int32_t>(deadline - now) <= 0; }

}  // namespace

NetClient2::NetClient2(const std::string& host, uint16_t port) {
  // Pre-increment, so the first transport gets number 1.
  m_connection = ++s_transportCount;
  m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (m_socket < 0) throw Exception("socket", lastSocketErrorText());
  // Closes the socket before throwing, because the destructor does not run when a constructor
  // throws; the error text is read before closeSocket can change errno.
  auto fail = [this](const char* call) {
    const std::string text = lastSocketErrorText();
    closeSocket(m_socket);
    m_socket = -1;
    throw Exception(call, text);
  };
  if (setNonBlocking(m_socket) == -1) fail("ioctlsocket");
  hostent* he = gethostbyname(host.c_str());
  // Only IPv4 is accepted; a host that resolves to no address, or to another family, fails.
  if (!he || he->h_addrtype != AF_INET || !he->h_addr_list[0]) fail("gethostbyname");
  m_remote.sin_family = AF_INET;
  m_remote.sin_port = htons(port);
  std::memcpy(&m_remote.sin_addr, he->h_addr_list[0], sizeof(m_remote.sin_addr));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the system pick the local port, which localPort reports.
  local.sin_port = 0;
  if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) fail("bind");
}

NetClient2::~NetClient2() {
  if (m_socket >= 0) closeSocket(m_socket);
}

uint16_t NetClient2::localPort() const {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  // Returns 0 when the socket name cannot be read.
  if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

void NetClient2::send(std::span<const uint8_t> bytes) {
  m_send.resize(zk::protocol::kHeaderSize + bytes.size());
  // Only the connection number is set; the fragment byte stays zero, so receivers read the
  // datagram as unfragmented.
  std::fill(m_send.begin(), m_send.begin() + zk::protocol::kHeaderSize, uint8_t(0));
  zk::protocol::writeU32(m_send.data(), m_connection);
  if (!bytes.empty()) std::memcpy(m_send.data() + zk::protocol::kHeaderSize, bytes.data(), bytes.size());
  const ssize_t n = sendto(m_socket, m_send.data(), m_send.size(), 0, reinterpret_cast<const sockaddr*>(&m_remote),
                           sizeof(m_remote));
  if (n < 0) throw Exception("sendto", lastSocketErrorText());
}

void NetClient2::sendMessage(uint8_t type, const Parameters& params) {
  std::vector<uint8_t> buf(1 + params.size());
  buf[0] = type;
  params.write(buf.data() + 1);
  send(buf);
}

void NetClient2::expire() {
  if (m_pending.empty()) return;
  const uint32_t now = nowMs32();
  // Drops each partial message whose deadline, counted from its first fragment, has passed.
  std::erase_if(m_pending, [now](const auto& kv) { return reached(kv.second.deadline, now); });
}

void NetClient2::receive(Handler& handler) {
  expire();
  for (;;) {
    std::optional<std::span<const uint8_t>> message;
    // Each pass waits at most 500 microseconds; with no datagram, the handler still gets an empty
    // message and decides whether to go on.
    if (waitReadable(m_socket, 500)) {
      m_recv.resize(kRecvSize);
      sockaddr_in from{};
      socklen_t fromLen = sizeof(from);
      const ssize_t n =
          recvfrom(m_socket, m_recv.data(), kRecvSize, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) {
        // Only classification 0 throws; would-block (1) and connection reset (2) leave the message
        // empty.
        if (classifySocketError() == 0) throw Exception("recvfrom", lastSocketErrorText());
      } else {
        // A zero-length datagram also goes to process, which rejects it as shorter than the
        // header.
        message = process(static_cast<size_t>(n), from);
      }
    }
    expire();
    if (!handler.onReceive(message)) {
      expire();
      return;
    }
  }
}

std::optional<std::span<const uint8_t>> NetClient2::acceptDatagram(std::span<const uint8_t> datagram) {
  // Copied into m_recv because process reads the datagram from there.
  m_recv.assign(datagram.begin(), datagram.end());
  return process(datagram.size(), m_remote);
}

std::optional<std::span<const uint8_t>> NetClient2::process(size_t length, const sockaddr_in& from) {
  // Address and port must both match the remote; both sides are in network byte order, so no
  // conversion is needed.
  if (from.sin_addr.s_addr != m_remote.sin_addr.s_addr || from.sin_port != m_remote.sin_port) {
    std::string sender = inet_ntoa(from.sin_addr);
    std::string expected = inet_ntoa(m_remote.sin_addr);
    std::cerr << "WARNING: ignoring datagrams from unrecognized source: " << sender << "\n"
              << "         expected source: " << expected << std::endl;
    return std::nullopt;
  }
  const auto header = zk::protocol::readHeader(std::span<const uint8_t>(m_recv.data(), length));
  if (!header) {
    std::cerr << "WARNING: malformed packet (header missing) from " << inet_ntoa(from.sin_addr) << std::endl;
    m_recv.clear();
    return std::nullopt;
  }
  if (header->connection != m_connection) {
    std::cerr << "got packets with wrong connection sequence number: " << header->connection << " vs. "
              << m_connection << std::endl;
    return std::nullopt;
  }
  expire();
  if (!header->fragment)
    return std::span<const uint8_t>(m_recv.data() + zk::protocol::kHeaderSize, length - zk::protocol::kHeaderSize);
  return reassemble(*header, length);
}

std::optional<std::span<const uint8_t>> NetClient2::reassemble(const zk::protocol::DatagramHeader& h,
                                                               size_t length) {
  // length is at least kHeaderSize here, because readHeader refused anything shorter.
  const size_t pieceLen = length - zk::protocol::kHeaderSize;
  auto it = m_pending.find(h.messageId);
  if (it == m_pending.end()) {
    // A fragCount of 0 passes this check and creates an entry with no slots and missing 0, which
    // completes at once as an empty message.
    if (h.fragCount > kMaxFragments) {
      std::cerr << "something is wrong: " << h.fragCount << std::endl;
      return std::nullopt;
    }
    // Evicts the entry with the smallest order, which is the earliest created, so no more than
    // kMaxPending entries are kept.
    if (m_pending.size() >= kMaxPending) {
      auto oldest = std::min_element(m_pending.begin(), m_pending.end(),
                                     [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
      m_pending.erase(oldest);
    }
    Pending p;
    p.slots.resize(h.fragCount);
    p.filled.assign(h.fragCount, false);
    p.missing = h.fragCount;
    // The deadline is set once, at the first fragment seen; later fragments do not extend it.
    p.deadline = nowMs32() + kFragmentTimeoutMs;
    p.order = m_nextOrder++;
    it = m_pending.emplace(h.messageId, std::move(p)).first;
  }
  Pending& p = it->second;
  // Out-of-range and repeated indices change nothing, so a duplicate cannot lower missing twice;
  // the slot count stays the one from the first fragment.
  if (h.fragIndex < p.slots.size() && !p.filled[h.fragIndex]) {
    // With the 4 MiB limit of 4,194,304 bytes, a message already holding 4,194,000 bytes is
    // dropped when a 500-byte piece arrives.
    if (p.bytes + pieceLen > kMaxMessageBytes) {
      std::cerr << "something is wrong: " << h.fragIndex << std::endl;
      m_pending.erase(it);
      return std::nullopt;
    }
    p.slots[h.fragIndex].assign(m_recv.begin() + zk::protocol::kHeaderSize, m_recv.begin() + length);
    p.filled[h.fragIndex] = true;
    p.bytes += pieceLen;
    --p.missing;
  } else {
    std::cerr << "something is wrong: " << h.fragIndex << std::endl;
  }
  if (p.missing > 0) return std::nullopt;
  // Sized to at least 1 byte, while the returned span keeps length p.bytes.
  m_recv.resize(std::max<size_t>(p.bytes, 1));
  size_t at = 0;
  // Slots are copied in index order, so fragments that arrived out of order come out in sequence.
  for (const auto& slot : p.slots) {
    if (!slot.empty()) std::memcpy(m_recv.data() + at, slot.data(), slot.size());
    at += slot.size();
  }
  // total is read before the erase, which destroys p.
  const size_t total = p.bytes;
  m_pending.erase(it);
  return std::span<const uint8_t>(m_recv.data(), total);
}
