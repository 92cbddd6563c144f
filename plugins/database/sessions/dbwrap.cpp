/*
 * Turns connection URIs into POCO sessions wrapped in DBSession, opened directly or taken from a
 * named pool, and controls who may use them. CreateSessionPtr and CreateSessionPoolPtr register
 * the connectors and split the URI with ParseURI; getPoolSessionPtr needs the pool to have been
 * made first. Work on a session then goes through DBSession::acquire, which waits for the
 * asynchronous statements recorded by add_pending before it gives out the lock.
 */
#include "sessions/dbwrap.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <Poco/Data/MySQL/Connector.h>
#include <Poco/Data/PooledSessionImpl.h>
#include <Poco/Data/ODBC/Connector.h>
#include <Poco/Data/PostgreSQL/Connector.h>
#include <Poco/Data/PostgreSQL/SessionImpl.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SessionFactory.h>
#include <Poco/Exception.h>

namespace vyx::database::dbwrap {
namespace {

void register_connectors() {
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Data::SQLite::Connector::registerConnector();
        Poco::Data::ODBC::Connector::registerConnector();
        Poco::Data::PostgreSQL::Connector::registerConnector();
        Poco::Data::MySQL::Connector::registerConnector();
    });
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, so each char passes through unsigned char first.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// POCO's factory key of a scheme; empty for a scheme no connector serves.
std::string factory_key(const std::string& scheme) {
    if (scheme == "sqlite") return "sqlite";
    if (scheme == "postgresql" || scheme == "postgres") return "postgresql";
    if (scheme == "mysql" || scheme == "mariadb") return "mysql";
    if (scheme == "odbc" || scheme == "mssql" || scheme == "freetds" || scheme == "oracle")
        return "ODBC";  // ODBC, and the dialects reached through it
    return {};
}

struct PoolEntry {
    std::unique_ptr<Poco::Data::SessionPool> pool;
    std::string dialect;
};

std::mutex pools_mutex;
std::map<std::string, PoolEntry>& pools() {
    static auto* p = new std::map<std::string, PoolEntry>();  // outlives every session
    return *p;
}

// Stops the pools' janitor timers when the plug-in unloads, so the process does not wait for
// them at exit. The pools themselves stay: sessions may still point into them.
struct PoolsShutdown {
    ~PoolsShutdown() {
        // pools_mutex is defined above this object, so it still exists when the destructor runs. A
        // pool that throws does not keep the others from being shut down.
        std::lock_guard<std::mutex> guard(pools_mutex);
        for (auto& [name, entry] : pools()) {
            try {
                entry.pool->shutdown();
            } catch (...) {
            }
        }
    }
} pools_shutdown;

}  // namespace

std::unique_lock<std::recursive_mutex> DBSession::acquire(const StopQuery& stopped) {
    std::vector<std::shared_ptr<PendingWork>> running;
    {
        // The list is taken out under pending_mutex_, but the waiting happens without it, so other
        // threads can still call add_pending. Work that nobody owns any more is skipped; running
        // keeps the rest alive.
        std::lock_guard<std::mutex> guard(pending_mutex_);
        for (auto& w : pending_)
            if (auto p = w.lock()) running.push_back(std::move(p));
        pending_.clear();
    }
    for (size_t i = 0; i < running.size(); ++i) {
        if (running[i]->finish(stopped)) continue;
        // Those still running stay pending: the next use of the session waits for them.
        std::lock_guard<std::mutex> guard(pending_mutex_);
        // With three works and a stop at the second, i is 1: the second and third go back, ahead
        // of any added in the meantime, and the finished first stays out.
        pending_.insert(pending_.begin(), running.begin() + static_cast<std::ptrdiff_t>(i), running.end());
        throw WaitStopped();
    }
    // The lock is recursive, so a thread that already holds the session may acquire it again; uses
    // counts that call too.
    std::unique_lock<std::recursive_mutex> held(lock);
    ++uses;
    return held;
}

void DBSession::add_pending(const std::shared_ptr<PendingWork>& work) {
    std::lock_guard<std::mutex> guard(pending_mutex_);
    pending_.push_back(work);
}

