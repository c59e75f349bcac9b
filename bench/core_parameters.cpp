// Encoding and decoding of a 20-entry parameter set, the size of a typical
// key/value message (connect request, server info).
#include "core/Parameters.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

Parameters sampleSet() {
    Parameters p;
    for (int i = 0; i < 20; ++i)
        p.set("key_" + std::to_string(i), "value text " + std::to_string(i * 37));
    return p;
}

void BM_ParametersWrite(benchmark::State& state) {
    Parameters p = sampleSet();
    std::vector<unsigned char> buf;
    for (auto _ : state) {
        buf.resize(p.size());
        p.write(buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_ParametersWrite);

void BM_ParametersRead(benchmark::State& state) {
    Parameters p = sampleSet();
    std::vector<unsigned char> buf(p.size());
    p.write(buf.data());
    for (auto _ : state) {
        Parameters q;  // a fresh set per message, as the receivers do
        q.read(buf.data(), buf.size());
        benchmark::DoNotOptimize(q);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_ParametersRead);

}  // namespace
