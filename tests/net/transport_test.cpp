// NetClient2 against a fake peer on loopback: what it sends, which datagrams it
// accepts, and how fragments are put together.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <numeric>
#include <string>

#include "net/Fragmenter.h"
#include "net/Protocol.h"
#include "net/Socket.h"
#include "tests/net/NetTestUtil.h"

using namespace zk::test;
namespace proto = zk::protocol;

namespace {

// Byte i is (i*7 + 3) mod 256, for example 3, 10, 17 for i = 0, 1, 2, so pieces put back at the
// wrong offset no longer compare equal.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// Writes the header with the fragment flag and no checks on index or count, so tests can build
// out-of-range fragments.
std::vector<uint8_t> fragmentDatagram(uint32_t conn, uint32_t id, uint32_t index, uint32_t count,
                                      std::vector<uint8_t> piece) {
  std::vector<uint8_t> d(proto::kHeaderSize);
  proto::writeHeader(d, {conn, true, id, index, count});
  d.insert(d.end(), piece.begin(), piece.end());
  return d;
}

}  // namespace

TEST(Transport, SendsHeaderWithOwnNumberAndZeroes) {
  FakePeer peer;
  NetClient2 a("127.0.0.1", peer.port());
  NetClient2 b("127.0.0.1", peer.port());
  // Each new transport takes the next connection number.
  EXPECT_EQ(b.connectionNumber(), a.connectionNumber() + 1);

  const auto payload = bytesOf({9, 8, 7});
  b.send(payload);
  Parameters p;
  p.set("msg", "bye");
  b.sendMessage(proto::C2S_DISCONNECT, p);
  ASSERT_TRUE(FakePeer::waitFor([&] { return peer.receivedCount() == 2; }));
  const auto got = peer.received();

  // A plain send is a 60-byte header with the number in the first 4 bytes, the rest zero, then the
  // payload as is.
  std::vector<uint8_t> expected(60, 0);
  proto::writeU32(expected.data(), b.connectionNumber());
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(got[0].bytes, expected);

  expected.resize(60);
  // sendMessage puts the type byte (3 here) before the encoded Parameters: count 1, key length 3,
  // value length 3, then "msg" and "bye".
  expected.push_back(3);
  const auto enc = bytesOf({1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'm', 's', 'g', 'b', 'y', 'e'});
  expected.insert(expected.end(), enc.begin(), enc.end());
  EXPECT_EQ(got[1].bytes, expected);
}

TEST(Transport, CreationFailureNamesTheCall) {
  try {
    NetClient2 c("no-such-host.invalid", 1);
    FAIL() << "no exception";
  } catch (const NetClientTransport::Exception& e) {
    // The exception names the call that failed, and what() reads "call() -> text().".
    EXPECT_EQ(e.call(), "gethostbyname");
    EXPECT_EQ(std::string(e.what()), "gethostbyname() -> " + e.text() + ".");
  }
}

