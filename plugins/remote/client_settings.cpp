// A client session made from its settings, and the texts it keeps for scripts: the user
// configuration of the login reply and the default service.
#include "client.h"

namespace vyx::remote {

Client::Client(boost::asio::io_context& io, Handler& handler, ConnectionSettings settings)
    : KQConnection(io, handler),
      settings_(std::move(settings)),
      due_(boost::asio::use_service<DueReplies>(io)),
      resolver_(io),
      connect_timer_(io) {
    if (settings_.time_limit.count() > 0) set_frame_time_limit(settings_.time_limit);
}

// Requests still registered are never answered now.
Client::~Client() { due_.settle(static_cast<int64_t>(pending_.size()), false); }

std::string Client::user_config() const {
    std::lock_guard lock(text_mutex_);
    return user_config_;
}

void Client::set_user_config(std::string text) {
    std::lock_guard lock(text_mutex_);
    user_config_ = std::move(text);
}

std::string Client::default_service() const {
    std::lock_guard lock(text_mutex_);
    return default_service_;
}

std::string Client::exchange_default_service(std::string service) {
    std::lock_guard lock(text_mutex_);
    std::swap(default_service_, service);
    return service;
}

}  // namespace vyx::remote
