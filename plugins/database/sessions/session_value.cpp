// The "dbisession" object type: create, destroy and member callbacks.
#include "sessions/session_value.h"

#include <Poco/Any.h>
#include <Poco/Data/DataException.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include "common.h"
#include "value/boundary.h"
#include "value/typed_value.h"

namespace vyx::database {
namespace {

using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;

// The payload starts with an empty key, which matches no entry because registered keys have a
// prefix. Until a registered key is stored in it, the value behaves like a closed session.
void* session_create(VYX_State* L, TObject*, int) {
    return vyx::guarded_create(L, [] { return new TDbiSession(); });
}

void session_destroy(VYX_State* L, void* object) {
    if (!object) return;
    auto* payload = static_cast<TDbiSession*>(object);
    // The lambda reads the key, so the payload is deleted after it. The connection stays open
    // while another holder still uses the session.
    vyx::guarded_destroy(L, [&] { session_unregister(payload->key); });
    delete payload;
}

// Chooses the query by connector, not by dialect, so an "mssql" session, which runs over ODBC,
// ends in the exception. PostgreSQL's lastval() itself fails when the session has not used a
// sequence yet. session_member turns both into a refusal. The query runs on the session's own
// connection, because these values are kept per connection.
int64_t last_row_id(DBSession& s) {
    Poco::Data::Session& session = *s.session;
    const std::string connector = session.connector();
    Poco::Int64 id = 0;
    if (connector == "sqlite")
        session << "SELECT last_insert_rowid()", into(id), now;
    else if (iequals(connector, "postgresql"))
        session << "SELECT lastval()", into(id), now;
    else if (connector == "MySQL")
        session << "SELECT LAST_INSERT_ID()", into(id), now;
    else
        throw Poco::NotImplementedException("lastrowid not implemented for connector", connector);
    return id;
}

// Expects the session to be held and the name in lower case, as names are compared exactly.
// AnyCast throws when a property holds another type than the one asked for, which session_member
// answers as a failure. An unknown name gives -1, but session_member filters those out beforehand.
int read_member(VYX_State* L, DBSession& s, const std::string& name, TObject* result) {
    Poco::Data::Session& session = *s.session;
    if (name == "maxfieldsize") {
        VYX_SetInt64(L, result, static_cast<int64_t>(
                                    Poco::AnyCast<std::size_t>(session.getProperty("maxFieldSize"))));
    } else if (name == "logintimeout") {
        VYX_SetInt64(L, result, static_cast<int64_t>(session.getLoginTimeout()));
    } else if (name == "connectiontimeout") {
        VYX_SetInt64(L, result, static_cast<int64_t>(session.getConnectionTimeout()));
    } else if (name == "querytimeout") {
        VYX_SetInt(L, result, Poco::AnyCast<int>(session.getProperty("queryTimeout")));
    } else if (name == "dbencoding") {
        const auto text = Poco::AnyCast<std::string>(session.getProperty("dbEncoding"));
        VYX_SetStringEx(L, result, text.data(), static_cast<int32_t>(text.size()));
    } else if (name == "autocommit") {
        VYX_SetInt(L, result, session.getFeature("autoCommit") ? 1 : 0);
    } else if (name == "autoextract") {
        VYX_SetInt(L, result, session.getFeature("autoExtract") ? 1 : 0);
    } else if (name == "connector") {
        const std::string text = session.connector();
        VYX_SetStringEx(L, result, text.data(), static_cast<int32_t>(text.size()));
    } else if (name == "dialect") {
        VYX_SetStringEx(L, result, s.name.data(), static_cast<int32_t>(s.name.size()));
    } else if (name == "lastrowid") {
        VYX_SetInt64(L, result, last_row_id(s));
    } else {
        return -1;
    }
    return 1;
}

// Must list the same names as the branches of read_member: one added only there would be answered
// with the key instead of its value.
bool is_known_member(const std::string& name) {
    static const char* const names[] = {"maxfieldsize", "logintimeout", "connectiontimeout",
                                        "querytimeout", "dbencoding", "autocommit",
                                        "autoextract", "connector", "dialect", "lastrowid"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// A write name given a value of the wrong kind is refused (false) before the session is touched:
// numbers for the sizes, timeouts and switches, text for the encoding.
int write_member(DBSession& s, const std::string& name, TObject* value) {
    Poco::Data::Session& session = *s.session;
    // The three read-only names skip the kind check, match no branch below and so end in 1 with
    // nothing changed, just like unknown names.
    if (name == "dbencoding") {
        if (!vyx::value_to_optional_string(value)) return 0;
    } else if (is_known_member(name) && name != "connector" && name != "dialect" && name != "lastrowid") {
        if (!VYX_NumberCheck(value)) return 0;
    }
    // Poco::Any keeps the exact type it is given, so the casts matter: std::size_t for
    // maxFieldSize, int for queryTimeout and std::string for dbEncoding are the types read_member
    // takes out again. For the switches any number but zero means on, so 2 turns autocommit on.
    if (name == "maxfieldsize")
        session.setProperty("maxFieldSize", Poco::Any(static_cast<std::size_t>(VYX_AsInt64(value))));
    else if (name == "logintimeout")
        session.setLoginTimeout(static_cast<std::size_t>(VYX_AsInt64(value)));
    else if (name == "connectiontimeout")
        session.setConnectionTimeout(static_cast<std::size_t>(VYX_AsInt64(value)));
    else if (name == "querytimeout")
        session.setProperty("queryTimeout", Poco::Any(static_cast<int>(VYX_AsInt(value))));
    else if (name == "dbencoding")
        session.setProperty("dbEncoding", Poco::Any(std::string(VYX_AsString(value))));
    else if (name == "autocommit")
        session.setFeature("autoCommit", VYX_AsInt(value) != 0);
    else if (name == "autoextract")
        session.setFeature("autoExtract", VYX_AsInt(value) != 0);
    return 1;
}

// Reading an unknown name gives the key; writing one is accepted and changes nothing. A known
// name on a closed value, or a failure of the database library, answers false.
int session_member(VYX_State* L, TObject* self, const char* member, TObject**, int,
                   TObject* result, int is_set) {
    try {
        TDbiSession* payload = dbi_session_from_any(VYX_GetAny(self));
        if (!payload) return 0;
        // A null member becomes the empty name, which is unknown: reading it gives the key.
        const std::string name = member ? member : "";
        if (is_set) {
            auto s = session_find(payload->key);
            if (!s || !s->session) return 0;
            // guard is declared after s, so it unlocks before s lets go. If the session was
            // unregistered in the meantime, s may be its last holder, and the mutex goes with the
            // session. A stop while waiting throws WaitStopped, which ends in 0 below.
            auto guard = s->acquire(stop_query(L));
            // On a write, result carries the value to be stored.
            return write_member(*s, name, result);
        }
        // Answered from the payload alone, without the registry or the session lock, so the key
        // can be read even after the session was closed or while a statement runs on it.
        if (!is_known_member(name)) {
            VYX_SetStringEx(L, result, payload->key.data(), static_cast<int32_t>(payload->key.size()));
            return 1;
        }
        auto s = session_find(payload->key);
        if (!s || !s->session) return 0;
        // Even plain settings wait for running asynchronous statements, since a POCO session must
        // not be used from two threads at once.
        auto guard = s->acquire(stop_query(L));
        return read_member(L, *s, name, result);
    } catch (...) {
        // DataException by the contract; every other failure (unsupported property, bad cast,
        // unknown connector for lastrowid) is refused the same way instead of escaping.
        return 0;
    }
}

}  // namespace

void session_type_register() {
    // Registered under the same kSessionTypeName that dbi_session_from_any asks for; the two must
    // stay equal for the callbacks to get their payload back.
    VYX_RegisterAnyMan(kSessionTypeName, VYX_NewAnyMan(kSessionTypeName, &session_create,
                                                       &session_destroy, &session_member,
                                                       nullptr, nullptr));
}

}  // namespace vyx::database
