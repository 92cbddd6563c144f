// Session construction over POCO: connection URIs, named session pools, the session object the
// rest of the plug-in holds, and direct execution of statement text.
//
// A connection URI is "<connector>://<connection string>":
//   sqlite://:memory:                         POCO's SQLite connector (file name or :memory:)
//   odbc://Driver=SQLite3;Database=/tmp/x.db  ODBC, the rest is the ODBC connection string
//   postgresql://host=127.0.0.1 port=5432 ... POCO's PostgreSQL connector (libpq keywords)
//   mysql://host=127.0.0.1;port=3306;...      POCO's MySQL connector
// The scheme, lower-cased, is kept as the session's dialect name. The schemes "mssql", "freetds"
// and "oracle" open an ODBC session that keeps that dialect name.
#ifndef SQLDB_DBWRAP_H
#define SQLDB_DBWRAP_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/SessionPool.h>
#include <Poco/Data/Statement.h>

namespace vyx::database::dbwrap {

// Asked while waiting: whether the caller wants to stop waiting (its interpreter was asked to
// stop). An empty one never does.
using StopQuery = std::function<bool()>;

// A wait that gave up because the caller was asked to stop; the awaited work goes on.
class WaitStopped : public Poco::Exception {
public:
    WaitStopped() : Poco::Exception("stopped") {}
};

// Work started on a session that goes on on another thread (an asynchronous statement).
class PendingWork {
public:
    virtual ~PendingWork() = default;
    // Blocks until the work has finished and keeps its outcome for whoever collects it; false
    // when `stopped` said so first (the work still runs).
    virtual bool finish(const StopQuery& stopped) noexcept = 0;
};

// What a statement route keeps on a session's connection between statements (statements kept
// prepared for reuse); it belongs to one connection.
class ConnectionCache {
public:
    virtual ~ConnectionCache() = default;
};

class DBSession {
public:
    DBSession(std::shared_ptr<Poco::Data::Session> s, std::string dialect)
        : session(std::move(s)), name(std::move(dialect)) {}
    std::shared_ptr<Poco::Data::Session> session;  // null when none could be opened
    // Declared after `session`, so it is released before the connection closes; used under `lock`.
    std::unique_ptr<ConnectionCache> connection_cache;
    std::string name;                              // dialect: "sqlite", "odbc", "mysql", ...
    // POCO sessions are not thread-safe: every use of one session is serialised on this lock.
    std::recursive_mutex lock;
    // Times a new connection replaced a dead one; statements of the library made on an earlier
    // connection are made afresh before they run.
    unsigned reconnects = 0;

    // Exclusive uses of the session so far (calls of acquire): tells whether anything else ran on
    // the session between two statements.
    unsigned long uses = 0;

    // Exclusive use of the session: first lets asynchronous statements started on it finish
    // (they use the same connection on a worker thread), then takes the lock. WaitStopped when
    // `stopped` says so while a statement still runs; the statements stay pending then.
    std::unique_lock<std::recursive_mutex> acquire(const StopQuery& stopped = {});
    void add_pending(const std::shared_ptr<PendingWork>& work);

private:
    std::mutex pending_mutex_;
    std::vector<std::weak_ptr<PendingWork>> pending_;
};

// Splits uri into its connector name (lower case), the connection string and the dialect name;
// false when the text has no "<scheme>://" prefix.
bool ParseURI(const std::string& uri, std::string& connector, std::string& connection,
              std::string& dialect);

std::shared_ptr<DBSession> CreateSessionPtr(const char* uri);
// A pool kept under name for the life of the process; null when a pool of that name exists.
Poco::Data::SessionPool* CreateSessionPoolPtr(const char* name, const char* uri, int min_sessions,
                                              int max_sessions, int idle_seconds);
// A session of the named pool; NotFoundException for an unknown pool, and
// SessionPoolExhaustedException when the pool is full.
std::shared_ptr<DBSession> getPoolSessionPtr(const char* name);

// The connector's own session behind session: a session taken from a pool is a wrapper around
// the session of the pooled connection, which is answered instead. Throws the library's
// SessionUnavailableException when the pooled session was given back.
Poco::Data::SessionImpl* connector_session(Poco::Data::Session& session);

// Keeps the server's notices ("table ... does not exist, skipping") of a native PostgreSQL
// session off standard error, where the client library prints them by default: the script's
// standard error is its own, and no other connector prints them. Nothing for other sessions.
// CreateSessionPtr and getPoolSessionPtr do this already; a caller that gives a session a new
// connection calls it again.
void quiet_server_notices(Poco::Data::Session& session);

// Executes text without bindings and answers the affected row count.
std::size_t execute_direct(Poco::Data::Session& session, Poco::Data::Statement& statement,
                           const std::string& text);

}  // namespace vyx::database::dbwrap

#endif
