// Parameterised statements without result columns on ODBC sessions (inserts, updates, deletes
// run once per call), kept prepared between calls: the next call with the same text binds its
// values to the kept statement instead of preparing it again (through psqlODBC a preparation
// costs three more round trips to the server than the execution itself).
//
// A kept statement was prepared for the tables as they were. It is reused only while that cannot
// have changed: inside one transaction (autocommit off), where the statement's earlier run holds
// the tables it wrote against other sessions' schema changes until the transaction ends, and only
// when nothing else ran on the session in between (no other statement, no commit or rollback, no
// change of a session setting). Anything else drops every kept statement of the session.
#ifndef SQLDB_ODBC_CACHE_H
#define SQLDB_ODBC_CACHE_H

#include <memory>
#include <optional>
#include <string>

#include <Poco/Data/Statement.h>

#include "binding/binding_list.h"
#include "sessions/registry.h"

namespace vyx::database::odbc {

class KeptStatement;

// A statement for one run of text with bindings: a kept one or a new one, bound either way.
class StatementLease {
public:
    StatementLease(StatementLease&&) noexcept;
    StatementLease& operator=(StatementLease&&) = delete;
    ~StatementLease();

    Poco::Data::Statement& statement();
    // After a run that succeeded and gave no result columns: the statement is kept for the next
    // run of the same text. Otherwise it goes with the lease.
    void keep();

private:
    friend std::optional<StatementLease> lease_statement(DBSession& s, const std::string& text,
                                                         BindingList& bindings);
    StatementLease(DBSession& s, std::string text, std::unique_ptr<KeptStatement> kept);
    DBSession* session_;
    std::string text_;
    std::unique_ptr<KeptStatement> kept_;
};

// A statement to run text once with the bindings on ODBC session s (held by the caller), when
// the bindings are plain input values of one row; nothing otherwise (the caller makes its own).
std::optional<StatementLease> lease_statement(DBSession& s, const std::string& text, BindingList& bindings);

}  // namespace vyx::database::odbc

#endif
