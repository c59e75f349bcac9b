#include "connection/RunLength.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kMaxRun = 32768;

struct Scan {
  uint64_t size = 0;  // wide, so no sum of counts can wrap
  bool truncated = false;
};

// One pass over the items: their decoded length, and whether the last one is
// cut short. Never reads past in[len - 1].
Scan scanItems(const uint8_t* in, uint32_t len) {
  Scan r;
  if (len == 0) return r;
  const uint8_t m = in[0];
  uint32_t i = 1;
  while (i < len) {
    const uint8_t b = in[i];
    if (b != m) {
      ++r.size;
      ++i;
      continue;
    }
    if (len - i < 2) {
      r.truncated = true;
      break;
    }
    const uint8_t c = in[i + 1];
    if (c <= 2) {
      r.size += c + 1u;
      i += 2;
    } else if (!(c & 0x80)) {
      if (len - i < 3) {
        r.truncated = true;
        break;
      }
      r.size += c + 1u;
      i += 3;
    } else {
      if (len - i < 4) {
        r.truncated = true;
        break;
      }
      r.size += (static_cast<uint32_t>(c & 0x7f) << 8) + in[i + 2] + 1u;
      i += 4;
    }
  }
  return r;
}

void fill(uint8_t* out, uint8_t v, uint32_t n) { std::memset(out, v, n); }

// Length of the run of in[0] starting at in, at most limit (>= 1). Compares
// 32, then eight bytes at a time: states are mostly long runs of zeros.
uint32_t runLength(const uint8_t* in, uint32_t limit) {
  const uint8_t s = in[0];
  if (limit == 1 || in[1] != s) return 1;  // the common case in noisy data
  uint32_t run = 2;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern = 0x0101010101010101ull * s;
    while (limit - run >= 32) {
      uint64_t w[4];
      std::memcpy(w, in + run, 32);
      if (((w[0] ^ pattern) | (w[1] ^ pattern) | (w[2] ^ pattern) | (w[3] ^ pattern)) != 0) break;
      run += 32;
    }
    while (limit - run >= 8) {
      uint64_t w;
      std::memcpy(&w, in + run, 8);
      if (const uint64_t diff = w ^ pattern) return run + static_cast<uint32_t>(std::countr_zero(diff) / 8);
      run += 8;
    }
  }
  while (run < limit && in[run] == s) ++run;
  return run;
}

// The marker is the least frequent byte value, the lowest among equals. When
// some value does not occur at all that is simply the lowest absent value, so
// a first pass only notes which values occur (a plain store per byte, no
// counter chains); a full count is needed only when all 256 occur. Game states
// and their deltas are mostly zero bytes: all-zero 32-byte blocks are noted at
// once.
struct Presence {
  uint8_t seen[256] = {};

  void addWord(uint64_t w) {
    for (int k = 0; k < 8; ++k, w >>= 8) seen[w & 0xff] = 1;
  }
  void addBlock(const uint64_t (&w)[4]) {
    for (uint64_t x : w) {
      if (x == 0) seen[0] = 1;
      else addWord(x);
    }
  }
  void addTail(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) seen[p[i]] = 1;
  }
  // Whether every value has been noted (then only a full count can decide).
  bool all() const {
    uint64_t a = ~0ull;
    for (int k = 0; k < 32; ++k) {
      uint64_t w;
      std::memcpy(&w, seen + 8 * k, 8);
      a &= w;
    }
    return a == 0x0101010101010101ull;
  }
};

// Noisy input shows every value within a few hundred bytes; compress looks for
// that every this many bytes so that such input is counted at once (deltas,
// mostly zeros, are better served by one plain pass).
constexpr uint32_t kAllCheck = 1024;

void load4(const uint8_t* p, uint64_t (&w)[4]) { std::memcpy(w, p, 32); }

uint8_t chooseMarker(const Presence& p, const uint8_t* in, uint32_t len) {
  for (unsigned v = 0; v < 256; ++v)
    if (!p.seen[v]) return static_cast<uint8_t>(v);
  // Four tables, so a long run of one value is not one chain of increments
  // of the same counter.
  uint32_t part[4][256] = {};
  uint32_t i = 0;
  for (; len - i >= 4; i += 4) {
    ++part[0][in[i]];
    ++part[1][in[i + 1]];
    ++part[2][in[i + 2]];
    ++part[3][in[i + 3]];
  }
  for (; i < len; ++i) ++part[0][in[i]];
  unsigned m = 0;
  uint32_t best = part[0][0] + part[1][0] + part[2][0] + part[3][0];
  for (unsigned v = 1; v < 256; ++v) {
    const uint32_t c = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    if (c < best) {
      best = c;
      m = v;
    }
  }
  return static_cast<uint8_t>(m);
}

