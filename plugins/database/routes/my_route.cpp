#include "routes/my_route.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <Poco/Data/DataException.h>
#include <Poco/Data/MySQL/SessionImpl.h>
#include <fmt/format.h>
#include <mysql/errmsg.h>
#include <mysql/mysqld_error.h>

#include "common.h"
#include "binding/execution.h"
#include "routes/kept_by_text.h"

namespace vyx::database::my {

MYSQL* connection_of(DBSession& s) {
    if (!s.session) return nullptr;
    auto* impl = dynamic_cast<Poco::Data::MySQL::SessionImpl*>(dbwrap::connector_session(*s.session));
    if (!impl) return nullptr;
    return static_cast<MYSQL*>(impl->handle());
}

// Statements without result columns (inserts, updates, deletes) prepared on the server, kept for
// the next run of the same text (the most recent 32): a run of a kept statement is one execution,
// one round trip. The server prepares a kept statement again by itself when a table it writes
// changed, but the tables stay those of the default database at the preparation: a statement is
// kept under the default database it was prepared in (the client follows "use" through the
// server's session tracking) as well as its text, and serves only while that is the default
// database. A statement is taken out while it runs and given back only after a run that
// succeeded, so a failed run leaves nothing half-read behind.
struct KeptStatement {
    std::string sql;  // the key: the default database, a zero byte, the text
    MYSQL_STMT* stmt;
};
struct CloseStatement {
    void operator()(KeptStatement& e) const { mysql_stmt_close(e.stmt); }
};

class StatementCache : public dbwrap::ConnectionCache {
public:
    explicit StatementCache(MYSQL* conn) : conn_(conn) {}
    MYSQL* connection() const { return conn_; }

    // The key of the text in the present default database.
    std::string key_of(const std::string& sql) const {
        std::string key = conn_->db ? conn_->db : "";
        key += '\0';
        key += sql;
        return key;
    }
    // The kept statement of the key, now the caller's; null when there is none.
    MYSQL_STMT* take(const std::string& key) {
        std::optional<KeptStatement> kept = kept_.take(key);
        return kept ? kept->stmt : nullptr;
    }
    // Keeps a statement whose results have all been read, under the key it was taken or prepared
    // with.
    void give(const std::string& key, MYSQL_STMT* stmt) { kept_.give({key, stmt}); }

private:
    MYSQL* conn_;
    KeptByText<KeptStatement, CloseStatement> kept_{32};
};

StatementCache* statement_cache(DBSession& s) {
    MYSQL* conn = connection_of(s);
    if (!conn) return nullptr;
    auto* cache = dynamic_cast<StatementCache*>(s.connection_cache.get());
    if (!cache || cache->connection() != conn) {
        s.connection_cache = std::make_unique<StatementCache>(conn);
        cache = static_cast<StatementCache*>(s.connection_cache.get());
    }
    return cache;
}

namespace {

using Poco::Dynamic::Var;

bool connection_gone(unsigned int code) {
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR ||
           code == CR_CONN_HOST_ERROR || code == CR_SERVER_LOST_EXTENDED;
}

[[noreturn]] void fail(MYSQL* conn, MYSQL_STMT* stmt) {
    const unsigned int code = stmt ? mysql_stmt_errno(stmt) : mysql_errno(conn);
    if (connection_gone(code)) throw Poco::Data::NotConnectedException(kConnectionLost);
    throw Poco::Data::DataException(std::string("[MySQL]: ") + (stmt ? mysql_stmt_error(stmt) : mysql_error(conn)));
}

struct StatementCloser {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementCloser>;

struct ResultFreer {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

// ---- parameters --------------------------------------------------------------------------

MYSQL_TIME clock_of(const Poco::Data::Date& d) {
    MYSQL_TIME t{};
    t.year = static_cast<unsigned>(d.year());
    t.month = static_cast<unsigned>(d.month());
    t.day = static_cast<unsigned>(d.day());
    t.time_type = MYSQL_TIMESTAMP_DATE;
    return t;
}

MYSQL_TIME clock_of(const Poco::Data::Time& x) {
    MYSQL_TIME t{};
    t.hour = static_cast<unsigned>(x.hour());
    t.minute = static_cast<unsigned>(x.minute());
    t.second = static_cast<unsigned>(x.second());
    t.time_type = MYSQL_TIMESTAMP_TIME;
    return t;
}

MYSQL_TIME clock_of(const Poco::DateTime& x) {
    MYSQL_TIME t{};
    t.year = static_cast<unsigned>(x.year());
    t.month = static_cast<unsigned>(x.month());
    t.day = static_cast<unsigned>(x.day());
    t.hour = static_cast<unsigned>(x.hour());
    t.minute = static_cast<unsigned>(x.minute());
    t.second = static_cast<unsigned>(x.second());
    t.second_part = static_cast<unsigned long>(x.millisecond() * 1000 + x.microsecond());
    t.time_type = MYSQL_TIMESTAMP_DATETIME;
    return t;
}

// One row of parameters as the client library takes them; the row must outlive the execution.
class Params {
public:
    explicit Params(const CapturedRow& row) : row_(row) {
        const std::size_t n = row.size();
        binds_.assign(n, MYSQL_BIND{});
        numbers_.assign(n, 0);
        reals_.assign(n, 0);
        text_.resize(n);
        clocks_.assign(n, MYSQL_TIME{});
        for (std::size_t i = 0; i < n; ++i) fill(i);
    }
    MYSQL_BIND* binds() { return binds_.empty() ? nullptr : binds_.data(); }
    std::size_t count() const { return binds_.size(); }

private:
    void text(std::size_t i, enum_field_types type, const char* data, std::size_t size) {
        static char empty = 0;
        MYSQL_BIND& b = binds_[i];
        b.buffer_type = type;
        b.buffer = size ? const_cast<char*>(data) : &empty;  // an empty value, never NULL
        b.buffer_length = static_cast<unsigned long>(size);
    }

