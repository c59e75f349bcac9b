// The game server's datagram handling: a fresh server with a small room and
// two players in play takes a sequence of datagrams from four addresses,
// with ticks in between.
//
// Input: records of [flags u8][length u8][bytes]. Flags bits 0-1 pick the
// sender (0 and 1 are the connected players, 2 and 3 strangers); bit 2 puts
// the sender's own header in front of the bytes (else they are the whole
// datagram); bit 3 runs a tick after it; bits 4-7 advance the clock by that
// many times 400 ms (time-outs, votes, rate limits).

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "core/Console.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"
#include "server/GameServer.h"
#include "world/WorldFile.h"

namespace {

const char* kRoom =
    "<map><world>"
    "<poly><point><x>-512</x><y>0</y><z>-512</z></point><point><x>-512</x><y>0</y><z>512</z></point>"
    "<point><x>512</x><y>0</y><z>512</z></point><point><x>512</x><y>0</y><z>-512</z></point></poly>"
    "</world>"
    "<spawn><x>-200</x><y>24</y><z>0</z><yaw>0</yaw></spawn>"
    "<spawn><x>200</x><y>24</y><z>0</z><yaw>90</yaw></spawn>"
    "<item><name>item_health</name><x>0</x><y>16</y><z>0</z><rt>1000</rt><val>25</val></item>"
    "</map>";

std::vector<uint8_t> connectMessage(const char* name) {
  Parameters p;
  p.set("cl_color_body", "1 0 0");
  p.set("cl_color_eye", "1 1 1");
  p.set("name", name);
  p.set("password", "");
  p.set("version", "2");
  std::vector<uint8_t> m(1 + p.size());
  m[0] = zk::protocol::C2S_CONNECT;
  p.write(m.data() + 1);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const zk::World room = [] {
    std::istringstream in(kRoom);
    return zk::readWorld(in, "room");
  }();
  Console console(200);
  uint64_t sent = 0;
  zk::server::GameServer server(
      console, [&sent](const zk::server::Endpoint&, std::span<const uint8_t> b) { sent += b.size(); },
      [](const std::string&) {});
  server.startMap(room, "room");
  console.variables.set("sv_admin_password", "pw");
  int64_t now = 1000;
  const zk::server::Endpoint ep[4] = {{0x7f000001, 1000}, {0x7f000001, 1001}, {0x0a000001, 1000}, {0x7f000001, 1002}};
  const uint32_t conn[4] = {1, 2, 3, 4};
  server.handleDatagram(ep[0], zk::protocol::datagram(conn[0], connectMessage("a")), now);
  server.handleDatagram(ep[1], zk::protocol::datagram(conn[1], connectMessage("b")), now);
  // Their first inputs (sequence 0) end both joins, so that every input
  // starts from a game in play.
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> input(1 + sizeof(zk::GameInput), 0);
    input[0] = zk::protocol::C2S_INPUT;
    server.handleDatagram(ep[i], zk::protocol::datagram(conn[i], input), now);
  }
  server.setBotCount(1);

  size_t pos = 0;
  int records = 0;
  while (pos + 2 <= size && records++ < 64) {
    const uint8_t flags = data[pos];
    const size_t len = data[pos + 1];
    pos += 2;
    const size_t n = len < size - pos ? len : size - pos;
    std::span<const uint8_t> bytes(data + pos, n);
    pos += n;
    const int who = flags & 3;
    if (flags & 4)
      server.handleDatagram(ep[who], zk::protocol::datagram(conn[who], bytes), now);
    else
      server.handleDatagram(ep[who], bytes, now);
    now += int64_t(flags >> 4) * 400;
    if (flags & 8) {
      now += server.tickMs();
      server.update(now);
    }
  }
  return 0;
}
