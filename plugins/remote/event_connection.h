// Event messages (type 9): a connection that carries an event id and an event text, and sends
// or exchanges event frames. An event body starts with a 24-byte head: int32 9, int16 4, int16 0,
// int32 data length (bytes after the head), int32 event id, int32 event command, int32 0.
// The exchange, id and close messages are written and read synchronously, at most 65536 bytes
// per socket call, on a connection whose read loop has not been started.
#pragma once

#include <cstdint>
#include <string>

#include "kq_connection.h"

namespace vyx::remote {

inline constexpr std::size_t kEventHeadSize = 24;
inline constexpr std::size_t kEventBlockSize = 116;
inline constexpr int32_t kEventIds = 2;
inline constexpr int32_t kEventClose = 6602;

class EventConnection : public KQConnection {
public:
    using KQConnection::KQConnection;

    int32_t event_id() const { return event_id_; }
    void set_event_id(int32_t id) { event_id_ = id; }
    const std::string& event_text() const { return event_text_; }

    // Queues header, head {9, 4, 0, 116, 0, 0, 0} and the 116-byte block (two parts).
    void event_packet_send(const uint8_t (&block)[kEventBlockSize]);
    // Writes the same 224 bytes, then reads frames until one has a body: its event id is kept,
    // and its bytes from offset 28 become the event text when its data length is above 4.
    void event_packet_exchange(const uint8_t (&block)[kEventBlockSize], boost::system::error_code& error);
    // Head {9, 4, 0, 4 x count, event id, 2, 0} and the ids.
    void event_ids_send(const int32_t* ids, int32_t count, boost::system::error_code& error);
    // Head {9, 4, 0, 0, event id, 6602, 0}: 108 bytes.
    void event_close_send(boost::system::error_code& error);

private:
    void write_all(const std::string& bytes, boost::system::error_code& error);
    void read_all(uint8_t* data, std::size_t n, boost::system::error_code& error);

    int32_t event_id_ = 0;
    std::string event_text_;
};

// The 84-byte header and 24-byte event head of an event frame with `data_length` bytes after it.
std::string event_frame_head(int32_t data_length, int32_t event_id, int32_t command);

}  // namespace vyx::remote
