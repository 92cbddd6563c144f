#include "sessions/liveness.h"

#include <optional>

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include "common.h"
#include "routes/my_route.h"
#include "routes/pg_route.h"

namespace vyx::database {
namespace {

bool postgresql_alive(const pg::Connection& c) {
    Poco::FastMutex::ScopedLock lock(*c.mutex);
    if (PQstatus(c.conn) != CONNECTION_OK) return false;
    // libpq marks the connection bad when the round trip fails
    pg::Result answer(PQexec(c.conn, ""));
    return PQstatus(c.conn) == CONNECTION_OK;
}

bool odbc_alive(DBSession& s) {
    Poco::Data::Session& session = *s.session;
    if (!session.isConnected()) return false;  // the driver knows it is dead
    try {
        Poco::Data::Statement probe(session);
        probe << (iequals(s.name, "oracle") ? "SELECT 1 FROM DUAL" : "SELECT 1");
        probe.execute();
        return true;
    } catch (const Poco::Exception&) {
        // a failed probe on a live connection is the probe's own fault (a dialect without it)
        return session.isConnected();
    }
}

// The settings a script may have made on a session, carried over to its new connection; what
// the connector can't read or set is skipped.
void copy_settings(Poco::Data::Session& from, Poco::Data::Session& to) {
    for (const char* property : {"maxFieldSize", "queryTimeout", "dbEncoding"}) {
        try {
            to.setProperty(property, from.getProperty(property));
        } catch (const Poco::Exception&) {
        }
    }
    for (const char* feature : {"autoExtract", "autoCommit"}) {
        try {
            to.setFeature(feature, from.getFeature(feature));
        } catch (const Poco::Exception&) {
        }
    }
    try {
        to.setLoginTimeout(from.getLoginTimeout());
        to.setConnectionTimeout(from.getConnectionTimeout());
    } catch (const Poco::Exception&) {
    }
}

}  // namespace

bool session_alive(DBSession& s) {
    if (!s.session) return false;
    if (const pg::Connection c = pg::connection_of(s)) return postgresql_alive(c);
    if (MYSQL* c = my::connection_of(s)) return mysql_ping(c) == 0;
    if (is_odbc_session(s)) return odbc_alive(s);
    return s.session->isGood() && s.session->isConnected();
}

bool revive_session(DBSession& s) {
    if (!s.session) return false;
    // The PostgreSQL connector keeps the client's connection object of every failed attempt:
    // ask first whether the server takes connections at all.
    if (pg::connection_of(s) && PQping(s.session->impl()->connectionString().c_str()) != PQPING_OK) return false;
    std::optional<Poco::Data::Session> fresh;
    try {
        fresh.emplace(s.session->connector(), s.session->impl()->connectionString());
    } catch (const Poco::Exception&) {
        return false;  // the server is still away
    }
    copy_settings(*s.session, *fresh);
    dbwrap::quiet_server_notices(*fresh);
    s.connection_cache.reset();  // it belongs to the old connection
    // The session object stays (other threads may hold it); its connection is replaced. Statements
    // made on the dead connection keep that one (their handles belong to it) until they go.
    *s.session = *fresh;
    ++s.reconnects;
    return session_alive(s);
}

}  // namespace vyx::database
