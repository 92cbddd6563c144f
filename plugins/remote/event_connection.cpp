/*
 * Builds event frames and sends them either through the connection's queue or with blocking socket
 * calls made in pieces. The blocking exchange sends a block, reads the answer and stores its event
 * id and text in the connection. The id list and the close message put that stored id in their
 * heads, so they belong after the exchange or after set_event_id(). Errors come back through the
 * error_code argument.
 */
#include "event_connection.h"

#include <algorithm>

namespace vyx::remote {

namespace {

constexpr std::size_t kSocketCallBytes = 65536;

}  // namespace

std::string event_frame_head(int32_t data_length, int32_t event_id, int32_t command) {
    Header h = bare_header();
    // The body length counts the event head as well as the data: a 116-byte block gives 24 + 116 =
    // 140.
    write_i32(&h[kOffBodyLength], static_cast<int32_t>(kEventHeadSize) + data_length);
    std::string out(reinterpret_cast<const char*>(h.data()), h.size());
    uint8_t head[kEventHeadSize] = {};
    write_i32(head, 9);
    head[4] = 4;
    write_i32(head + 8, data_length);
    write_i32(head + 12, event_id);
    write_i32(head + 16, command);
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    return out;
}

void EventConnection::event_packet_send(const uint8_t (&block)[kEventBlockSize]) {
    const std::string head = event_frame_head(static_cast<int32_t>(kEventBlockSize), 0, 0);
    send2(head.data(), head.size(), block, kEventBlockSize);
}

void EventConnection::write_all(const std::string& bytes, boost::system::error_code& error) {
    std::size_t done = 0;
    // An error already set on entry means nothing is written. Otherwise 70000 bytes go out as
    // 65536 and then 4464.
    while (!error && done < bytes.size()) {
        const std::size_t n = std::min(kSocketCallBytes, bytes.size() - done);
        done += boost::asio::write(socket(), boost::asio::buffer(bytes.data() + done, n), error);
    }
}

void EventConnection::read_all(uint8_t* data, std::size_t n, boost::system::error_code& error) {
    std::size_t done = 0;
    while (!error && done < n) {
        const std::size_t part = std::min(kSocketCallBytes, n - done);
        done += boost::asio::read(socket(), boost::asio::buffer(data + done, part), error);
    }
}

void EventConnection::event_packet_exchange(const uint8_t (&block)[kEventBlockSize],
                                            boost::system::error_code& error) {
    std::string frame = event_frame_head(static_cast<int32_t>(kEventBlockSize), 0, 0);
    frame.append(reinterpret_cast<const char*>(block), kEventBlockSize);
    write_all(frame, error);
    Header h{};
    while (!error) {
        read_all(h.data(), h.size(), error);
        if (error) return;
        const int32_t length = read_i32(&h[kOffBodyLength]);
        // A frame without a body carries no event head, so the loop goes on to the next header.
        if (length <= 0) continue;
        // Checked before the buffer is allocated, because the length comes from the peer; it is
        // positive here, so the cast keeps its value.
        if (static_cast<std::size_t>(length) > kMaxBodyBytes) {
            error = boost::system::error_code(kInvalidPacket, kqnet_category());
            return;
        }
        ByteBuffer body(static_cast<std::size_t>(length));
        body.resize(static_cast<std::size_t>(length));
        read_all(body.data(), body.size(), error);
        if (error) return;
        // The id occupies bytes 12 to 15, hence the minimum of 16; a shorter body leaves the
        // previous id in place.
        if (body.size() >= 16) event_id_ = read_i32(body.data() + 12);
        const int32_t data_length = body.size() >= 12 ? read_i32(body.data() + 8) : 0;
        // The text starts after the 24-byte head and the first 4 data bytes, and runs to the end
        // of the body whatever data_length says. Without such bytes the earlier text stays.
        if (data_length > 4 && body.size() > 28)
            event_text_.assign(reinterpret_cast<const char*>(body.data()) + 28, body.size() - 28);
        return;
    }
}

void EventConnection::event_ids_send(const int32_t* ids, int32_t count, boost::system::error_code& error) {
    // A negative count is sent as an empty list; 3 ids give a data length of 12.
    const int32_t n = std::max(count, 0);
    std::string frame = event_frame_head(4 * n, event_id_, kEventIds);
    frame.append(reinterpret_cast<const char*>(ids), 4 * static_cast<std::size_t>(n));
    write_all(frame, error);
}

void EventConnection::event_close_send(boost::system::error_code& error) {
    write_all(event_frame_head(0, event_id_, kEventClose), error);
}

}  // namespace vyx::remote
