// Process-wide state of the plug-in: the I/O context on the network thread, the one frame
// handler, and the registry of open sessions.
#pragma once

#include <utility>  // before Boost.Asio, which uses std::exchange
#include <atomic>
#include <boost/asio.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "client.h"
#include "client_handlers.h"
#include "vyx/host.h"

namespace vyx::remote {

class NetworkContext {
public:
    NetworkContext();
    ~NetworkContext();
    // Runs the context on the plug-in's network thread, which the entry part started when the
    // plug-in loaded; throws when the thread cannot take it.
    void start();
    // Stops the context and waits until the network thread has left it (unless called on that
    // thread). Idempotent.
    void stop();
    boost::asio::io_context& io() { return io_; }

private:
    static void serve(void* self);

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    bool started_ = false;
    std::mutex mutex_;
};

NetworkContext& network();
KQClientHandler& client_handler();

// Sessions by id ("clientsession$1", "clientsession$2", ...), under one mutex.
//
// What the registry hands out is a use of the session: a pointer to the client that keeps one
// lease alive. When the entry is gone (client_destroy, or the script's value freed) and no call
// or batch job holds a use any more, the lease ends and closes the connection: a session nobody
// can reach again keeps no socket.
class ClientSessionRegistry {
public:
    std::shared_ptr<Client> find(const std::string& id);
    void remove(const std::string& id);
    // Takes the next id, inserts the client and, still under the mutex, runs fill(id).
    template <class F>
    void add(std::shared_ptr<Client> client, F&& fill) {
        const std::string id = "clientsession$" + std::to_string(counter_.fetch_add(1));
        std::shared_ptr<Client> use = lease(std::move(client));
        std::lock_guard lock(mutex_);
        sessions_.emplace(id, std::move(use));
        fill(id);
    }
    void clear();

private:
    // The client, held through a lease whose end closes the connection.
    static std::shared_ptr<Client> lease(std::shared_ptr<Client> client);

    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Client>> sessions_;
    std::atomic<int32_t> counter_{1};
};

ClientSessionRegistry& session_registry();

// The client behind a "$clientsession" value, or null.
std::shared_ptr<Client> client_session_from_value(const TObject* value);

struct ClientSessionType {
    using Object = Client;
    static constexpr const char* type_name = "$clientsession";
    static void remove(const char* id) noexcept;
};

}  // namespace vyx::remote
