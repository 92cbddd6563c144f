#include "plugin_state.h"

#include <stdexcept>

#include "deferred/body_part.h"
#include "io_loop.h"
#include "network_thread_services.h"

#include "value/session_value.h"

namespace vyx::remote {

NetworkContext::NetworkContext() : guard_(boost::asio::make_work_guard(io_)) {}

NetworkContext::~NetworkContext() { stop(); }

namespace {

const NetworkThreadServices& network_thread() {
    return *static_cast<const NetworkThreadServices*>(vyx::deferred::entry_services());
}

}  // namespace

void NetworkContext::serve(void* self) {
    auto& io = static_cast<NetworkContext*>(self)->io_;
    // A handler that throws must not end the loop that serves every session.
    for (;;) {
        try {
            run_io_loop(io, io_poll_window());
            return;
        } catch (...) {
        }
    }
}

void NetworkContext::start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    if (!network_thread().run(&NetworkContext::serve, this))
        throw std::runtime_error("the network thread cannot run the client");
    started_ = true;
}

void NetworkContext::stop() {
    std::lock_guard lock(mutex_);
    if (!io_.stopped()) io_.stop();
    if (started_) network_thread().wait();
}

// Both live for the whole process: sessions still referenced at exit keep sockets on the
// context, so it is stopped at unload but never destroyed.
NetworkContext& network() {
    static NetworkContext* context = new NetworkContext();
    return *context;
}

KQClientHandler& client_handler() {
    static KQClientHandler* handler = new KQClientHandler();
    return *handler;
}

namespace {

// How long the frames a dropped session still has queued (the notice that its last reply was
// taken, say) may take to go out before its connection is closed.
constexpr std::chrono::seconds kDroppedSessionFlushBound{5};

class SessionLease {
public:
    explicit SessionLease(std::shared_ptr<Client> c) : client(std::move(c)) {}
    ~SessionLease() { client->close_when_written(kDroppedSessionFlushBound); }
    SessionLease(const SessionLease&) = delete;
    SessionLease& operator=(const SessionLease&) = delete;

    const std::shared_ptr<Client> client;
};

}  // namespace

std::shared_ptr<Client> ClientSessionRegistry::lease(std::shared_ptr<Client> client) {
    auto held = std::make_shared<SessionLease>(std::move(client));
    Client* raw = held->client.get();
    return std::shared_ptr<Client>(std::move(held), raw);
}

std::shared_ptr<Client> ClientSessionRegistry::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

void ClientSessionRegistry::remove(const std::string& id) {
    std::shared_ptr<Client> dropped;
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    dropped = std::move(it->second);
    sessions_.erase(it);
}

void ClientSessionRegistry::clear() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

ClientSessionRegistry& session_registry() {
    static ClientSessionRegistry* registry = new ClientSessionRegistry();
    return *registry;
}

std::shared_ptr<Client> client_session_from_value(const TObject* value) {
    if (!VYX_AnyCheck(value)) return nullptr;
    auto* payload = vyx::session_from_any<ClientSessionType>(VYX_GetAny(value));
    if (!payload) return nullptr;
    return session_registry().find(payload->id);
}

void ClientSessionType::remove(const char* id) noexcept {
    try {
        session_registry().remove(id ? id : "");
    } catch (...) {
    }
}

}  // namespace vyx::remote