// Writes the items of in[0..len) after the marker byte; returns the bytes written.
uint32_t encodeItems(const uint8_t* in, uint32_t len, uint8_t marker, uint8_t* out) {
  uint32_t o = 0;
  out[o++] = marker;
  uint32_t i = 0;
  while (i < len) {
    const uint8_t s = in[i];
    if (i + 1 == len || in[i + 1] != s) {
      // A run of one, most of noisy data: a literal (or M, 0) straight away.
      out[o++] = s;
      if (s == marker) out[o++] = 0;
      ++i;
      continue;
    }
    const uint32_t run = runLength(in + i, len - i < kMaxRun ? len - i : kMaxRun);
    i += run;
    if (run <= 3) {
      if (s == marker) {
        out[o++] = marker;
        out[o++] = static_cast<uint8_t>(run - 1);
      } else {
        for (uint32_t k = 0; k < run; ++k) out[o++] = s;
      }
    } else if (run <= 128) {
      out[o++] = marker;
      out[o++] = static_cast<uint8_t>(run - 1);
      out[o++] = s;
    } else {
      const uint32_t c = run - 1;
      out[o++] = marker;
      out[o++] = static_cast<uint8_t>(0x80 | (c >> 8));
      out[o++] = static_cast<uint8_t>(c & 0xff);
      out[o++] = s;
    }
  }
  return o;
}

}  // namespace

uint32_t compress(const uint8_t* in, uint32_t len, uint8_t* out) {
  if (len == 0) return 0;
  Presence p;
  uint32_t i = 0;
  for (; len - i >= 32; i += 32) {
    if (i % kAllCheck == 0 && i > 0 && p.all()) break;
    uint64_t w[4];
    load4(in + i, w);
    p.addBlock(w);
  }
  if (len - i < 32) p.addTail(in + i, len - i);
  return encodeItems(in, len, chooseMarker(p, in, len), out);
}

uint32_t compressXor(const uint8_t* in, const uint8_t* base, uint32_t len, uint8_t* scratch,
                     uint8_t* out) {
  if (len == 0) return 0;
  Presence p;
  uint32_t i = 0;
  for (; len - i >= 32; i += 32) {
    uint64_t a[4], b[4];
    load4(in + i, a);
    load4(base + i, b);
    for (int k = 0; k < 4; ++k) a[k] ^= b[k];
    std::memcpy(scratch + i, a, 32);
    p.addBlock(a);
  }
  for (uint32_t k = i; k < len; ++k) scratch[k] = in[k] ^ base[k];
  p.addTail(scratch + i, len - i);
  return encodeItems(scratch, len, chooseMarker(p, scratch, len), out);
}

uint32_t decodedSize(const uint8_t* in, uint32_t len) {
  const uint64_t n = scanItems(in, len).size;
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                   : static_cast<uint32_t>(n);
}

std::optional<uint32_t> RLE_Uncompress(const uint8_t* in, uint8_t* out, uint32_t len, uint32_t cap) {
  if (len == 0) return 0u;
  const Scan s = scanItems(in, len);
  if (s.truncated) return std::nullopt;
  if (s.size > cap) {
    std::fprintf(stderr, "RLE_Uncompress: %u < %llu\n", static_cast<unsigned>(cap),
                 static_cast<unsigned long long>(s.size));
    return std::nullopt;
  }
  // The scan has proved every item complete and the total within cap.
  const uint8_t m = in[0];
  uint32_t o = 0;
  uint32_t i = 1;
  while (i < len) {
    const uint8_t b = in[i];
    if (b != m) {
      out[o++] = b;
      ++i;
      continue;
    }
    const uint8_t c = in[i + 1];
    if (c <= 2) {
      fill(out + o, m, c + 1u);
      o += c + 1u;
      i += 2;
    } else if (!(c & 0x80)) {
      fill(out + o, in[i + 2], c + 1u);
      o += c + 1u;
      i += 3;
    } else {
      const uint32_t n = (static_cast<uint32_t>(c & 0x7f) << 8) + in[i + 2] + 1u;
      fill(out + o, in[i + 3], n);
      o += n;
      i += 4;
    }
  }
  return o;
}
