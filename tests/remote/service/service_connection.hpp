// One client connection of the test service: the protocol's connection in stream read mode
// (no heartbeat of its own), its frames checked field by field and dispatched by message type.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "client.h"
#include "client_handlers.h"
#include "protocol_frame.h"
#include "service.hpp"

namespace vyx::remote::test {

using vyx::remote::FrameRef;
using vyx::remote::VYX_Protocol;

class ServiceConnection : public vyx::remote::KQConnection {
public:
    ServiceConnection(boost::asio::io_context& io, vyx::remote::Handler& handler);
    ~ServiceConnection() override;

    void begin();
    void dispatch(FrameRef frame) override;

    // A reply frame: body head {type, 4, 0} and the payload, encoded by kind (5 zlib, 7 and 10
    // the converter with a key file named key_name, another kind the converter without key; a
    // kind the converter does not know goes out as it is).
    void reply(int32_t id, int32_t type, std::string_view payload, uint32_t kind = 0,
               std::string_view key_name = {});
    // Runs fn on the service thread after ms milliseconds.
    void later(int ms, std::function<void()> fn);
    std::shared_ptr<ServiceConnection> self() {
        return std::static_pointer_cast<ServiceConnection>(shared_from_this());
    }

private:
    void validate(const uint8_t* header, const VYX_Protocol& f);
    void on_login(const VYX_Protocol& f);
    void on_run(const VYX_Protocol& f);
    void on_cancel(const VYX_Protocol& f);
    void on_background_start(const VYX_Protocol& f);
    void on_background_list(const VYX_Protocol& f);
    void on_background_stop(const VYX_Protocol& f);
    void on_admin(const VYX_Protocol& f);
    void on_key_request(const VYX_Protocol& f);
    void on_event(const VYX_Protocol& f);

    std::map<int32_t, std::function<void()>> held_;  // replies waiting for their cancel
    int pause_ms_ = 0;
    bool begun_ = false;  // accepted (not only waiting for a connection)
};

// Frames of every service connection go to its dispatch; a refused frame is a protocol
// violation of the client and ends the connection.
class ServiceHandler : public vyx::remote::KQHandler {
public:
    void on_read_error(const boost::system::error_code& ec, vyx::remote::Connection& c) override;
};

// Records of the service's own making (in the service thread's host state).
vyx::remote::Stream run_reply(VYX_State* L, const TObject* result, const ReplyPlan& plan);
std::string key_reply(int32_t type, std::string_view payload);
std::string catalogue_record();
// A kind-5 run reply whose body inflates beyond the client's largest body.
std::string bomb_frame(int32_t id);

}  // namespace vyx::remote::test