bool ParseURI(const std::string& uri, std::string& connector, std::string& connection,
              std::string& dialect) {
    const auto at = uri.find("://");
    if (at == std::string::npos || at == 0) return false;
    const std::string scheme = lower(uri.substr(0, at));
    if (factory_key(scheme).empty()) return false;
    dialect = scheme == "postgres" ? "postgresql" : scheme == "mariadb" ? "mysql" : scheme;
    connector = lower(factory_key(scheme));
    connection = uri.substr(at + 3);
    return true;
}

std::shared_ptr<DBSession> CreateSessionPtr(const char* uri) {
    register_connectors();
    std::string connector, connection, dialect;
    if (!uri || !ParseURI(uri, connector, connection, dialect)) return {};
    // The dialect can stand in for the scheme, since factory_key accepts each dialect name
    // ParseURI gives.
    auto session = std::make_shared<Poco::Data::Session>(
        Poco::Data::SessionFactory::instance().create(factory_key(dialect), connection));
    quiet_server_notices(*session);
    return std::make_shared<DBSession>(std::move(session), dialect);
}

Poco::Data::SessionPool* CreateSessionPoolPtr(const char* name, const char* uri, int min_sessions,
                                              int max_sessions, int idle_seconds) {
    register_connectors();
    std::string connector, connection, dialect;
    if (!name || !uri || !ParseURI(uri, connector, connection, dialect)) return nullptr;
    std::lock_guard<std::mutex> guard(pools_mutex);
    auto& all = pools();
    // Checked and inserted under one lock, so two threads cannot both make the pool. An existing
    // pool is left as it is, even when the URI differs.
    if (all.count(name)) return nullptr;
    auto pool = std::make_unique<Poco::Data::SessionPool>(factory_key(dialect), connection,
                                                          min_sessions, max_sessions, idle_seconds);
    Poco::Data::SessionPool* raw = pool.get();
    all.emplace(name, PoolEntry{std::move(pool), dialect});
    return raw;
}

std::shared_ptr<DBSession> getPoolSessionPtr(const char* name) {
    Poco::Data::SessionPool* pool = nullptr;
    std::string dialect;
    {
        std::lock_guard<std::mutex> guard(pools_mutex);
        auto it = pools().find(name ? name : "");
        if (it == pools().end()) throw Poco::NotFoundException("session pool", name ? name : "");
        pool = it->second.pool.get();
        dialect = it->second.dialect;
    }
    // Taken after pools_mutex is released, so opening a connection does not hold up the other
    // pools. The raw pointer stays good because no pool is removed from the map.
    auto session = std::make_shared<Poco::Data::Session>(pool->get());
    quiet_server_notices(*session);  // the pool may have opened a new connection for it
    return std::make_shared<DBSession>(std::move(session), dialect);
}

namespace {

// The pooled connection's session, which the pool's wrapper keeps to itself.
struct PooledConnection : Poco::Data::PooledSessionImpl {
    // The member pointer is named through this derived struct, which may reach access, yet its
    // type belongs to PooledSessionImpl, so it applies to pooled without a cast to a type the
    // object does not have.
    static Poco::Data::SessionImpl* of(Poco::Data::PooledSessionImpl& pooled) {
        return (pooled.*&PooledConnection::access)();
    }
};

}  // namespace

Poco::Data::SessionImpl* connector_session(Poco::Data::Session& session) {
    Poco::Data::SessionImpl* impl = session.impl();
    if (auto* pooled = dynamic_cast<Poco::Data::PooledSessionImpl*>(impl)) return PooledConnection::of(*pooled);
    return impl;
}

namespace {

void drop_notice(void*, const char*) {}

}  // namespace

void quiet_server_notices(Poco::Data::Session& session) {
    auto* impl = dynamic_cast<Poco::Data::PostgreSQL::SessionImpl*>(connector_session(session));
    // Null for the other connectors, including a PostgreSQL server reached through ODBC.
    if (!impl) return;
    Poco::Data::PostgreSQL::SessionHandle& handle = impl->handle();
    Poco::FastMutex::ScopedLock lock(handle.mutex());
    if (PGconn* conn = handle) PQsetNoticeProcessor(conn, drop_notice, nullptr);
}

std::size_t execute_direct(Poco::Data::Session&, Poco::Data::Statement& statement,
                           const std::string& text) {
    // The text is appended to what the statement already holds, so it must come in empty.
    statement << text;
    return statement.execute(true);
}

}  // namespace vyx::database::dbwrap
