/*
 * Finds the session that a script call names and turns query results into host tables. A result's
 * column names become string keys once, in HostKeys; RowTableBuilder then adds a row table per
 * record, and its slots can be used only after begin_row has made a row. record_set_to_table
 * drives that sequence for a Poco record set. call_listener lets a registered script function see
 * a session, its SQL and a value, and replace that value.
 */
#include "binding/execution.h"

#include <algorithm>
#include <climits>
#include <map>

#include <fmt/format.h>

#include "common.h"
#include "routes/odbc_statement.h"
#include "util/codepage.h"
#include "util/value_readers.h"

namespace vyx::database {

// An entry that holds no database session counts as no session, so callers may use s->session
// without checking it. args must hold at least one value.
std::shared_ptr<DBSession> session_argument(TObject* args) {
    auto s = session_lookup(VYX_GetAny(&args[0]));
    if (!s || !s->session) return nullptr;
    return s;
}

std::shared_ptr<DBSession> session_for_result(VYX_State* L, TObject* args, TObject* result) {
    // The result becomes a table before the lookup, so it is one whether or not a session is
    // found.
    VYX_ForceTable(L, result, 4);
    auto s = session_argument(args);
    if (!s) set_pair(L, result, 1, kNoSession);
    return s;
}

std::string sql_text_of(const TObject* v) {
    if (vyx_type(v) == VT_WSTRING) return vyx::wide_value_to_mbcs(v);
    return vyx::value_to_bytes(v);
}

std::string calling_user(VYX_State* L) {
    if (!L || !L->host_request) return {};
    const auto* name = reinterpret_cast<const char*>(L->host_request(L, VYX_REQUEST_USER_NAME, 0, 0));
    return name ? std::string(name) : std::string();
}

std::vector<std::string> host_column_names(const std::vector<std::string>& raw, int case_mode,
                                           const TextOptions& options) {
    std::vector<std::string> names;
    names.reserve(raw.size());
    std::map<std::string, int> seen;
    for (const std::string& column : raw) {
        std::string name = column_name_for_host(column, options, case_mode == 1);
        if (case_mode == 2)
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The count is kept under the name after case folding: in case mode 2 the columns ID, id
        // and Id become id, id_1 and id_2.
        auto [it, fresh] = seen.emplace(name, 0);
        if (!fresh) name = fmt::format("{}_{}", name, ++it->second);
        names.push_back(std::move(name));
    }
    return names;
}

HostKeys::HostKeys(const std::vector<std::string>& raw_names, int case_mode, const TextOptions& options)
    : case_mode_(case_mode), from_(options.from_encoding), to_(options.to_encoding) {
    const std::vector<std::string> names = host_column_names(raw_names, case_mode, options);
    keys_.resize(names.size());
    for (std::size_t c = 0; c < names.size(); ++c) {
        vyx_init_nil(&keys_[c]);
        VYX_SetStringBlock(nullptr, &keys_[c], names[c].data(), static_cast<int32_t>(names[c].size()));
        blocks_.push_back(vyx_payload_ptr(&keys_[c]));
    }
}

HostKeys::~HostKeys() {
    // string blocks belong to no interpreter: their release needs no state
    for (TObject& key : keys_) VYX_FreeObjectContent(nullptr, &key);
}

// own_keys_ is declared before keys_ and is therefore built first. keys_ refers into it, so
// swapping the two members would read own_keys_ before it exists.
RowTableBuilder::RowTableBuilder(VYX_State* L, TObject* target, const std::vector<std::string>& raw_names,
                                 int case_mode, const TextOptions& options, std::size_t rows_hint)
    : L_(L), own_keys_(std::make_unique<HostKeys>(raw_names, case_mode, options)), keys_(own_keys_->keys()) {
    VYX_FreeObjectContent(L, target);
    table_ = VYX_ForceTable(L, target, static_cast<int32_t>(std::min<std::size_t>(rows_hint, INT32_MAX)));
}

// own_keys_ stays empty here, and keys_ refers straight to the caller's vector.
RowTableBuilder::RowTableBuilder(VYX_State* L, TObject* target, const HostKeys& keys, std::size_t rows_hint)
    : L_(L), keys_(keys.keys()) {
    VYX_FreeObjectContent(L, target);
    table_ = VYX_ForceTable(L, target, static_cast<int32_t>(std::min<std::size_t>(rows_hint, INT32_MAX)));
}

// The row takes its integer key before any cell is written, so a row whose cells are all skipped
// as NULL still appears, as an empty table.
void RowTableBuilder::begin_row() {
    row_ = VYX_ForceTable(L_, VYX_HashSetInt(L_, table_, next_key_++), static_cast<int32_t>(keys_.size()));
}

void record_set_to_table(VYX_State* L, int32_t affected, const Poco::Data::RecordSet& rs,
                         TObject* target, int case_mode, const TextOptions& options) {
    const std::size_t columns = rs.columnCount();
    if (columns == 0) {
        VYX_FreeObjectContent(L, target);
        VYX_SetInt(L, target, affected);
        return;
    }
    std::vector<std::string> raw;
    for (std::size_t c = 0; c < columns; ++c) raw.push_back(rs.columnName(c));
    const std::size_t rows = rs.rowCount();
    std::vector<const HeldTexts*> held(columns);
    // The held texts are looked up once per column. A null entry, or no held text for a given row,
    // sends the cell through rs.value below.
    for (std::size_t c = 0; c < columns; ++c) held[c] = held_texts(rs, c);
    RowTableBuilder out(L, target, raw, case_mode, options, rows);
    for (std::size_t r = 0; r < rows; ++r) {
        out.begin_row();
        for (std::size_t c = 0; c < columns; ++c) {
            if (const std::string* text = held[c] ? held[c]->held_text(r) : nullptr) {
                set_text_cell(L, out.slot(c), *text, options, false);
                continue;
            }
            const Poco::Dynamic::Var cell = rs.value(c, r);
            if (cell.isEmpty() && options.release_nulls) continue;  // NULL leaves the key absent
            var_to_value(L, static_cast<int>(rs.columnType(c)), cell, out.slot(c), options);
        }
    }
}

void call_listener(VYX_State* L, int event, const TObject* session_value, const TObject* sql, TObject* io) {
    auto handler = listener_get(event);
    if (!handler || !L || !L->call_by_name) return;
    const auto* name = std::get_if<std::string>(&*handler);
    if (!name) return;  // function values are kept and answered, never called
    // borrowed copies: the callee must not release what the caller owns
    TObject argv[3];
    argv[0] = *session_value;
    argv[1] = *sql;
    argv[2] = *io;
    for (TObject& a : argv) a.ownership = VYX_BORROWED;
    TObject local;
    // local is released below even when the call answers zero or writes nothing, so it must start
    // as nil.
    vyx_init_nil(&local);
    // io gets its own copy because local is released right after; a zero answer leaves io as it
    // was.
    if (L->call_by_name(name->c_str(), L, argv, 3, &local)) VYX_DupObject(L, io, &local, 1);
    VYX_FreeObjectContent(L, &local);
}

}  // namespace vyx::database