    void fill(std::size_t i) {
        MYSQL_BIND& b = binds_[i];
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    b.buffer_type = MYSQL_TYPE_NULL;
                } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, Poco::Int64> ||
                                     std::is_same_v<T, Poco::UInt64>) {
                    std::memcpy(&numbers_[i], &x, sizeof x);
                    if constexpr (std::is_same_v<T, bool>) numbers_[i] = x ? 1 : 0;
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &numbers_[i];
                    b.is_unsigned = std::is_same_v<T, Poco::UInt64>;
                } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                    reals_[i] = static_cast<double>(x);
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = &reals_[i];
                } else if constexpr (std::is_same_v<T, std::string>) {
                    text(i, MYSQL_TYPE_STRING, x.data(), x.size());
                } else if constexpr (std::is_same_v<T, Poco::UTF16String>) {
                    text_[i] = utf8_of(x);
                    text(i, MYSQL_TYPE_STRING, text_[i].data(), text_[i].size());
                } else if constexpr (std::is_same_v<T, Poco::Data::BLOB>) {
                    text(i, MYSQL_TYPE_BLOB, reinterpret_cast<const char*>(x.content().data()), x.size());
                } else if constexpr (std::is_same_v<T, Poco::Data::CLOB>) {
                    text(i, MYSQL_TYPE_STRING, x.content().data(), x.size());
                } else if constexpr (std::is_same_v<T, Poco::Data::Date>) {
                    clocks_[i] = clock_of(x);
                    b.buffer_type = MYSQL_TYPE_DATE;
                    b.buffer = &clocks_[i];
                } else if constexpr (std::is_same_v<T, Poco::Data::Time>) {
                    clocks_[i] = clock_of(x);
                    b.buffer_type = MYSQL_TYPE_TIME;
                    b.buffer = &clocks_[i];
                } else if constexpr (std::is_same_v<T, Poco::DateTime>) {
                    clocks_[i] = clock_of(x);
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    b.buffer = &clocks_[i];
                } else if constexpr (std::is_same_v<T, Poco::UUID>) {
                    text_[i] = x.toString();
                    text(i, MYSQL_TYPE_STRING, text_[i].data(), text_[i].size());
                }
            },
            row_[i]);
    }

    const CapturedRow& row_;
    std::vector<MYSQL_BIND> binds_;
    std::vector<Poco::Int64> numbers_;
    std::vector<double> reals_;
    std::vector<std::string> text_;
    std::vector<MYSQL_TIME> clocks_;
};

