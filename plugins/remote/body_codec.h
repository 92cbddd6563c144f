// Decoding of received bodies by their kind: 0 plain, 5 zlib, 7 and 10 the host converter with a
// key file, any other kind the host converter without key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "wire_frame.h"

namespace client_plugin {

using KeyBytes = std::array<uint8_t, kKeyFileBytes>;

// Key for body kind 7 ("keys/<name>.pri") or 10 ("keys/<name>.pri2"), relative to the current
// directory. The name is the header's key name up to its first NUL (at most 40 bytes); a name
// that is not a plain file name counts as empty. Tries the name, then "_SECURE_"; a try succeeds
// only when 1024 bytes are read.
std::optional<KeyBytes> read_key_file(const uint8_t* key_name_field, bool second_form);

// Decodes the body of a whole frame in place through the host converter (every kind is offered
// to it). On success with a new buffer the frame is resized and the header's body length
// updated; on success the body kind becomes 0. A failure leaves the frame as it was.
void decode_received_body(std::vector<uint8_t>& frame);

// Inflates a zlib stream (window bits 15). Null when the stream is invalid or inflates to more
// than kMaxBodyBytes.
std::optional<std::vector<uint8_t>> zlib_inflate(const uint8_t* data, std::size_t length);

// One received frame, parsed and its body decoded.
class ProtocolFrame {
public:
    // Answers 0 when more bytes are needed, 0xFFFFFFFF for a wrong magic, else the bytes the
    // frame occupied as received.
    uint32_t parse(const uint8_t* data, std::size_t length, bool raw = false);

    const Header& header() const { return header_; }
    int32_t request_id() const { return read_i32(&header_[kOffRequestId]); }
    int32_t body_length() const { return read_i32(&header_[kOffBodyLength]); }
    uint32_t body_kind() const { return read_u32(&header_[kOffBodyKind]); }
    uint32_t arrived_kind() const { return arrived_kind_; }
    // The message type: the header's alternative type while the body is still encoded, else the
    // body's first int32 (0 without one).
    int32_t message_type() const;
    // The bytes after the 8-byte body head (none when the body is shorter).
    const uint8_t* payload() const;
    std::size_t payload_length() const;
    bool parsed() const { return parsed_; }

private:
    void decode_body();

    Header header_{};
    std::vector<uint8_t> body_;
    uint32_t arrived_kind_ = 0;
    bool parsed_ = false;
};

}  // namespace client_plugin
