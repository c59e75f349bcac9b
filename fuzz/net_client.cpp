// NetClient2's receive path on arbitrary datagrams: the input is a sequence
// of datagrams, each a u16 little-endian length and its bytes. A datagram whose
// first byte is even gets the transport's own connection number written over
// its first four bytes, so that most inputs reach the fragment reassembly.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/Fragmenter.h"
#include "net/NetClient2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  NetClient2 client("127.0.0.1", 9);
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t len = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
    std::vector<uint8_t> d(data + at + 2, data + at + 2 + len);
    at += 2 + len;
    if (d.size() >= 4 && d[0] % 2 == 0) zk::protocol::writeU32(d.data(), client.connectionNumber());
    const auto m = client.acceptDatagram(d);
    if (m && m->size() > NetClient2::kMaxMessageBytes) std::abort();
    if (client.pendingMessages() > NetClient2::kMaxPending) std::abort();
  }
  return 0;
}