// ---- results -----------------------------------------------------------------------------

// Type code of a result column and the buffer type it is fetched as.
struct ColumnKind {
    int code;
    enum_field_types fetch_as;
};

ColumnKind kind_of(const MYSQL_FIELD& f) {
    const bool is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
    switch (f.type) {
        case MYSQL_TYPE_TINY: return {is_unsigned ? 2 : 1, MYSQL_TYPE_TINY};
        case MYSQL_TYPE_SHORT: return {is_unsigned ? 4 : 3, MYSQL_TYPE_SHORT};
        case MYSQL_TYPE_YEAR: return {4, MYSQL_TYPE_SHORT};
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG: return {is_unsigned ? 6 : 5, MYSQL_TYPE_LONG};
        case MYSQL_TYPE_LONGLONG: return {is_unsigned ? 8 : 7, MYSQL_TYPE_LONGLONG};
        case MYSQL_TYPE_BIT: return {8, MYSQL_TYPE_BLOB};  // big-endian bytes, read as a number
        case MYSQL_TYPE_FLOAT: return {9, MYSQL_TYPE_FLOAT};
        case MYSQL_TYPE_DOUBLE:
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL: return {10, MYSQL_TYPE_DOUBLE};
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_ENUM:
        case MYSQL_TYPE_SET: return {11, MYSQL_TYPE_STRING};
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_JSON:
        case MYSQL_TYPE_GEOMETRY: return {13, MYSQL_TYPE_BLOB};
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE: return {15, MYSQL_TYPE_DATE};
        case MYSQL_TYPE_TIME: return {16, MYSQL_TYPE_TIME};
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP: return {17, MYSQL_TYPE_DATETIME};
        default: return {19, MYSQL_TYPE_STRING};  // read as text
    }
}

// Fetch buffers of one result: fixed-size values in place, variable ones in byte buffers sized
// from the longest value of the result.
class RowBuffers {
public:
    RowBuffers(MYSQL_FIELD* fields, std::size_t n) : kinds_(n), binds_(n), bytes_(n), lengths_(n), nulls_(n), errors_(n) {
        for (std::size_t i = 0; i < n; ++i) {
            kinds_[i] = kind_of(fields[i]);
            MYSQL_BIND& b = binds_[i];
            b = MYSQL_BIND{};
            b.buffer_type = kinds_[i].fetch_as;
            b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
            b.length = &lengths_[i];
            b.is_null = &nulls_[i];
            b.error = &errors_[i];
            bytes_[i].resize(std::max<std::size_t>(fixed_size(b.buffer_type), fields[i].max_length + 1));
            b.buffer = bytes_[i].data();
            b.buffer_length = static_cast<unsigned long>(bytes_[i].size());
        }
    }
    MYSQL_BIND* binds() { return binds_.data(); }
    const std::vector<ColumnKind>& kinds() const { return kinds_; }

