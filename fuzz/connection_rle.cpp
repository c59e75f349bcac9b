// Arbitrary bytes through the run-length decoder into one state's worth of
// room: it must agree with decodedSize, never write past the capacity, and a
// decoded buffer must survive a re-encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "connection/RunLength.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  constexpr uint32_t kCap = 16952;
  const uint32_t len = static_cast<uint32_t>(size);
  // Guard bytes after the capacity catch any overrun ASan might not.
  std::vector<uint8_t> out(kCap + 64, 0xA5);
  const auto n = RLE_Uncompress(data, out.data(), len, kCap);
  for (uint32_t i = kCap; i < out.size(); ++i)
    if (out[i] != 0xA5) std::abort();
  const uint32_t sum = decodedSize(data, len);
  if (!n) {
    for (uint32_t i = 0; i < kCap; ++i)
      if (out[i] != 0xA5) std::abort();  // refused input writes nothing
    return 0;
  }
  if (*n != sum || *n > kCap) std::abort();
  std::vector<uint8_t> enc(2 * size_t(*n) + 2);
  enc.resize(compress(out.data(), *n, enc.data()));
  std::vector<uint8_t> back(kCap);
  const auto m = RLE_Uncompress(enc.data(), back.data(), static_cast<uint32_t>(enc.size()), kCap);
  if (!m || *m != *n || std::memcmp(back.data(), out.data(), *n) != 0) std::abort();
  return 0;
}