// Each row: what the peer sends after the client introduced itself, what the
// client must print on stderr, and the message it delivers (if any).
TEST(Transport, ReceiveChecks) {
  FakePeer peer;
  NetClient2 client("127.0.0.1", peer.port());
  // The client first sends to the peer, so the peer learns the address its datagrams must go back
  // to.
  const sockaddr_in to = introduce(client, peer);
  const uint32_t own = client.connectionNumber();

  struct Row {
    std::string name;
    std::vector<uint8_t> datagram;
    bool second;
    std::string stderrText;
    std::optional<std::vector<uint8_t>> delivered;
  };
  std::vector<uint8_t> ok = proto::datagram(own, bytesOf({5, 6}));
  // A datagram of exactly 60 bytes is delivered as an empty message; one byte less is malformed
  // and is dropped with a warning.
  std::vector<uint8_t> exact60 = proto::datagram(own, {});
  std::vector<uint8_t> short59(exact60.begin(), exact60.end() - 1);
  // A number other than the client's own is reported on stderr with both values and is not
  // delivered.
  std::vector<uint8_t> wrong = proto::datagram(own + 1000, bytesOf({5}));
  const std::vector<Row> rows = {
      {"plain", ok, false, "", bytesOf({5, 6})},
      {"exactly header", exact60, false, "", std::vector<uint8_t>{}},
      {"59 bytes", short59, false, "WARNING: malformed packet (header missing) from 127.0.0.1\n", std::nullopt},
      {"wrong number", wrong, false,
       "got packets with wrong connection sequence number: " + std::to_string(own + 1000) + " vs. " +
           std::to_string(own) + "\n",
       std::nullopt},
      {"other source", ok, true,
       "WARNING: ignoring datagrams from unrecognized source: 127.0.0.1\n"
       "         expected source: 127.0.0.1\n",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peer.sendRaw(to, row.datagram, row.second);
    // A marker datagram after the row: once it arrives the row was handled.
    peer.sendRaw(to, proto::datagram(own, bytesOf({0xEE})));
    testing::internal::CaptureStderr();
    Collect c;
    const bool gotMarker = FakePeer::waitFor([&] {
      client.receive(c);
      // Keeps receiving until the marker is the last message delivered.
      return !c.messages.empty() && c.messages.back() == bytesOf({0xEE});
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.stderrText);
    ASSERT_TRUE(gotMarker);
    // Drops the marker so only what the row's datagram produced is left.
    c.messages.pop_back();
    if (row.delivered) {
      ASSERT_EQ(c.messages.size(), 1u);
      EXPECT_EQ(c.messages[0], *row.delivered);
    } else {
      EXPECT_TRUE(c.messages.empty());
    }
  }
}

TEST(Transport, FragmentsInAnyOrderDeliverOnce) {
  FakePeer peer;
  NetClient2 client("127.0.0.1", peer.port());
  const sockaddr_in to = introduce(client, peer);
  const auto message = pattern(3000);
  SendOptions o;
  // 3000 bytes in 1200-byte pieces give 3 fragments: 1200, 1200 and 600.
  o.pieceSize = 1200;
  o.order = {2, 0, 1};
  o.duplicate = {0};
  testing::internal::CaptureStderr();
  peer.sendMessage(to, message, o);
  Collect c;
  ASSERT_TRUE(receiveUntil(client, c, 1));
  // Sent 2, 0, 0, 1: the repeated 0 is reported and does not disturb the copy.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "something is wrong: 0\n");
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0], message);
  // Once delivered, the message no longer counts as pending.
  EXPECT_EQ(client.pendingMessages(), 0u);
}

TEST(Transport, ReassemblesBeyondOneDatagram) {
  // acceptDatagram is fed directly, so nothing is ever sent to port 9.
  NetClient2 client("127.0.0.1", 9);
  const auto message = pattern(100000);
  const auto parts = proto::fragment(client.connectionNumber(), 77, message, 1200);
  // 100000 / 1200 is 83.3, so 84 pieces, the last one holding 400 bytes.
  ASSERT_EQ(parts.size(), 84u);
  std::optional<std::vector<uint8_t>> got;
  // Fed from the last index to the first, so only the final call, index 0, completes the message.
  for (size_t i = parts.size(); i-- > 0;) {
    const auto m = client.acceptDatagram(parts[i]);
    if (m) got.emplace(m->begin(), m->end());
    EXPECT_EQ(m.has_value(), i == 0);
  }
  EXPECT_EQ(*got, message);
  EXPECT_EQ(client.pendingMessages(), 0u);
}