    // Cell c of the fetched row; values longer than their buffer are read again in full.
    Var cell(MYSQL_STMT* stmt, std::size_t c) {
        if (nulls_[c]) return Var();
        MYSQL_BIND& b = binds_[c];
        if (lengths_[c] > b.buffer_length && is_bytes(b.buffer_type)) {
            bytes_[c].resize(lengths_[c]);
            b.buffer = bytes_[c].data();
            b.buffer_length = lengths_[c];
            if (mysql_stmt_fetch_column(stmt, &b, static_cast<unsigned int>(c), 0)) fail(nullptr, stmt);
        }
        const char* p = bytes_[c].data();
        switch (kinds_[c].code) {
            case 1: return Var(static_cast<Poco::Int8>(*p));
            case 2: return Var(static_cast<Poco::UInt8>(*p));
            case 3: return Var(load<Poco::Int16>(p));
            case 4: return Var(load<Poco::UInt16>(p));
            case 5: return Var(load<Poco::Int32>(p));
            case 6: return Var(load<Poco::UInt32>(p));
            case 7: return Var(load<Poco::Int64>(p));
            case 8:
                if (b.buffer_type == MYSQL_TYPE_BLOB) {
                    Poco::UInt64 bits = 0;
                    for (unsigned long i = 0; i < lengths_[c] && i < 8; ++i)
                        bits = (bits << 8) | static_cast<unsigned char>(p[i]);
                    return Var(bits);
                }
                return Var(load<Poco::UInt64>(p));
            case 9: return Var(load<float>(p));
            case 10: return Var(load<double>(p));
            case 13: {
                const auto* u = reinterpret_cast<const unsigned char*>(p);
                return Var(Poco::Data::BLOB(u, lengths_[c]));
            }
            case 15: {
                const auto t = load<MYSQL_TIME>(p);
                if (!t.year || !t.month || !t.day) return Var();  // the zero date is no date
                return Var(Poco::Data::Date(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day)));
            }
            case 16: {
                // TIME is a signed duration up to 838:59:59: within one day a time of day, else its
                // signed fraction of a day (whole seconds)
                const auto t = load<MYSQL_TIME>(p);
                const unsigned long hours = t.day * 24ul + t.hour;
                if (!t.neg && hours < 24)
                    return Var(Poco::Data::Time(static_cast<int>(hours), static_cast<int>(t.minute), static_cast<int>(t.second)));
                const double fraction = day_fraction(static_cast<double>(hours), t.minute, t.second);
                return Var(t.neg ? -fraction : fraction);
            }
            case 17: {
                const auto t = load<MYSQL_TIME>(p);
                if (!t.year || !t.month || !t.day) return Var();  // the zero date is no date
                return Var(Poco::DateTime(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day),
                                          static_cast<int>(t.hour), static_cast<int>(t.minute),
                                          static_cast<int>(t.second), static_cast<int>(t.second_part / 1000),
                                          static_cast<int>(t.second_part % 1000)));
            }
            default:
                return Var(std::string(p, lengths_[c]));
        }
    }

private:
    template <class T>
    static T load(const char* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static bool is_bytes(enum_field_types t) { return t == MYSQL_TYPE_STRING || t == MYSQL_TYPE_BLOB; }
    static std::size_t fixed_size(enum_field_types t) {
        switch (t) {
            case MYSQL_TYPE_TINY: return 1;
            case MYSQL_TYPE_SHORT: return 2;
            case MYSQL_TYPE_LONG: case MYSQL_TYPE_FLOAT: return 4;
            case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_DOUBLE: return 8;
            case MYSQL_TYPE_DATE: case MYSQL_TYPE_TIME: case MYSQL_TYPE_DATETIME: return sizeof(MYSQL_TIME);
            default: return 0;
        }
    }

    std::vector<ColumnKind> kinds_;
    std::vector<MYSQL_BIND> binds_;
    std::vector<std::vector<char>> bytes_;
    std::vector<unsigned long> lengths_;
    std::vector<my_bool> nulls_;
    std::vector<my_bool> errors_;
};

}  // namespace

