// Helpers shared by the script functions: connector tests, message texts (converted for ODBC
// sessions, secrets removed), result pairs and the session argument rule.
#ifndef SQLDB_COMMON_H
#define SQLDB_COMMON_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <Poco/Exception.h>

#include "sessions/dbwrap.h"
#include "sessions/registry.h"
#include "vyx/host.h"

namespace vyx::database {

bool iequals(std::string_view a, std::string_view b);
std::string to_upper(std::string s);

bool is_odbc_session(const DBSession& s);
bool is_mysql_session(const DBSession& s);
bool is_postgresql_session(const DBSession& s);
bool session_supports_bulk(const DBSession& s);

// Removes the values of password-like keys ("password", "pwd", "pass", "passwd") and URI user
// information passwords from a text, so connection strings never reach a script with them.
std::string redact_secrets(std::string text);

// Message of a failure on session s: secrets removed, converted to the host code page when the
// session is an ODBC one (drivers answer in UTF-8).
std::string session_error_text(const DBSession* s, const std::string& message);
// Secrets removed only.
std::string plain_error_text(const std::string& message);
// The code a failure reports: the exception's own, or -1 when it has none.
int32_t error_code(const Poco::Exception& e);
// The exception's message, or its display text when the message is empty.
std::string exception_text(const Poco::Exception& e);

// Result pair writers: [0] = status, [1] = text / int.
void set_pair(VYX_State* L, TObject* result, int32_t status, const std::string& text);
void set_pair_int(VYX_State* L, TObject* result, int32_t status, int32_t value);
TObject* pair_slot(VYX_State* L, TObject* result, int32_t key);

// An output written into a variable replaces its value wholly: the cell's old content is
// released and the cell becomes a new, empty table.
Hash* fresh_table(VYX_State* L, TObject* cell, int32_t hint);

// Runs body; Poco failures become [code, message] through on_poco, any other failure
// [-1, message]. Everything is caught: nothing crosses into the host.
template <class Body, class OnPoco>
void with_failure_pair(VYX_State* L, TObject* result, Body&& body, OnPoco&& on_poco) {
    try {
        body();
    } catch (const Poco::Exception& e) {
        on_poco(e);
    } catch (const std::exception& e) {
        set_pair(L, result, -1, plain_error_text(e.what()));
    } catch (...) {
        set_pair(L, result, -1, "unknown error");
    }
}

// with_failure_pair where a Poco failure reports its own code and its message on session s.
template <class Body>
void with_session_failure_pair(VYX_State* L, TObject* result, const DBSession* s, Body&& body) {
    with_failure_pair(L, result, std::forward<Body>(body), [&](const Poco::Exception& e) {
        set_pair(L, result, error_code(e), session_error_text(s, exception_text(e)));
    });
}

// Waits on a session's asynchronous statements look at this: they end (dbwrap::WaitStopped,
// "stopped") when the calling interpreter is asked to stop, its task canceled or the process
// ending.
inline dbwrap::StopQuery stop_query(VYX_State* L) {
    return [L] { return VYX_StopRequested(L) != 0; };
}

inline constexpr const char* kNoSession = "can't found db session";
// Message of a connection that is gone (never the connection string).
inline constexpr const char* kConnectionLost = "the connection to the database server is lost";

}  // namespace vyx::database

#endif
