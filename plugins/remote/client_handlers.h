// The handlers between a connection's frames and the client's dispatch.
#pragma once

#include "connection.h"

namespace vyx::remote {

// The base handler: frames go to the connection's dispatch, errors stop the heartbeat. A frame
// read in stream mode is decoded first, into a new buffer when the converter makes one.
class KQHandler : public Handler {
public:
    void on_packet(FrameRef frame, Connection& c) override;
    void on_raw_packet(FrameRef frame, Connection& c) override;
    void on_read_error(const boost::system::error_code& ec, Connection& c) override;
    void on_write_error(const boost::system::error_code& ec, Connection& c) override;
    void on_written(std::size_t, Connection&) override {}
};

// The one handler of the plug-in: frames go to the client's dispatch as they are; a refused
// frame ends the connection and fails its waiting requests.
class KQClientHandler : public KQHandler {
public:
    void on_packet(FrameRef frame, Connection& c) override;
    void on_raw_packet(FrameRef frame, Connection& c) override { on_packet(frame, c); }
    void on_read_error(const boost::system::error_code& ec, Connection& c) override;
};

}  // namespace vyx::remote