// The statement's current result, stored on the client (mysql_stmt_store_result), its rows read as
// they are asked for: a result handed out in pages is never held as values whole.
class StoredRows {
public:
    // Stores the result; its columns go to o when it has none yet.
    StoredRows(MYSQL_STMT* stmt, MYSQL_RES* meta, Outcome& o) : stmt_(stmt), buffers_(store(stmt, meta)) {
        const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        if (!o.has_columns) {
            o.has_columns = true;
            for (std::size_t c = 0; c < buffers_.kinds().size(); ++c) {
                o.names.emplace_back(fields[c].name, fields[c].name_length);
                o.types.push_back(buffers_.kinds()[c].code);
            }
        }
        if (mysql_stmt_bind_result(stmt, buffers_.binds())) fail(nullptr, stmt);
    }
    ~StoredRows() { mysql_stmt_free_result(stmt_); }
    StoredRows(const StoredRows&) = delete;
    StoredRows& operator=(const StoredRows&) = delete;

    std::size_t total() const { return static_cast<std::size_t>(mysql_stmt_num_rows(stmt_)); }
    // Appends the next rows, at most count (fewer when the result ends).
    void read(std::size_t count, std::vector<std::vector<Var>>& rows) {
        const std::size_t n = buffers_.kinds().size();
        for (; count > 0; --count) {
            const int rc = mysql_stmt_fetch(stmt_);
            if (rc == MYSQL_NO_DATA) return;
            if (rc == 1) fail(nullptr, stmt_);
            std::vector<Var>& row = rows.emplace_back();
            row.reserve(n);
            for (std::size_t c = 0; c < n; ++c) row.push_back(buffers_.cell(stmt_, c));
        }
    }
    // Keeps the statement open as long as its rows are read.
    void keep(StatementHandle stmt) { kept_ = std::move(stmt); }

private:
    static RowBuffers store(MYSQL_STMT* stmt, MYSQL_RES* meta) {
        const my_bool update_max_length = 1;  // buffers sized from the longest value
        mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
        if (mysql_stmt_store_result(stmt)) fail(nullptr, stmt);
        return RowBuffers(mysql_fetch_fields(meta), mysql_num_fields(meta));
    }

    StatementHandle kept_;  // released last
    MYSQL_STMT* stmt_;
    RowBuffers buffers_;
};

namespace {

// One execution with params; false, having run nothing, when the statement could not be bound
// or executed (the statement's error tells why). With leave_unread, a single result with columns
// stays on the client, unread (o.unread).
bool run_once(MYSQL_STMT* stmt, Params& params, Outcome& o, bool leave_unread) {
    if (params.count() != mysql_stmt_param_count(stmt))
        throw Poco::Data::DataException(fmt::format("[MySQL]: the statement takes {} parameters, {} given",
                                                    mysql_stmt_param_count(stmt), params.count()));
    if (params.count() && mysql_stmt_bind_param(stmt, params.binds())) return false;
    if (mysql_stmt_execute(stmt)) return false;
    for (;;) {
        if (ResultHandle meta(mysql_stmt_result_metadata(stmt)); meta) {
            auto rows = std::make_shared<StoredRows>(stmt, meta.get(), o);
            o.affected += static_cast<int64_t>(rows->total());
            if (leave_unread && !o.unread && !mysql_stmt_more_results(stmt)) {
                o.unread = std::move(rows);
                return true;
            }
            rows->read(rows->total(), o.rows);
        } else if (mysql_stmt_field_count(stmt) == 0) {
            o.affected += static_cast<int64_t>(mysql_stmt_affected_rows(stmt));
        }
        const int next = mysql_stmt_next_result(stmt);  // results of a procedure call
        if (next > 0) fail(nullptr, stmt);
        if (next != 0) break;
    }
    return true;
}

StatementHandle prepared(MYSQL* conn, const std::string& sql) {
    StatementHandle stmt(mysql_stmt_init(conn));
    if (!stmt) fail(conn, nullptr);
    if (mysql_stmt_prepare(stmt.get(), sql.data(), static_cast<unsigned long>(sql.size()))) fail(conn, stmt.get());
    return stmt;
}

// A kept statement the server or the client has let go meanwhile (the client reconnected on its
// own, say): it never ran, and a fresh preparation takes its place.
bool statement_gone(MYSQL_STMT* stmt) {
    const unsigned int code = mysql_stmt_errno(stmt);
    return code == ER_UNKNOWN_STMT_HANDLER || code == CR_STMT_CLOSED;
}

}  // namespace

