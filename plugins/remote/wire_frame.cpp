/*
 * Builds the frames of the remote protocol in memory and does no sending itself. Requests go into
 * a std::string: build_request_frame calls build_request_head, which draws an id, writes the
 * header and the body head, and leaves the payload to be added after them. The small control
 * frames go into a host byte array through build_at_start. Headers start from bare_header, so
 * fields nobody sets stay zero. The request counter is the one piece of shared mutable state.
 */
#include "wire_frame.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace vyx::remote {

namespace {

constexpr uint8_t kMagic[4] = {'d', 'B', 'u', 'G'};

std::atomic<uint32_t> g_request_counter{1};

void put_header(std::string& out, int32_t id, uint32_t kind, int32_t body_length,
                std::string_view service) {
    // Starting from a zeroed header pads a short service name: 5 bytes copied leave 15 zeros in
    // its 20-byte field.
    Header h = bare_header();
    write_i32(&h[kOffRequestId], id);
    write_u32(&h[kOffBodyKind], kind);
    write_i32(&h[kOffBodyLength], body_length);
    const std::size_t n = std::min(service.size(), kServiceNameSize);
    if (n) std::memcpy(&h[kOffServiceName], service.data(), n);
    out.append(reinterpret_cast<const char*>(h.data()), h.size());
}

void put_body_head(std::string& out, int32_t type) {
    uint8_t head[kBodyHeadSize] = {};
    write_i32(head, type);
    head[4] = 4;  // int16 4, then int16 flags 0
    out.append(reinterpret_cast<const char*>(head), sizeof head);
}

}  // namespace

// Reads four bytes without a length check, so the caller must already hold at least that many.
bool header_magic_ok(const uint8_t* header) { return std::memcmp(header, kMagic, 4) == 0; }

Header bare_header() {
    Header h{};
    std::memcpy(h.data(), kMagic, 4);
    return h;
}

// Relaxed order is enough because callers need distinct ids, not ordering of other memory. The
// unsigned counter wraps without undefined behaviour; after 2147483647 the ids continue as
// negative numbers.
int32_t next_request_id() {
    return static_cast<int32_t>(g_request_counter.fetch_add(1, std::memory_order_relaxed));
}

int32_t build_request_head(std::string& out, int32_t message_type, std::size_t payload_length,
                           std::string_view service) {
    const int32_t id = next_request_id();
    // The body length counts the body head as well: a 100-byte payload announces 108. A caller
    // that sends the payload separately must send exactly payload_length bytes, or the peer loses
    // the start of the next frame.
    put_header(out, id, 0, static_cast<int32_t>(payload_length + kBodyHeadSize), service);
    put_body_head(out, message_type);
    return id;
}

int32_t build_request_frame(std::string& out, int32_t message_type, const void* payload,
                            std::size_t payload_length, std::string_view service) {
    // One reservation covers all three appends; what out already holds is kept, and the frame
    // follows it.
    out.reserve(out.size() + kHeaderSize + kBodyHeadSize + payload_length);
    const int32_t id = build_request_head(out, message_type, payload_length, service);
    if (payload_length) out.append(static_cast<const char*>(payload), payload_length);
    return id;
}

Header header_of(int32_t id, uint32_t kind, int32_t body_length) {
    Header h = bare_header();
    write_i32(&h[kOffRequestId], id);
    write_u32(&h[kOffBodyKind], kind);
    write_i32(&h[kOffBodyLength], body_length);
    return h;
}

namespace {

// Writes a header (and, when type is not 0, a body head) at the start of an empty array.
std::size_t build_at_start(ByteArray& out, int32_t id, uint32_t kind, int32_t body_length,
                           int32_t type) {
    const Header h = header_of(id, kind, body_length);
    out.append(reinterpret_cast<const char*>(h.data()), h.size());
    // Type 0 stands for a frame without body, so the header alone is the whole frame.
    if (type == 0) return kHeaderSize;
    uint8_t head[kBodyHeadSize] = {};
    write_i32(head, type);
    head[4] = 4;
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    return kHeaderSize + kBodyHeadSize;
}

}  // namespace

std::size_t bare_header_build(ByteArray& out) { return build_at_start(out, 0, 0, 0, 0); }

// Carries the id it is given instead of drawing a new one, since it refers to a request already
// numbered.
std::size_t cancel_packet_build(ByteArray& out, int32_t id) {
    return build_at_start(out, id, 0, static_cast<int32_t>(kBodyHeadSize), kMsgCancel);
}

std::size_t done_notice_build(ByteArray& out, int32_t id) {
    return build_at_start(out, id, kDoneNoticeKind, 0, 0);
}

// The answer is either a string literal or the caller's buffer, so it must not be freed and may
// live only as long as that buffer. snprintf cuts a name that does not fit but still terminates
// it.
const char* message_type_name(int32_t type, char* buffer, std::size_t buffer_size) {
    switch (type) {
    case 8: return "P_SERVPARAM";
    case 9: return "P_EVENT";
    case 170: return "P_HQSYNC";
    case 171: return "P_HQSYNCEX";
    case 513: return "P_RUNFUNC";
    case 514: return "P_CANCEL";
    case 515: return "P_REAL";
    case 516: return "P_GRIDR";
    case 517: return "P_GRIDA";
    case 518: return "P_GRIDR";
    case 519: return "P_GRIDF";
    case 520: return "P_GRIDC";
    case 521: return "P_CANCELE";
    case 769: return "P_RUNBG";
    case 771: return "P_STOPBG";
    case 772: return "P_ADMIN";
    case 773: return "P_ADMINE";
    case 774: return "P_ADMINB";
    case 775: return "P_ADMINC";
    case 776: return "P_ADMINL";
    case 1025: return "P_ECHO";
    case 1026: return "P_CLIENTR";
    case 1281: return "P_SUBSCR";
    case 1282: return "P_CANCELS";
    default: break;
    }
    if (!buffer || buffer_size == 0) return "P_OTHER";
    std::snprintf(buffer, buffer_size, "P_%d", type);
    return buffer;
}

}  // namespace vyx::remote
