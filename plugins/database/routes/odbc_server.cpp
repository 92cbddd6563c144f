/*
 * Reads what an ODBC driver reports about a session's connection: its raw handle, the product name
 * and whether a PostgreSQL transaction has failed. The handle lookup underlies the other two
 * functions, and the transaction probe runs only when the name is exactly PostgreSQL. Failed ODBC
 * calls give an empty name or false; only the handle lookup throws.
 */
#include "routes/odbc_server.h"

#include <sqlext.h>

#include <algorithm>

#include <Poco/Any.h>
#include <Poco/Data/ODBC/SessionImpl.h>
#include <Poco/Exception.h>

#include "common.h"

namespace vyx::database {

SQLHDBC odbc_connection_handle(Poco::Data::Session& session) {
    try {
        return Poco::AnyCast<SQLHDBC>(session.getProperty("handle"));
    } catch (const Poco::Exception&) {
    }
    // Reached when the property lookup threw. The cast gives null for another connector's session.
    auto* impl = dynamic_cast<Poco::Data::ODBC::SessionImpl*>(dbwrap::connector_session(session));
    if (!impl) throw Poco::Exception("session is nullptr", -1);
    return const_cast<SQLHDBC>(impl->dbc().handle());
}

std::string odbc_dbms_name(const DBSession& s) {
    if (!s.session || !is_odbc_session(s)) return {};
    char name[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(odbc_connection_handle(*s.session), SQL_DBMS_NAME, name, sizeof name, &length)))
        return {};
    // The driver reports the full length even when it cut the name, so a length of 300 is clamped
    // to the 255 characters the buffer holds.
    return std::string(name, static_cast<std::size_t>(std::clamp<SQLSMALLINT>(length, 0, sizeof name - 1)));
}

bool odbc_postgresql_transaction_failed(const DBSession& s) {
    if (odbc_dbms_name(s) != "PostgreSQL") return false;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, odbc_connection_handle(*s.session), &stmt))) return false;
    bool failed = false;
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>("SELECT 1")), SQL_NTS))) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[256];
        SQLSMALLINT length = 0;
        for (SQLSMALLINT i = 1; !failed && SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, text,
                                                                     sizeof text, &length)); ++i)
            failed = std::string(reinterpret_cast<const char*>(state)) == "25P02";  // in_failed_sql_transaction
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return failed;
}

}  // namespace vyx::database
