// String blocks: the key form of string keys (type 6 payload).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyx/abi.h"

namespace vyx::kernel {

uint64_t text_hash(const char* text, size_t length);
StringBlock* string_block_new(const char* text, size_t length);  // null when memory is out
void string_block_free(StringBlock* block);

}  // namespace vyx::kernel
