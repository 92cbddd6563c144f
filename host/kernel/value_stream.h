// Value streams: a value as bytes that can cross a process boundary.
//
// Format: "VYXS", version byte 1, then one tagged value, little-endian:
//   0 int32 (4) | 1 real (8) | 3 real marked boolean (8) | 20 int64 (8) | 10 nil
//   2 string, 6 string block, 11 binary: u32 byte count + bytes
//   24 wide string: u32 unit count + UTF-16LE units
//   5 table: u32 entry count, then per entry a key (0 + int32, or 6 + u32 count + bytes) and
//     a value; string keys first in insertion order, then integer keys in ascending order
//   17 matrix: int32 rows, int32 columns, then (rows + 1) x columns values
//   8 graph: int32 number, u32 count + name bytes, then the second and the first table values
//   9 graph group: the second and the first table values
// Values that hold process pointers (functions, expressions, objects, class references, self,
// closures, function pointers) and unknown types cannot be encoded. The decoder checks every
// count against the bytes left, caps nesting and builds nothing it cannot finish.
#pragma once

#include <cstddef>
#include <string>

#include "vyx/abi.h"

namespace vyx::kernel {

constexpr int kStreamMaxDepth = 256;

bool encode_value(const TObject* v, std::string& out);
// Decodes into `out` (a fresh record); on failure `out` is nil and nothing is left allocated.
bool decode_value(VYX_State* L, const void* bytes, size_t length, TObject* out);

}  // namespace vyx::kernel
