// The fragmenter: the server side of the transport's reassembly.

#include <gtest/gtest.h>

#include "core/Parameters.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"

namespace proto = zk::protocol;

// 2500 bytes in pieces of 1000 give 3 fragments of 1000, 1000 and 500 bytes. Each has a 60-byte
// header with connection 42, the fragment flag, message id 9, its index and count 3.
TEST(Fragmenter, SplitsIntoNumberedPieces) {
  std::vector<uint8_t> message(2500);
  for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i);
  const auto parts = proto::fragment(42, 9, message, 1000);
  ASSERT_EQ(parts.size(), 3u);
  std::vector<uint8_t> joined;
  for (uint32_t i = 0; i < parts.size(); ++i) {
    const auto h = proto::readHeader(parts[i]);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->connection, 42u);
    EXPECT_TRUE(h->fragment);
    EXPECT_EQ(h->messageId, 9u);
    EXPECT_EQ(h->fragIndex, i);
    EXPECT_EQ(h->fragCount, 3u);
    joined.insert(joined.end(), parts[i].begin() + 60, parts[i].end());
  }
  EXPECT_EQ(parts[2].size(), 60u + 500u);
  EXPECT_EQ(joined, message);
}

TEST(Fragmenter, PlainWhenItFits) {
  // Messages up to the piece size, including empty ones and exactly 1000 bytes, go out as one
  // plain datagram. Its 60-byte header holds only the connection number (3 in byte 0); the message
  // follows.
  for (size_t size : {0u, 1u, 1000u}) {
    const std::vector<uint8_t> message(size, 5);
    const auto parts = proto::fragment(3, 1, message, 1000);
    ASSERT_EQ(parts.size(), 1u);
    std::vector<uint8_t> expected(60, 0);
    expected[0] = 3;
    expected.insert(expected.end(), message.begin(), message.end());
    EXPECT_EQ(parts[0], expected);
  }
  EXPECT_EQ(proto::fragment(1, 1, std::vector<uint8_t>(3, 1), 0).size(), 3u);  // piece size 0 counts as 1
  // Fewer than 60 bytes cannot hold a header, so readHeader gives nothing.
  EXPECT_FALSE(proto::readHeader(std::vector<uint8_t>(59, 0)));
}

// A heartbeat is an all-zero 60-byte header, the MASTER_HEARTBEAT type byte at offset 60, then
// Parameters with the port as text.
TEST(Fragmenter, HeartbeatCarriesThePort) {
  const auto d = proto::heartbeatDatagram(15050);
  ASSERT_GT(d.size(), 61u);
  EXPECT_EQ(d[60], proto::MASTER_HEARTBEAT);
  Parameters p;
  p.read(d.data() + 61, d.size() - 61);
  EXPECT_EQ(p.get("port"), "15050");
  for (size_t i = 0; i < 60; ++i) EXPECT_EQ(d[i], 0) << i;
}
