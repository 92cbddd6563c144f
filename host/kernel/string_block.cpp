/*
 * Creates and counts shared string blocks, each holding its header, hash and text in one
 * allocation. A new block starts with one holder, sharing adds one, and freeing takes one off
 * until the last holder returns the memory.
 */
#include "kernel/string_block.h"

#include <cstdlib>
#include <cstring>

#include "vyx/host.h"

namespace vyx::kernel {

uint64_t text_hash(const char* text, size_t length) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        h ^= static_cast<unsigned char>(text[i]);
        h *= 1099511628211ull;
    }
    return h;
}

StringBlock* string_block_new(const char* text, size_t length) {
    // Keeps the length within the int32 count, with room to spare for the header.
    if (length > INT32_MAX - 64) return nullptr;
    auto* block = static_cast<StringBlock*>(VYX_Malloc(sizeof(StringBlock) + length + 1));
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(StringBlock));
    block->hash = text_hash(text, length);
    block->refs = 1;
    block->count = static_cast<int32_t>(length);
    if (length) std::memcpy(block->text, text, length);
    block->text[length] = '\0';
    return block;
}

StringBlock* string_block_share(StringBlock* block) {
    // Relaxed order is enough, because the caller already holds the block and it can't vanish
    // meanwhile.
    __atomic_add_fetch(&block->refs, 1, __ATOMIC_RELAXED);
    return block;
}

void string_block_free(StringBlock* block) {
    if (!block) return;
    // Holders may let go on different threads (tables handed between interpreters).
    if (__atomic_sub_fetch(&block->refs, 1, __ATOMIC_ACQ_REL) > 0) return;
    VYX_Free(block);
}

}  // namespace vyx::kernel
