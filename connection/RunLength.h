#pragma once
// Byte-oriented run-length code for game states and their XOR deltas.
//
// Byte 0 is a marker M (the least frequent byte value of the input). After it:
//   a byte other than M          one literal byte
//   M, c (c = 0..2)              c + 1 copies of M
//   M, c (c = 3..127), s         c + 1 copies of s
//   M, 0x80|h, l, s              h * 256 + l + 1 copies of s (up to 32,768)

#include <cstdint>
#include <optional>

// Encodes len bytes into out and returns the bytes written (0 for len 0).
// out must hold at least 1 + len + len / 256 bytes; twice len always does.
uint32_t compress(const uint8_t* in, uint32_t len, uint8_t* out);

// The same encoding of in XOR base (len bytes each), counted while XOR-ing:
// the bytes compress would write for that XOR. scratch (len bytes, not
// overlapping the others) receives the XOR; out is sized as for compress.
uint32_t compressXor(const uint8_t* in, const uint8_t* base, uint32_t len, uint8_t* scratch,
                     uint8_t* out);

// Decoded length of an encoded buffer: the sum over its complete items, at
// most UINT32_MAX. An item cut short at the end is not counted.
uint32_t decodedSize(const uint8_t* in, uint32_t len);

// Decodes into out, which holds cap bytes, and returns the decoded length.
// Empty when an item is cut short by the end of the input (M as the last
// byte, a long count without its low byte, a run without its symbol), or when
// the decoded length exceeds cap (then "RLE_Uncompress: <cap> < <length>"
// goes to stderr); nothing is written then. A lone marker byte decodes to 0.
// Bytes of out past the decoded length are left as they were.
std::optional<uint32_t> RLE_Uncompress(const uint8_t* in, uint8_t* out, uint32_t len, uint32_t cap);
