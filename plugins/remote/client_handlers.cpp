#include "client_handlers.h"

#include "body_codec.h"
#include "client.h"

namespace vyx::remote {

void KQHandler::on_packet(FrameRef frame, Connection& c) { c.dispatch(frame); }

void KQHandler::on_raw_packet(FrameRef frame, Connection& c) {
    if (frame.length <= kHeaderSize || read_i32(frame.data + kOffBodyLength) <= 0 ||
        read_u32(frame.data + kOffBodyKind) == 0)
        return on_packet(frame, c);  // nothing to decode
    // The received header followed by the decoded body, in a buffer of its own.
    ByteBuffer decoded(frame.data, frame.length);
    decode_received_body(decoded);
    on_packet(FrameRef{decoded.data(), decoded.size(), &decoded}, c);
}

void KQHandler::on_read_error(const boost::system::error_code&, Connection& c) {
    static_cast<KQConnection&>(c).heartbeat_stop();
}

void KQHandler::on_write_error(const boost::system::error_code&, Connection& c) {
    static_cast<KQConnection&>(c).heartbeat_stop();
}

void KQClientHandler::on_packet(FrameRef frame, Connection& c) { static_cast<Client&>(c).dispatch(frame); }

void KQClientHandler::on_read_error(const boost::system::error_code&, Connection& c) {
    // A refused frame ends reading; the session cannot recover, so it is closed and its
    // waiting requests fail instead of waiting forever.
    static_cast<Client&>(c).refuse_connection();
}

}  // namespace vyx::remote
