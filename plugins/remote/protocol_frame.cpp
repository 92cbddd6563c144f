/*
 * Checks a frame's magic and length, points the object at the header and body inside the caller's
 * buffer and, unless raw is asked for, decodes the body. parse must run before the readers, which
 * all work from the pointers it sets. Decoding writes the new length and kind back into the
 * header, so later reads describe the decoded body while arrived_kind_ keeps the original kind.
 * The caller's buffer must stay alive and writable, since header_ points into it even when the
 * body is owned.
 */
#include "protocol_frame.h"

#include <cstring>

namespace vyx::remote {

uint32_t VYX_Protocol::parse(uint8_t* data, std::size_t length, const KeyBytes* key, bool raw) {
    // Everything is reset first, so an object reused for another frame shows nothing of the last
    // one when parse returns early.
    owned_ = ByteBuffer();
    header_ = nullptr;
    body_ = nullptr;
    arrived_kind_ = 0;
    decode_failed_ = false;
    if (length < kHeaderSize) return 0;
    if (!header_magic_ok(data)) return kWrongMagic;
    const int32_t body_length = read_i32(data + kOffBodyLength);
    if (body_length <= 0) {
        header_ = data;  // a negative length is never used as a length
        arrived_kind_ = read_u32(data + kOffBodyKind);
        return static_cast<uint32_t>(kHeaderSize);
    }
    const std::size_t total = kHeaderSize + static_cast<std::size_t>(body_length);
    // An incomplete body leaves header_ null, so parsed() stays false until a call sees the whole
    // frame.
    if (length < total) return 0;
    header_ = data;
    body_ = data + kHeaderSize;
    arrived_kind_ = body_kind();
    if (!raw) decode_body(key);
    // The total was computed before decoding changed the header's length, so it still counts
    // received bytes.
    return static_cast<uint32_t>(total);
}

void VYX_Protocol::decode_body(const KeyBytes* caller_key) {
    uint32_t kind = body_kind();
    if (kind == kDoneNoticeKind) return;
    std::optional<KeyBytes> file_key = key_for_kind(kind, header_ + kOffKeyName);
    // Kinds 7 and 10 take the key found by key_for_kind, or null without one; other kinds take the
    // caller's key.
    const KeyBytes* key = (kind == 7 || kind == 10) ? (file_key ? &*file_key : nullptr) : caller_key;
    if (kind == 5) {
        auto inflated = zlib_decode_body(kind, body_, body_size());
        if (!inflated) {
            decode_failed_ = true;
            return;
        }
        owned_ = std::move(*inflated);
        body_ = owned_.data();
        write_i32(header_ + kOffBodyLength, static_cast<int32_t>(owned_.size()));
        write_u32(header_ + kOffBodyKind, 0);
        kind = 0;
    }
    void* data = const_cast<uint8_t*>(body_);
    int len = static_cast<int>(body_size());
    VyxReleaseFn release = nullptr;
    // A refused conversion returns before the kind is cleared and does not set decode_failed_.
    if (!ConvertDataEx(static_cast<int>(kind), key ? key->data() : nullptr, 0, &data, &len, &release))
        return;
    if (data != body_) {
        const bool usable = data && len >= 0 && static_cast<std::size_t>(len) <= kMaxBodyBytes;
        try {
            if (usable) owned_ = ByteBuffer(data, static_cast<std::size_t>(len));
        } catch (const std::bad_alloc&) {
        }
        // The converter's buffer has been copied by now and goes back through its own release
        // function, or VYX_Free when it gave none.
        if (data) {
            if (release) release(data, 0);
            else VYX_Free(data);
        }
        if (!usable) return;  // an unusable result leaves the body as it arrived
        body_ = owned_.data();
        write_i32(header_ + kOffBodyLength, static_cast<int32_t>(owned_.size()));
    }
    write_u32(header_ + kOffBodyKind, 0);
}

std::size_t VYX_Protocol::body_size() const {
    const int32_t n = body_length();
    return n > 0 && body_ ? static_cast<std::size_t>(n) : 0;
}

const uint8_t* VYX_Protocol::payload() const {
    return body_size() > kBodyHeadSize ? body_ + kBodyHeadSize : nullptr;
}

std::size_t VYX_Protocol::payload_length() const {
    return body_size() > kBodyHeadSize ? body_size() - kBodyHeadSize : 0;
}

int32_t VYX_Protocol::message_type() const {
    if (!header_ || body_size() == 0) return 0;
    if (body_kind() != 0) return read_i32(header_ + kOffAltMessageType);
    if (body_size() < 4) return 0;
    return read_i32(body_);
}

int16_t VYX_Protocol::head_word() const {
    if (body_size() < 6) return 0;
    int16_t v;
    std::memcpy(&v, body_ + 4, 2);
    return v;
}

std::string_view VYX_Protocol::service_name() const {
    if (!header_) return {};
    const auto* p = reinterpret_cast<const char*>(header_ + kOffServiceName);
    return {p, strnlen(p, kServiceNameSize)};
}

std::size_t VYX_Protocol::trailer_length() const {
    if (!header_) return 0;
    // This is the field message_type() reads while the body is still encoded.
    const int32_t n = read_i32(header_ + kOffAltMessageType);
    if (n <= 0 || static_cast<std::size_t>(n) > payload_length()) return 0;
    return static_cast<std::size_t>(n);
}

int VYX_Protocol::flag_code() const {
    // A flags byte of 0x0D masks to 4 and gives 2; with both bits set the mask gives 6, which
    // falls to 0.
    switch (flags_byte() & 0x6) {
    case 2: return 1;
    case 4: return 2;
    default: return 0;
    }
}

}  // namespace vyx::remote