Outcome execute(MYSQL* conn, const std::string& sql, BindingList& bindings, StatementCache* kept, bool leave_unread,
                const ColumnCheck& check) {
    if (!conn) throw Poco::Data::NotConnectedException(kConnectionLost);
    const std::string key = kept ? kept->key_of(sql) : std::string();  // before the run: it may be a "use"
    StatementHandle stmt(kept ? kept->take(key) : nullptr);
    bool reused = stmt != nullptr;
    if (!stmt) stmt = prepared(conn, sql);
    if (check) check(mysql_stmt_field_count(stmt.get()));
    Outcome o;
    leave_unread = leave_unread && bindings.rows() <= 1;  // a next run would drop the result
    bindings.for_each_row([&](const CapturedRow& row) {
        Params params(row);
        if (run_once(stmt.get(), params, o, leave_unread)) {
            reused = false;
            return;
        }
        if (!reused || !statement_gone(stmt.get())) fail(nullptr, stmt.get());
        stmt = prepared(conn, sql);
        reused = false;
        if (!run_once(stmt.get(), params, o, leave_unread)) fail(nullptr, stmt.get());
    });
    if (o.unread) {
        o.unread->keep(std::move(stmt));
        return o;
    }
    // Only statements without result columns are kept: the client reads a result with the
    // columns the statement had when it was prepared, which a changed table no longer has.
    if (kept && !o.has_columns && mysql_stmt_field_count(stmt.get()) == 0) kept->give(key, stmt.release());
    return o;
}

void refuse_unreadable_columns(MYSQL* conn, const std::string& sql, const ColumnCheck& check) {
    if (!conn) throw Poco::Data::NotConnectedException(kConnectionLost);
    StatementHandle stmt = prepared(conn, sql);
    if (check) check(mysql_stmt_field_count(stmt.get()));
    ResultHandle meta(mysql_stmt_result_metadata(stmt.get()));
    if (!meta) return;
    const unsigned int n = mysql_num_fields(meta.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
    for (unsigned int c = 0; c < n; ++c) {
        // the library sizes its buffer from the declared length, and a 4 GiB one gets none
        if (kind_of(fields[c]).code == 13 && fields[c].length >= 0xFFFFFFFFul)
            throw Poco::Data::DataException(fmt::format(
                "[MySQL]: column {} (LONGTEXT, LONGBLOB or JSON) can't be read with output variables or row limits",
                std::string(fields[c].name, fields[c].name_length)));
    }
}

std::size_t unread_rows(const Outcome& o) { return o.unread ? o.unread->total() : 0; }

void read_unread(Outcome& o, std::size_t count, std::vector<std::vector<Var>>& rows) {
    if (o.unread) o.unread->read(count, rows);
}

void outcome_to_table(VYX_State* L, const Outcome& o, TObject* target, int case_mode, const TextOptions& options) {
    VYX_FreeObjectContent(L, target);
    if (!o.has_columns) {
        VYX_SetInt(L, target, static_cast<int32_t>(o.affected));
        return;
    }
    RowTableBuilder out(L, target, o.names, case_mode, options, o.rows.size());
    for (const std::vector<Var>& cells : o.rows) {
        out.begin_row();
        for (std::size_t c = 0; c < out.columns() && c < cells.size(); ++c) {
            if (cells[c].isEmpty() && options.release_nulls) continue;  // NULL leaves the key absent
            var_to_value(L, o.types[c], cells[c], out.slot(c), options);
        }
    }
}

}  // namespace vyx::database::my