TEST(Transport, BadFragmentsAreReportedAndDropped) {
  NetClient2 client("127.0.0.1", 9);
  const uint32_t own = client.connectionNumber();
  struct Row {
    std::string name;
    std::vector<std::vector<uint8_t>> datagrams;
    std::string stderrText;
    std::optional<std::vector<uint8_t>> delivered;  // from the last datagram
  };
  // Each row leaves nothing pending. A repeated index keeps the first copy. An index equal to the
  // count is refused while the rest still completes. Count 0 is reported yet yields an empty
  // message. Counts above kMaxFragments, including 0xFFFFFFFF, are refused without delivery.
  const std::vector<Row> rows = {
      {"repeated index keeps the first copy",
       {fragmentDatagram(own, 1, 0, 2, {1}), fragmentDatagram(own, 1, 0, 2, {9}), fragmentDatagram(own, 1, 1, 2, {2})},
       "something is wrong: 0\n",
       bytesOf({1, 2})},
      {"index equal to count",
       {fragmentDatagram(own, 2, 2, 2, {1}), fragmentDatagram(own, 2, 0, 2, {3}), fragmentDatagram(own, 2, 1, 2, {4})},
       "something is wrong: 2\n",
       bytesOf({3, 4})},
      {"count 0 gives an empty message", {fragmentDatagram(own, 3, 0, 0, {1, 2})}, "something is wrong: 0\n",
       std::vector<uint8_t>{}},
      {"oversize count is refused",
       {fragmentDatagram(own, 4, 0, NetClient2::kMaxFragments + 1, {1})},
       "something is wrong: " + std::to_string(NetClient2::kMaxFragments + 1) + "\n",
       std::nullopt},
      {"huge count is refused", {fragmentDatagram(own, 5, 7, 0xFFFFFFFFu, {1})}, "something is wrong: 4294967295\n",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::internal::CaptureStderr();
    std::optional<std::vector<uint8_t>> last;
    for (const auto& d : row.datagrams) {
      const auto m = client.acceptDatagram(d);
      last = m ? std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(m->begin(), m->end())) : std::nullopt;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.stderrText);
    EXPECT_EQ(last, row.delivered);
    EXPECT_EQ(client.pendingMessages(), 0u);
  }
}

TEST(Transport, PendingMessagesAreBounded) {
  NetClient2 client("127.0.0.1", 9);
  const uint32_t own = client.connectionNumber();
  // Opens kMaxPending + 1 two-piece messages with ids 0 to kMaxPending, each holding only its
  // first piece.
  for (uint32_t id = 0; id <= NetClient2::kMaxPending; ++id)
    EXPECT_FALSE(client.acceptDatagram(fragmentDatagram(own, id, 0, 2, {uint8_t(id)})));
  // The count stays at the bound, so one message, the oldest, was dropped to make room.
  EXPECT_EQ(client.pendingMessages(), NetClient2::kMaxPending);
  // The oldest (id 0) was dropped: its second half starts over.
  EXPECT_FALSE(client.acceptDatagram(fragmentDatagram(own, 0, 1, 2, {0})));
  // A newer one is still whole.
  const auto m = client.acceptDatagram(fragmentDatagram(own, 5, 1, 2, {50}));
  ASSERT_TRUE(m);
  EXPECT_EQ(std::vector<uint8_t>(m->begin(), m->end()), bytesOf({5, 50}));
}

