// NetQuery: address parsing, the three poll results, reply handling.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/Clock.h"
#include "net/NetQuery.h"
#include "net/Protocol.h"
#include "tests/net/NetTestUtil.h"

using namespace zk::test;
namespace proto = zk::protocol;

// Without a colon the default port is used. After the first colon, leading digits are parsed, and
// an empty or non-digit port gives 0. "1:2" gives 1, and 70000 wraps as a uint16_t cast would, to
// 4464.
TEST(Query, AddressParsing) {
  struct Row {
    std::string text;
    std::string host;
    uint16_t port;
  };
  const std::vector<Row> rows = {
      {"example.org", "example.org", 15050},
      {"127.0.0.1:12345", "127.0.0.1", 12345},
      {"host:", "host", 0},
      {"host:abc", "host", 0},
      {"host:1:2", "host", 1},
      {"host:70000", "host", static_cast<uint16_t>(70000)},
      {"", "", 15050},
      {":99", "", 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const auto t = NetQuery::splitAddress(r.text, 15050);
    EXPECT_EQ(t.host, r.host);
    EXPECT_EQ(t.port, r.port);
  }
}

TEST(Query, SendsRequestToGivenPortAndTakesOneReplyPerPoll) {
  FakePeer peer;
  std::vector<std::vector<uint8_t>> replies;
  // Arguments: address, time-out in ms, default port (unused here because the address has a port),
  // request bytes and reply callback. The request goes out at construction; the wait below never
  // polls.
  NetQuery q(peer.address(), 3000, 1, bytesOf({19}),
             [&](std::span<const uint8_t> r) { replies.emplace_back(r.begin(), r.end()); });
  EXPECT_EQ(q.address(), peer.address());
  ASSERT_TRUE(FakePeer::waitFor([&] { return peer.receivedCount() == 1; }));
  EXPECT_EQ(peer.received()[0].payload().size(), 1u);
  EXPECT_EQ(peer.received()[0].type(), 19);
  // 0 means still waiting: no reply yet and no time-out.
  EXPECT_EQ(q.checkQuery(), 0);

  const sockaddr_in to = peer.lastSender();
  peer.sendMessage(to, bytesOf({1}));
  peer.sendMessage(to, bytesOf({2}));
  int answered = 0;
  ASSERT_TRUE(FakePeer::waitFor([&] {
    // 2 means one reply was passed to the callback. Each poll takes at most one, so two queued
    // replies need two polls returning 2.
    answered += q.checkQuery() == 2;
    return answered == 2;
  }));
  EXPECT_EQ(replies, (std::vector<std::vector<uint8_t>>{bytesOf({1}), bytesOf({2})}));
}

TEST(Query, DefaultPortWithoutColon) {
  FakePeer peer;
  // No port in the address, so the default-port argument, the peer's port, is used.
  NetQuery q("127.0.0.1", 3000, peer.port(), bytesOf({18}), [](std::span<const uint8_t>) {});
  EXPECT_TRUE(FakePeer::waitFor([&] { return peer.receivedCount() == 1; }));
}

TEST(Query, TimesOutWithoutReading) {
  FakePeer peer;
  int calls = 0;
  NetQuery q(peer.address(), 50, 1, bytesOf({19}), [&](std::span<const uint8_t>) { ++calls; });
  ASSERT_TRUE(FakePeer::waitFor([&] { return peer.receivedCount() == 1; }));
  peer.sendMessage(peer.lastSender(), bytesOf({20}));
  // The reply waits in the socket, but the first poll comes after the deadline.
  const int64_t start = Clock::nowMs();
  ASSERT_TRUE(FakePeer::waitFor([&] { return Clock::nowMs() - start > 60; }));
  // The deadline is checked before the socket is read: 1 (timed out) comes back and the queued
  // reply never reaches the callback.
  EXPECT_EQ(q.checkQuery(), 1);
  EXPECT_EQ(calls, 0);
}

TEST(Query, ZeroAndNegativeTimeOutsExpireAtOnce) {
  FakePeer peer;
  for (int timeout : {0, -1, -1000}) {
    // Negative time-outs go through the uint32_t cast; the test expects them to expire at the
    // first poll like 0.
    NetQuery q(peer.address(), static_cast<uint32_t>(timeout), 1, bytesOf({19}), [](std::span<const uint8_t>) {});
    EXPECT_EQ(q.checkQuery(), 1) << timeout;
  }
}

TEST(Query, ReplyFromElsewhereDoesNotAnswer) {
  FakePeer peer;
  NetQuery q(peer.address(), 3000, 1, bytesOf({19}), [](std::span<const uint8_t>) {});
  ASSERT_TRUE(FakePeer::waitFor([&] { return peer.receivedCount() == 1; }));
  SendOptions o;
  o.fromSecondSocket = true;
  // The reply comes from the same host but another socket. It is warned about on stderr and never
  // counts as the answer.
  peer.sendMessage(peer.lastSender(), bytesOf({20}), o);
  testing::internal::CaptureStderr();
  FakePeer::waitFor([&] { return q.checkQuery() != 0 || false; }, 200);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: ignoring datagrams from unrecognized source: 127.0.0.1"), std::string::npos);
  EXPECT_EQ(q.checkQuery(), 0);
}

TEST(Query, ThrowingCallbackPassesThroughAndHandOverEndsPolling) {
  FakePeer peer;
  NetQuery q(peer.address(), 3000, 1, bytesOf({19}),
             [](std::span<const uint8_t>) { throw NetQuery::Error("bad reply"); });
  ASSERT_TRUE(FakePeer::waitFor([&] { return peer.receivedCount() == 1; }));
  peer.sendMessage(peer.lastSender(), bytesOf({20}));
  bool thrown = false;
  FakePeer::waitFor([&] {
    try {
      q.checkQuery();
    } catch (const NetQuery::Error& e) {
      EXPECT_STREQ(e.what(), "bad reply");
      thrown = true;
    }
    return thrown;
  });
  EXPECT_TRUE(thrown);

  // Once the transport is taken, the query has none left, and a further poll throws runtime_error.
  auto t = q.takeTransport();
  ASSERT_TRUE(t);
  try {
    q.checkQuery();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "NetQuery::checkQuery: !m_netclient");
  }
}
