// The master's answer to a list request with 1,000 registered servers:
// records and fragments.

#include <benchmark/benchmark.h>

#include "core/Parameters.h"
#include "net/Fragmenter.h"
#include "net/Protocol.h"
#include "server/MasterServer.h"

static void BM_MasterList1000(benchmark::State& state) {
  zk::master::Config cfg;
  cfg.repliesPerWindow = 1 << 30;
  zk::master::MasterServer master(cfg);
  for (int p = 1; p <= 1000; ++p) {
    Parameters params;
    params.set("port", p);
    std::vector<uint8_t> body(1 + params.size());
    body[0] = zk::protocol::MASTER_HEARTBEAT;
    params.write(body.data() + 1);
    // 40 addresses with 25 ports each, within the per-address bound.
    master.handle(zk::protocol::datagram(0, body), 0x0100000Au + (uint32_t(p % 40) << 24), 1, 0);
  }
  const uint8_t req[] = {zk::protocol::MASTER_LIST};
  const auto request = zk::protocol::datagram(5, req);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& d : master.handle(request, 0x0100007F, 1, 0)) bytes += d.size();
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["servers"] = double(master.serverCount());
}
BENCHMARK(BM_MasterList1000);
