// The frame of the remote protocol: an 84-byte header, then `body_length` body bytes. A request
// body starts with an 8-byte head {int32 message type, int16 4, int16 flags}, then the payload.
// All integers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "value/dyn_array.h"

namespace vyx::remote {

inline constexpr std::size_t kHeaderSize = 84;
inline constexpr std::size_t kBodyHeadSize = 8;
inline constexpr std::size_t kKeyNameSize = 40;
inline constexpr std::size_t kServiceNameSize = 20;
inline constexpr std::size_t kKeyFileBytes = 1024;
inline constexpr uint32_t kDoneNoticeKind = 0x80000000u;
// Largest body the client accepts or produces by inflation. Frames announcing more are refused,
// so a peer cannot make the client allocate without bound.
inline constexpr std::size_t kMaxBodyBytes = 256u << 20;

// Header field offsets.
inline constexpr std::size_t kOffMagic = 0;
inline constexpr std::size_t kOffReserved = 4;
inline constexpr std::size_t kOffRequestId = 8;
inline constexpr std::size_t kOffBodyKind = 12;
inline constexpr std::size_t kOffBodyLength = 16;
inline constexpr std::size_t kOffKeyName = 20;
inline constexpr std::size_t kOffServiceName = 60;
inline constexpr std::size_t kOffAltMessageType = 80;

enum MessageType : int32_t {
    kMsgLogin = 1,
    kMsgType2 = 2,
    kMsgType3 = 3,
    kMsgType4 = 4,
    kMsgKeyDownload = 257,
    kMsgKeyUpload = 258,
    kMsgKeyList = 259,
    kMsgKeyDelete = 262,
    kMsgRunFunc = 513,
    kMsgCancel = 514,
    kMsgRunBackground = 769,
    kMsgListBackground = 770,
    kMsgStopBackground = 771,
    kMsgAdmin = 772,
    kMsgEcho = 1025,
    kMsgClientRequest = 1026,
    kMsgSubscribe = 1281,
    kMsgCancelSubscription = 1282,
};

using Header = std::array<uint8_t, kHeaderSize>;

inline int32_t read_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void write_i32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void write_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool header_magic_ok(const uint8_t* header);
// A header with the magic and every other field 0.
Header bare_header();
// A header with the request id, body kind and body length given, every other field as in a bare
// header.
Header header_of(int32_t id, uint32_t kind, int32_t body_length);

// Takes the next id of the process-wide request counter (1, 2, ...; wraps as int32).
int32_t next_request_id();

// Appends a whole request frame (header, body head, payload) to out and answers its new id.
// The service name is copied with at most 20 bytes, without terminator when it is 20 long.
int32_t build_request_frame(std::string& out, int32_t message_type, const void* payload,
                            std::size_t payload_length, std::string_view service);
// The first 92 bytes of that frame (header and body head) for a payload sent separately.
int32_t build_request_head(std::string& out, int32_t message_type, std::size_t payload_length,
                           std::string_view service);

// Frame builders on a host byte array; each answers the number of bytes appended. The cancel and
// done-notice builders write their header at the array's start: they expect an empty array.
using ByteArray = vyx::DynArray<char>;
// 84 bytes: the magic, every other field 0 (the heartbeat).
std::size_t bare_header_build(ByteArray& out);
// 92 bytes: header with the request id and body length 8, body {514, 4, 0}.
std::size_t cancel_packet_build(ByteArray& out, int32_t id);
// 84 bytes: header with the request id and body kind 0x80000000 (a reply has been taken).
std::size_t done_notice_build(ByteArray& out, int32_t id);

// Name of a message type; for a code without name "P_%d" (or "P_OTHER" without a buffer).
const char* message_type_name(int32_t type, char* buffer, std::size_t buffer_size);

}  // namespace vyx::remote
