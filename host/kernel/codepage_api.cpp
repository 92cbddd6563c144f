// The exported conversions of hostctl.h: strict, results in host memory.
#include <cstring>
#include <string>

#include "codepage/text_conversion.h"
#include "vyx/hostctl.h"

using vyx::codepage::Encoding;

namespace {

// Copies `bytes` into a VYX_Malloc block with a terminator of `terminator_size` zero bytes.
void* to_host_block(const std::string& bytes, size_t terminator_size) {
    // Empty text still gets a block holding just the terminator, so null always means failure and
    // never an empty result.
    char* block = static_cast<char*>(VYX_Malloc(bytes.size() + terminator_size));
    if (!block) return nullptr;
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    std::memset(block + bytes.size(), 0, terminator_size);
    return block;
}

char* narrow_result(Encoding from, Encoding to, const void* text, size_t bytes,
                    size_t* out_length) {
    std::string out;
    // A null text is accepted with length 0 and gives an empty string.
    if (!text && bytes) return nullptr;
    if (!vyx::codepage::convert(from, to, text, bytes, out, vyx::codepage::kFailOnBadInput)) return nullptr;
    // Stored before the block is allocated, so the returned pointer, not the length, tells whether
    // the call succeeded. A failed conversion leaves it untouched.
    if (out_length) *out_length = out.size();
    return static_cast<char*>(to_host_block(out, 1));
}

}  // namespace

extern "C" {

VYX_API char* vyx_utf8_to_mbcs(const char* text, size_t length, size_t* out_length) {
    return narrow_result(Encoding::utf8, Encoding::gb18030, text, length, out_length);
}

VYX_API char* vyx_mbcs_to_utf8(const char* text, size_t length, size_t* out_length) {
    return narrow_result(Encoding::gb18030, Encoding::utf8, text, length, out_length);
}

VYX_API char16_t* vyx_mbcs_to_utf16(const char* text, size_t length, size_t* out_units) {
    std::string out;
    if (!text && length) return nullptr;
    if (!vyx::codepage::convert(Encoding::gb18030, Encoding::utf16, text, length, out, vyx::codepage::kFailOnBadInput))
        return nullptr;
    // The converted text is counted in bytes here, two for each unit, and its terminator is a
    // whole zero unit of two bytes.
    if (out_units) *out_units = out.size() / 2;
    return static_cast<char16_t*>(to_host_block(out, 2));
}

// The length comes in units and is doubled to bytes for the converter: 5 units are passed on as 10
// bytes.
VYX_API char* vyx_utf16_to_mbcs(const char16_t* text, size_t units, size_t* out_length) {
    return narrow_result(Encoding::utf16, Encoding::gb18030, text, units * 2, out_length);
}

}  // extern "C"
