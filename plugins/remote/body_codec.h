// Body kinds of the protocol: 0 plain, 5 zlib, 7 and 10 the host converter with a key file, any
// other kind the host converter without key. Decoding of received bodies, and the encoders a
// sender of such bodies uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "byte_buffer.h"
#include "wire_frame.h"

namespace vyx::remote {

using KeyBytes = std::array<uint8_t, kKeyFileBytes>;

// Key for body kind 7 ("keys/<name>.pri") or 10 ("keys/<name>.pri2"), relative to the current
// directory. The name is the header's key name up to its first NUL (at most 40 bytes); a name
// that is not a plain file name counts as empty. Tries the name, then "_SECURE_"; a try succeeds
// only when 1024 bytes are read.
std::optional<KeyBytes> read_key_file(const uint8_t* key_name_field, bool second_form);
// The key a body of this kind needs (kinds 7 and 10), looked up by the header's key name field.
std::optional<KeyBytes> key_for_kind(uint32_t kind, const uint8_t* key_name_field);

// Decodes the body of a whole frame in place through the host converter (every kind is offered
// to it). On success with a new buffer the frame is resized and the header's body length
// updated; on success the body kind becomes 0. A failure leaves the frame as it was.
void decode_received_body(ByteBuffer& frame);

// Inflates a kind-5 body (zlib, window bits 15) into a new buffer. Null for another kind, for a
// stream that is not valid zlib, and as soon as the output would pass kMaxBodyBytes.
std::optional<ByteBuffer> zlib_decode_body(uint32_t kind, const uint8_t* data, std::size_t length);
// Deflates a body for kind 5 (default level). Null for another kind or on a zlib error.
std::optional<ByteBuffer> zlib_encode_body(uint32_t kind, const uint8_t* data, std::size_t length);

// Encodes a body through the host converter (direction 1): a new buffer only when the
// converter succeeded and made one.
std::optional<ByteBuffer> encode_body(uint32_t kind, const KeyBytes* key, const uint8_t* data,
                                      std::size_t length);
// The 8-byte body head followed by the payload, encoded: true and the encoded body in out when
// the converter made a new buffer; otherwise false with the plain body in out.
bool encode_request_body(const uint8_t (&head)[kBodyHeadSize], uint32_t kind, const KeyBytes* key,
                         const void* payload, std::size_t payload_length, ByteBuffer& out);

}  // namespace vyx::remote
