// String blocks: the key form of string keys (type 6 payload), counted by their holders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyx/abi.h"

namespace vyx::kernel {

uint64_t text_hash(const char* text, size_t length);
StringBlock* string_block_new(const char* text, size_t length);  // null when memory is out
// One more holder of the block (its text never changes, so holders share it: the keys of many
// tables, a string-block value); answers the block.
StringBlock* string_block_share(StringBlock* block);
// Drops one holder; the last one frees the block.
void string_block_free(StringBlock* block);

}  // namespace vyx::kernel
