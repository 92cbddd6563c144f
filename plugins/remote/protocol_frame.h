// One received frame, parsed where it lies, its body decoded by kind. A body that decoding
// replaced is owned by the object; otherwise the readers point into the caller's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "body_codec.h"
#include "byte_buffer.h"
#include "wire_frame.h"

namespace vyx::remote {

class VYX_Protocol {
public:
    static constexpr uint32_t kWrongMagic = 0xFFFFFFFFu;

    // Answers 0 when more bytes are needed, kWrongMagic for a wrong magic, else the bytes the
    // frame occupied as received. The header's body length and kind are updated in place when
    // the body is decoded (raw: not decoded). key, when given, serves kinds 7 and 10 unless a key
    // file is found for the frame.
    uint32_t parse(uint8_t* data, std::size_t length, const KeyBytes* key = nullptr, bool raw = false);

    bool parsed() const { return header_ != nullptr; }
    // A body of kind 5 that is not valid zlib or inflates beyond the largest accepted body.
    bool decode_failed() const { return decode_failed_; }

    const uint8_t* header() const { return header_; }
    const uint8_t* body() const { return body_; }
    const uint8_t* payload() const;
    // body length - 8 (0 when the body is shorter than its head).
    std::size_t payload_length() const;
    std::string_view payload_view() const {
        return {reinterpret_cast<const char*>(payload()), payload_length()};
    }
    std::size_t frame_length() const { return header_ ? kHeaderSize + body_size() : 0; }
    int32_t request_id() const { return header_ ? read_i32(header_ + kOffRequestId) : 0; }
    void set_request_id(int32_t id) {
        if (header_) write_i32(header_ + kOffRequestId, id);
    }
    int32_t body_length() const { return header_ ? read_i32(header_ + kOffBodyLength) : 0; }
    uint32_t body_kind() const { return header_ ? read_u32(header_ + kOffBodyKind) : 0; }
    // The kind the frame arrived with.
    uint32_t arrived_kind() const { return arrived_kind_; }
    // The header's alternative type while the body is still encoded, else the body's first
    // int32 (0 without one).
    int32_t message_type() const;
    int16_t head_word() const;
    // The service name field: up to its first NUL, at most 20 bytes.
    std::string_view service_name() const;
    // The alternative type field read as a trailer length when it is not 0 and not above the
    // payload length, else 0; and the payload length without that trailer.
    std::size_t trailer_length() const;
    std::size_t payload_length_without_trailer() const { return payload_length() - trailer_length(); }
    // Bit fields of body byte 6.
    bool flag_bit0() const { return flags_byte() & 1; }
    int flag_code() const;  // bits 1-2: value 2 gives 1, value 4 gives 2, anything else 0
    int flag_bits_3_4() const { return (flags_byte() >> 3) & 3; }
    int flag_bits_5_6() const { return (flags_byte() >> 5) & 3; }

    // The decoded body when decoding made a new buffer (empty otherwise); the frame's readers
    // are not used after this.
    ByteBuffer take_decoded_body() { return std::move(owned_); }
    bool owns_body() const { return owned_.has_storage(); }

private:
    std::size_t body_size() const;
    uint8_t flags_byte() const { return body_size() > 6 ? body_[6] : 0; }
    void decode_body(const KeyBytes* key);

    uint8_t* header_ = nullptr;
    const uint8_t* body_ = nullptr;
    ByteBuffer owned_;
    uint32_t arrived_kind_ = 0;
    bool decode_failed_ = false;
};

}  // namespace vyx::remote