TEST(Transport, MessageBytesAreBounded) {
  NetClient2 client("127.0.0.1", 9);
  const uint32_t own = client.connectionNumber();
  const std::vector<uint8_t> piece(60000, 1);
  // floor(K/60000) + 2 pieces, where K is kMaxMessageBytes. The first count-2 pieces total
  // floor(K/60000)*60000, no more than K, while piece count-2 pushes the total past K.
  const uint32_t count = NetClient2::kMaxMessageBytes / piece.size() + 2;
  testing::internal::CaptureStderr();
  uint32_t i = 0;
  for (; i < count; ++i) {
    client.acceptDatagram(fragmentDatagram(own, 1, i, count, piece));
    // Pending falls to 0 only when the message is dropped, which stops the loop at the offending
    // index.
    if (client.pendingMessages() == 0) break;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(i, count - 2);  // the piece that crossed the bound dropped the message
  EXPECT_EQ(err, "something is wrong: " + std::to_string(count - 2) + "\n");
  EXPECT_EQ(client.pendingMessages(), 0u);
}

TEST(Transport, IncompleteMessageExpiresAfterOneSecond) {
  FakePeer peer;
  NetClient2 client("127.0.0.1", peer.port());
  const sockaddr_in to = introduce(client, peer);
  SendOptions o;
  // 20 bytes in pieces of 10 make two fragments, the second sent 1100 ms late.
  o.pieceSize = 10;
  o.delayMs[1] = 1100;
  peer.sendMessage(to, pattern(20), o);
  Collect c;
  ASSERT_TRUE(FakePeer::waitFor([&] {
    client.receive(c);
    return client.pendingMessages() == 1;
  }));
  // The first fragment expires after 1000 ms; the late one (1100 ms) then
  // opens a fresh pending message, and nothing is ever delivered.
  ASSERT_TRUE(FakePeer::waitFor([&] {
    client.receive(c);
    return client.pendingMessages() == 0;
  }));
  ASSERT_TRUE(FakePeer::waitFor([&] {
    client.receive(c);
    return client.pendingMessages() == 1;
  }));
  EXPECT_TRUE(c.messages.empty());
}

TEST(Transport, HandlerThatStopsOnNothingDrainsTheQueue) {
  FakePeer peer;
  NetClient2 client("127.0.0.1", peer.port());
  const sockaddr_in to = introduce(client, peer);
  // Loopback queues a datagram at the receiver before sendto returns.
  for (int i = 0; i < 3; ++i) peer.sendRaw(to, proto::datagram(client.connectionNumber(), bytesOf({i})));
  Collect c;
  client.receive(c);
  EXPECT_EQ(c.messages, (std::vector<std::vector<uint8_t>>{bytesOf({0}), bytesOf({1}), bytesOf({2})}));
  // One receive call drains all three, and the handler sees exactly one empty call at the end,
  // when nothing is left.
  EXPECT_EQ(c.empties, 1);
}

TEST(Transport, WaitsOnDescriptorsAbove1023) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // Raises the soft limit to 1100 where the hard limit allows, so descriptors past 1023 can be
  // opened at all.
  if (lim.rlim_cur < 1100) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 1100);
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur < 1100) GTEST_SKIP() << "descriptor limit too low";
  std::vector<int> fillers;
  // Duplicates stdin until a descriptor reaches 1030 or dup fails, so the client's socket gets a
  // number above 1023.
  for (int fd = dup(0); fd >= 0 && fd < 1030; fd = dup(0)) fillers.push_back(fd);
  FakePeer peer;
  {
    NetClient2 client("127.0.0.1", peer.port());
    const sockaddr_in to = introduce(client, peer);
    peer.sendRaw(to, proto::datagram(client.connectionNumber(), bytesOf({42})));
    Collect c;
    EXPECT_TRUE(receiveUntil(client, c, 1));
  }
  for (int fd : fillers) close(fd);
}

// The fake peer's own knobs, as later tests rely on them.
TEST(Transport, FakePeerKnobs) {
  FakePeer peer;
  NetClient2 client("127.0.0.1", peer.port());
  const sockaddr_in to = introduce(client, peer);
  EXPECT_EQ(peer.connectionOf(to), client.connectionNumber());

  SendOptions wrong;
  // A wrong number on a plain message is reported on stderr and not delivered.
  wrong.connection = client.connectionNumber() + 1;
  testing::internal::CaptureStderr();
  peer.sendMessage(to, bytesOf({1}), wrong);
  SendOptions single;
  // Sends the 2-byte message as a single fragment of count 1, which must still be delivered whole.
  single.forceFragments = true;
  peer.sendMessage(to, bytesOf({2, 3}), single);
  Collect c;
  ASSERT_TRUE(receiveUntil(client, c, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "got packets with wrong connection sequence number: " + std::to_string(client.connectionNumber() + 1) +
                " vs. " + std::to_string(client.connectionNumber()) + "\n");
  EXPECT_EQ(c.messages, std::vector<std::vector<uint8_t>>{bytesOf({2, 3})});

  SendOptions counted;
  // Two 1-byte pieces both claim a count of 5000. Each is refused with its own line, and then the
  // plain {6} is delivered on its own.
  counted.pieceSize = 1;
  counted.fragCount = 5000;
  testing::internal::CaptureStderr();
  peer.sendMessage(to, bytesOf({4, 5}), counted);
  peer.sendMessage(to, bytesOf({6}));
  Collect d;
  ASSERT_TRUE(receiveUntil(client, d, 1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "something is wrong: 5000\nsomething is wrong: 5000\n");
  EXPECT_EQ(d.messages, std::vector<std::vector<uint8_t>>{bytesOf({6})});
}
