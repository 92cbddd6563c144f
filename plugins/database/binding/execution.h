// Shared pieces of statement execution: the session argument rule, statement text of an
// argument, record sets turned into host tables, and listener calls.
#ifndef SQLDB_EXECUTION_H
#define SQLDB_EXECUTION_H

#include <memory>
#include <string>
#include <vector>

#include <Poco/Data/RecordSet.h>

#include "sessions/registry.h"
#include "binding/values.h"

namespace vyx::database {

// Session of argument 0 for the functions that take one; empty when none (the caller answers
// [1, "can't found db session"]).
std::shared_ptr<DBSession> session_argument(TObject* args);
// The result made a table and the session behind args[0]; without one, [1, "can't found db
// session"] is written and null answered.
std::shared_ptr<DBSession> session_for_result(VYX_State* L, TObject* args, TObject* result);
// Statement text of a string argument of either width, in the host code page.
std::string sql_text_of(const TObject* v);

// Column names as rows are keyed: converted for the host, upper-cased (case mode 1) or
// lower-cased (2), and made unique ("id", "id_1", "id_2").
std::vector<std::string> host_column_names(const std::vector<std::string>& raw, int case_mode,
                                           const TextOptions& options);

// The keys of a result's rows: the column names as host_column_names gives them, as string
// blocks that every row shares. Kept with a prepared statement, they serve every run of it that
// names its columns the same way (same case mode and encodings).
class HostKeys {
public:
    HostKeys(const std::vector<std::string>& raw_names, int case_mode, const TextOptions& options);
    ~HostKeys();
    HostKeys(const HostKeys&) = delete;
    HostKeys& operator=(const HostKeys&) = delete;

    // True when these keys name the columns as case_mode and options would.
    bool made_for(int case_mode, const TextOptions& options) const {
        return case_mode == case_mode_ && options.from_encoding == from_ && options.to_encoding == to_;
    }
    const std::vector<TObject>& keys() const { return keys_; }

private:
    std::vector<TObject> keys_;
    // The keys' string blocks by aligned pointers too: a packed host value record hides its payload
    // from leak checkers, which scan aligned words only, and kept keys live as long as a session.
    std::vector<const void*> blocks_;
    int case_mode_;
    std::string from_, to_;
};

// Builds the rows of one result set in a host table: an array of row tables, each keyed by the
// column names as host_column_names gives them. The names are made once per result set, as
// string-block keys that every row shares (or taken from keys made earlier).
class RowTableBuilder {
public:
    // target is released and becomes the table of rows; rows_hint sizes it (0 when unknown).
    RowTableBuilder(VYX_State* L, TObject* target, const std::vector<std::string>& raw_names, int case_mode,
                    const TextOptions& options, std::size_t rows_hint);
    // The same with keys made earlier, which must outlive the builder.
    RowTableBuilder(VYX_State* L, TObject* target, const HostKeys& keys, std::size_t rows_hint);
    RowTableBuilder(const RowTableBuilder&) = delete;
    RowTableBuilder& operator=(const RowTableBuilder&) = delete;

    // Starts the next row.
    void begin_row();
    // The slot of column c in the current row (made on first use).
    TObject* slot(std::size_t c) { return VYX_HashSet(L_, row_, &keys_[c]); }
    std::size_t columns() const { return keys_.size(); }

private:
    VYX_State* L_;
    std::unique_ptr<HostKeys> own_keys_;  // made for this result alone
    const std::vector<TObject>& keys_;
    Hash* table_;
    Hash* row_ = nullptr;
    int32_t next_key_ = 0;
};

// target becomes the affected count (no columns) or a table of rows keyed by column name.
void record_set_to_table(VYX_State* L, int32_t affected, const Poco::Data::RecordSet& rs,
                         TObject* target, int case_mode, const TextOptions& options);

// Calls the listener of event, if a function name is registered for it; a non-zero answer
// replaces io with a copy of the listener's result.
void call_listener(VYX_State* L, int event, const TObject* session_value, const TObject* sql,
                   TObject* io);

// The host user the calling script runs for ("" when the host names none). Pending results and
// prepared statements answer only to the user that made them.
std::string calling_user(VYX_State* L);

// Runs body under the session's lock.
template <class F>
auto with_session_lock(DBSession& s, F&& body) {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return body();
}

}  // namespace vyx::database

#endif
