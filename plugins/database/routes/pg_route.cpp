/*
 * Runs statements on a native PostgreSQL session through libpq and converts the answers, which
 * arrive as text, into script values or dynamic cells. connection_of pairs the connection with its
 * mutex; the functions that use the connection lock that mutex first, and the helpers rely on it
 * being held. Each captured row of bindings becomes a Params object, and the answers collect in an
 * Outcome of row sets and an affected count, which columns_of, append_cells and outcome_to_table
 * read later. execute_into_table skips the Outcome and writes rows to the target as they arrive.
 * Server errors and lost connections leave as different exception types.
 */
#include "routes/pg_route.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <Poco/Data/DataException.h>
#include <Poco/Data/PostgreSQL/SessionImpl.h>
#include <Poco/UUID.h>
#include <fmt/format.h>

#include "binding/execution.h"
#include "binding/sql_text.h"
#include "routes/pg_text.h"

namespace vyx::database::pg {

// Gives an empty Connection for a closed session or another connector's. The result only points
// into the session's handle, so it must not be used after the session is gone.
Connection connection_of(DBSession& s) {
    if (!s.session) return {};
    auto* impl = dynamic_cast<Poco::Data::PostgreSQL::SessionImpl*>(dbwrap::connector_session(*s.session));
    if (!impl) return {};
    Poco::Data::PostgreSQL::SessionHandle& handle = impl->handle();
    return Connection{static_cast<PGconn*>(handle), &handle.mutex()};
}

namespace {

// ---- parameters --------------------------------------------------------------------------

// One row of parameters in the form libpq takes: text, except BLOBs, which go as bytes.
class Params {
public:
    // Works in two passes: fill writes the texts and the BLOB pointers, then the second loop takes
    // the c_str pointers once the strings no longer change. NULLs keep the null pointer from
    // assign. BLOB pointers lead into row itself and text pointers into text_, so row must outlive
    // this object and the object must not be copied.
    explicit Params(const CapturedRow& row) {
        const std::size_t n = row.size();
        text_.resize(n);
        values_.assign(n, nullptr);
        // libpq ignores the length of a text parameter and reads up to its terminating zero, so
        // only BLOBs set one.
        lengths_.assign(n, 0);
        formats_.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) fill(i, row[i]);
        for (std::size_t i = 0; i < n; ++i)
            if (!formats_[i] && !std::holds_alternative<std::monostate>(row[i])) values_[i] = text_[i].c_str();
    }
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    // Writes the text form into text_[i]. The BLOB branch is the one that sets values_, lengths_
    // and formats_ directly, and its format of 1 makes the constructor's second loop pass it by.
    void fill(std::size_t i, const CapturedValue& v) {
        std::string& t = text_[i];
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    // NULL: no value pointer
                } else if constexpr (std::is_same_v<T, bool>) {
                    t.assign(1, x ? 't' : 'f');
                } else if constexpr (std::is_same_v<T, Poco::Int64> || std::is_same_v<T, Poco::UInt64>) {
                    append_integer_text(t, x);
                } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
                    append_real_text(t, x);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    t = x;
                } else if constexpr (std::is_same_v<T, Poco::UTF16String>) {
                    t = utf8_of(x);
                } else if constexpr (std::is_same_v<T, Poco::Data::BLOB>) {
                    static const char empty = 0;
                    // libpq reads a null pointer as NULL, so an empty BLOB points at a static byte
                    // and has length 0.
                    values_[i] = x.size() ? reinterpret_cast<const char*>(x.rawContent()) : &empty;
                    lengths_[i] = static_cast<int>(x.size());
                    formats_[i] = 1;  // bytes as they are; an empty BLOB stays a value, not NULL
                } else if constexpr (std::is_same_v<T, Poco::Data::CLOB>) {
                    // The literal replaces a null content pointer, which assign must not be given.
                    t.assign(x.rawContent() ? x.rawContent() : "", x.size());
                } else if constexpr (std::is_same_v<T, Poco::Data::Date>) {
                    append_date_text(t, x);
                } else if constexpr (std::is_same_v<T, Poco::Data::Time>) {
                    append_time_text(t, x);
                } else if constexpr (std::is_same_v<T, Poco::DateTime>) {
                    append_datetime_text(t, x);
                } else if constexpr (std::is_same_v<T, Poco::UUID>) {
                    t = x.toString();
                }
            },
            v);
    }

    std::vector<std::string> text_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

// ---- results -----------------------------------------------------------------------------

[[noreturn]] void fail(PGconn* conn, const PGresult* r) {
    // The connection is looked at first, so a loss throws NotConnectedException whatever the
    // message says. Without a result, the text comes from the connection. Trailing line breaks and
    // spaces are cut off.
    if (PQstatus(conn) == CONNECTION_BAD) throw Poco::Data::NotConnectedException(kConnectionLost);
    std::string message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw Poco::Data::DataException("[PostgreSQL]: " + message);
}

// Keeps what a finished execution answered; a failure throws.
void take(PGconn* conn, Outcome& o, Result r) {
    // A null result counts as a fatal error. The counts add up over calls: three parameter rows
    // that each update 2 table rows leave affected at 6. An empty query changes nothing, and a
    // status not named here ends in fail.
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK) {
        // PQcmdTuples gives an empty string for commands without a count, such as CREATE TABLE,
        // and atoll turns that into 0.
        o.affected += std::atoll(PQcmdTuples(r.get()));
    } else if (status == PGRES_TUPLES_OK) {
        o.affected += PQntuples(r.get());
        // r is moved away here, so its rows have to be counted before. A result without columns
        // adds to the count but is not kept, which lets an empty row_sets mean that there is no
        // table to build.
        if (PQnfields(r.get()) > 0) o.row_sets.push_back(std::move(r));
    } else if (status != PGRES_EMPTY_QUERY) {
        fail(conn, r.get());
    }
}

// A COMMIT statement of a transaction in which a statement failed: the server rolled the
// transaction back instead, and answered ROLLBACK, which the caller must hear as a failure.
bool commit_turned_into_rollback(const PGresult* r, const std::string& sql) {
    // A ROLLBACK the caller wrote has the same command tag, so the text must ask for a commit as
    // well. The cast is there because PQcmdStatus takes a non-const pointer and only reads from
    // it.
    return r && PQresultStatus(r) == PGRES_COMMAND_OK &&
           std::strcmp(PQcmdStatus(const_cast<PGresult*>(r)), "ROLLBACK") == 0 && asks_commit(sql);
}

// Reads the state libpq last knew, without a round trip, so a connection the server dropped since
// then can still pass and fail at the next call.
void ensure_connected(PGconn* conn) {
    if (!conn || PQstatus(conn) != CONNECTION_OK) throw Poco::Data::NotConnectedException(kConnectionLost);
}

// Rows sent before the pipeline is synchronised and its answers read.
constexpr int kPipelineGroup = 256;

// Reads a pipeline's answers up to its sync point. The first error's message is kept in `error`
// (its line break removed); answers of queries the error aborted are skipped, every other answer
// goes to on_result. False when the connection was lost on the way.
template <class OnResult>
bool read_to_pipeline_sync(PGconn* conn, std::string& error, OnResult&& on_result) {
    // Needs a sync already sent, because only its answer or a lost connection ends the loop.
    for (;;) {
        PGresult* raw = PQgetResult(conn);
        // In pipeline mode a null result closes the answers of one query, not of the whole
        // pipeline, so it ends the loop only when the connection is bad.
        if (!raw) {
            if (PQstatus(conn) == CONNECTION_BAD) return false;
            continue;  // end of one query's answers
        }
        // Owns the result from here on, so it is freed on each way out of this pass, also when
        // on_result throws.
        Result r(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_PIPELINE_SYNC) return true;
        if (status == PGRES_PIPELINE_ABORTED) continue;
        if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            // Later errors don't replace the first one, which names the statement that caused the
            // failure.
            if (error.empty()) {
                error = PQresultErrorMessage(raw);
                while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
            }
            continue;
        }
        on_result(std::move(r));
    }
}

// Inside a transaction the rows go out in pipelined groups: a failure aborts the transaction,
// so the rows after it would fail anyway, exactly as when they are sent one by one.
void execute_pipelined(PGconn* conn, const std::string& sql, BindingList& bindings, Outcome& o) {
    // Prepares the text once and sends each row without waiting for its answer, then reads the
    // answers a group at a time. Fits only inside an open transaction, where rows already run are
    // undone together with the failed one.
    if (!PQenterPipelineMode(conn)) fail(conn, nullptr);
    int pending = 0;
    std::string error;
    bool lost = false;
    auto read_to_sync = [&] {
        // Once an error is noted, further answers are read but no longer counted, because the
        // connection has to be drained up to the sync point either way.
        lost = !read_to_pipeline_sync(conn, error, [&](Result r) {
            if (error.empty()) take(conn, o, std::move(r));
        });
    };
    // Closes a group and reads all its answers before it reports anything. pending is set to 0
    // ahead of both throws, so Leave doesn't drain a second time.
    auto sync = [&] {
        if (!PQpipelineSync(conn)) lost = true;
        else read_to_sync();
        pending = 0;
        if (lost) throw Poco::Data::NotConnectedException(kConnectionLost);
        if (!error.empty()) throw Poco::Data::DataException("[PostgreSQL]: " + error);
    };
    // Takes the connection out of pipeline mode on every way out. libpq refuses to leave the mode
    // while answers are outstanding, so a group cut short by an exception is synchronised and read
    // first. Exceptions from the drain are swallowed, since the destructor may already be running
    // for another one.
    struct Leave {
        PGconn* conn;
        int& pending;
        std::function<void()> drain;
        ~Leave() {
            if (pending > 0) {
                try {
                    drain();
                } catch (...) {
                }
            }
            PQexitPipelineMode(conn);
        }
    } leave{conn, pending, [&] {
                if (PQpipelineSync(conn)) read_to_sync();
            }};
    // Uses the unnamed statement and gives no parameter types, so the server infers them from the
    // text. The preparation has an answer of its own and therefore counts as pending.
    if (!PQsendPrepare(conn, "", sql.c_str(), 0, nullptr)) fail(conn, nullptr);
    ++pending;
    bindings.for_each_row([&](const CapturedRow& row) {
        const Params p(row);
        if (!PQsendQueryPrepared(conn, "", p.count(), p.values(), p.lengths(), p.formats(), 0)) fail(conn, nullptr);
        // The preparation takes one place in the first group: 600 rows go out as 255, 256 and 89,
        // the last of them by the sync after the loop.
        if (++pending >= kPipelineGroup) sync();
    });
    // Sends the rest, and runs also when nothing is pending. It is what reports a refused
    // preparation when the rows are too few to fill a group.
    sync();
}

// ---- cells -------------------------------------------------------------------------------

// Column type codes as the database library names PostgreSQL's types.
int code_of_type(Oid type) {
    // The cases are the server's fixed type OIDs. The codes select the branches in write_cell,
    // cell_of and date_serial, so a new code needs a branch in those as well. Types not listed,
    // such as varchar or json, get 11.
    switch (type) {
        case 16: return 0;                         // bool
        case 17: return 13;                        // bytea
        case 20: return 7;                         // int8
        case 21: return 3;                         // int2
        case 23: return 5;                         // int4
        case 25: return 14;                        // text
        case 700: case 701: case 1700: return 10;  // float4, float8, numeric
        case 1082: return 15;                      // date
        case 1083: return 16;                      // time
        case 1114: case 1184: return 17;           // timestamp, timestamptz
        case 2950: return 18;                      // uuid
        default: return 11;                        // everything else as text
    }
}

// Reads a number of exactly the given width and moves p only on success. With a width of 2, "07"
// gives 7, while "7:" is refused because the parse stops after one character.
template <class T>
bool number_at(const char*& p, const char* end, std::size_t digits, T& out) {
    if (static_cast<std::size_t>(end - p) < digits) return false;
    auto [next, ec] = std::from_chars(p, p + digits, out);
    if (ec != std::errc() || next != p + digits) return false;
    p = next;
    return true;
}

// Steps over one required character; p stays where it was when the character differs or the text
// has ended.
bool expect(const char*& p, const char* end, char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
}

// parse_time adds to millisecond instead of setting it, so each parse needs a fresh Clock.
struct Clock {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The year runs up to the first dash and needs at least four characters, so 12024-01-05 parses
// with year 12024 and the callers' range check refuses it. "infinity" has no dash and "-infinity"
// has one at position 0; both give false. p is left behind the day, and the caller judges what
// follows.
bool parse_date(const char*& p, const char* end, Clock& c) {
    const char* dash = static_cast<const char*>(std::memchr(p, '-', static_cast<std::size_t>(end - p)));
    if (!dash || dash - p < 4) return false;
    return number_at(p, end, static_cast<std::size_t>(dash - p), c.year) && expect(p, end, '-') &&
           number_at(p, end, 2, c.month) && expect(p, end, '-') && number_at(p, end, 2, c.day);
}

bool parse_time(const char*& p, const char* end, Clock& c) {
    if (!(number_at(p, end, 2, c.hour) && expect(p, end, ':') && number_at(p, end, 2, c.minute) &&
          expect(p, end, ':') && number_at(p, end, 2, c.second)))
        return false;
    if (p != end && *p == '.') {
        ++p;
        // The weight of the next digit: .5 gives 500, and .123456 gives 100 + 20 + 3 = 123, after
        // which scale is 0 and further digits add nothing.
        int scale = 100;
        while (p != end && *p >= '0' && *p <= '9') {
            c.millisecond += (*p - '0') * scale;  // digits past the milliseconds are dropped
            scale /= 10;
            ++p;
        }
    }
    return true;
}

// A date, time or timestamp as the server prints it; false for anything else (infinity, BC).
bool date_serial(int code, const char* text, int length, double& serial) {
    const char* p = text;
    const char* end = text + length;
    Clock c;
    // The text must end right after the time. A fraction of a second is parsed but left out of the
    // serial, so 12:30:45.9 counts as 12:30:45.
    if (code == 16) {
        // a fraction of a day, whole seconds: 24:00:00 (the end of a day) is 1.0
        if (!parse_time(p, end, c) || p != end) return false;
        serial = day_fraction(c.hour, static_cast<unsigned>(c.minute), static_cast<unsigned>(c.second));
        return true;
    }
    // The range also keeps the year within the 16-bit fields passed below.
    if (!parse_date(p, end, c) || c.year < 1 || c.year > 9999) return false;
    if (code == 15) {
        // Refuses a trailing " BC", which parse_date leaves unread.
        if (p != end) return false;
        serial = KQ_EncodeDate(static_cast<uint16_t>(c.year), static_cast<uint16_t>(c.month),
                               static_cast<uint16_t>(c.day));
        return true;
    }
    if (!expect(p, end, ' ') || !parse_time(p, end, c)) return false;
    if (p != end && *p != '+' && *p != '-') return false;  // a zone offset is all that may follow
    // The zone offset is not applied: 2024-05-01 10:00:00+02 gives the serial of 10:00, the clock
    // time as the server printed it.
    serial = KQ_EncodeDateTime(static_cast<uint16_t>(c.year), static_cast<uint16_t>(c.month),
                               static_cast<uint16_t>(c.day), static_cast<uint16_t>(c.hour),
                               static_cast<uint16_t>(c.minute), static_cast<uint16_t>(c.second),
                               static_cast<uint16_t>(c.millisecond));
    return true;
}

// Writes one cell that is not NULL into target; the callers deal with NULL beforehand. v is
// libpq's text form and ends with a zero, which the strtod fallback relies on.
void write_cell(VYX_State* L, int code, const char* v, int length, TObject* target, const TextOptions& o) {
    switch (code) {
        case 0: VYX_SetInt(L, target, v[0] == 't' ? 1 : 0); return;
        case 3: case 5: {
            int32_t n = 0;
            // n keeps its 0 when the text is not a number that fits.
            std::from_chars(v, v + length, n);
            VYX_SetInt(L, target, n);
            return;
        }
        case 7: {
            int64_t n = 0;
            std::from_chars(v, v + length, n);
            VYX_SetInt64(L, target, n);
            return;
        }
        case 10: {
            double d = 0;
            // from_chars leaves d alone when a value is out of range, such as a numeric of 400
            // digits; strtod then answers infinity for it.
            if (std::from_chars(v, v + length, d).ec != std::errc()) d = std::strtod(v, nullptr);
            VYX_SetReal(L, target, d);
            return;
        }
        case 13: {
            std::size_t n = 0;
            // Turns the server's escaped text back into bytes, in a buffer libpq allocates and
            // PQfreemem must release. A bytea without bytes is passed on as a null pointer with
            // length 0.
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
            VYX_SetBin(L, target, n ? bytes : nullptr, static_cast<int32_t>(n));
            PQfreemem(bytes);
            return;
        }
        case 14: VYX_SetStringEx(L, target, length ? v : nullptr, length); return;
        case 15: case 16: case 17: {
            double serial = 0;
            if (date_serial(code, v, length, serial)) VYX_SetReal(L, target, serial);
            else VYX_SetStringEx(L, target, v, length);  // kept as the server wrote it
            return;
        }
        case 18: {
            std::string text(v, static_cast<std::size_t>(length));
            // The server prints a uuid in lower case; only the letters a to f change, so a0ee
            // becomes A0EE.
            for (char& ch : text)
                if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
            set_text_cell(L, target, std::move(text), o, false);
            return;
        }
        default:
            // With neither wide strings nor a source encoding asked for, the server's bytes go
            // straight to the target without a string in between.
            if (!o.wide_strings && o.from_encoding.empty()) VYX_SetStringEx(L, target, length ? v : nullptr, length);
            else set_text_cell(L, target, std::string(v, static_cast<std::size_t>(length)), o, true);
    }
}

// Gives 0 when the text is not a number or does not fit Int, since from_chars then leaves n as it
// was.
template <class Int>
Int integer_of(const char* v, const char* end) {
    Int n = 0;
    std::from_chars(v, end, n);
    return n;
}

// One cell as a dynamic value of the type its code names, as the other routes hold cells: a date
// or time the server wrote in a form no date holds (infinity, years BC) stays its text (code 11),
// and 24:00:00, the end of a day, is its fraction of a day.
DataSet::Cell cell_of(int code, const char* v, int length) {
    DataSet::Cell cell;
    cell.code = code;
    const char* p = v;
    const char* end = v + length;
    Clock c;
    // Changes the code together with the value, so that a cell with code 15 to 18 never holds
    // plain text. It copies from v, not from p, which a failed parse may have moved.
    auto as_text = [&] {
        cell.code = 11;
        cell.value = std::string(v, static_cast<std::size_t>(length));
    };
    try {
        switch (code) {
            case 0: cell.value = length > 0 && v[0] == 't'; return cell;
            // Each integer code gets the width of its server type, so the dynamic value has the
            // type that the code names.
            case 3: cell.value = integer_of<Poco::Int16>(v, end); return cell;
            case 5: cell.value = integer_of<Poco::Int32>(v, end); return cell;
            case 7: cell.value = integer_of<Poco::Int64>(v, end); return cell;
            case 10: {
                double d = 0;
                if (std::from_chars(v, end, d).ec != std::errc()) d = std::strtod(v, nullptr);
                cell.value = d;
                return cell;
            }
            case 13: {
                std::size_t n = 0;
                unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
                // The BLOB copies the bytes, so libpq's buffer can be released right after.
                cell.value = Poco::Data::BLOB(bytes, n);
                PQfreemem(bytes);
                return cell;
            }
            case 14: cell.value = Poco::Data::CLOB(v, static_cast<std::size_t>(length)); return cell;
            case 15:
                // p must have reached the end, which sends a date with " BC" behind it to the text
                // form.
                if (parse_date(p, end, c) && p == end && c.year >= 1 && c.year <= 9999)
                    cell.value = Poco::Data::Date(c.year, c.month, c.day);
                else
                    as_text();
                return cell;
            case 16:
                // Hours below 24 become a Time. 24:00:00 does not fit that type and is held as a
                // double, still under code 16, so a reader of code 16 must expect both.
                if (!parse_time(p, end, c) || p != end) as_text();
                else if (c.hour < 24) cell.value = Poco::Data::Time(c.hour, c.minute, c.second);
                else cell.value = day_fraction(c.hour, static_cast<unsigned>(c.minute), static_cast<unsigned>(c.second));
                return cell;
            case 17:
                // The order of the tests matters, because each parser moves p to where the next
                // one starts. A zone offset may follow and is dropped, as in date_serial.
                if (parse_date(p, end, c) && c.year >= 1 && c.year <= 9999 && expect(p, end, ' ') &&
                    parse_time(p, end, c) && (p == end || *p == '+' || *p == '-'))
                    cell.value = Poco::DateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond);
                else
                    as_text();
                return cell;
            case 18: {
                Poco::UUID id;
                if (id.tryParse(std::string(v, static_cast<std::size_t>(length)))) cell.value = id;
                else as_text();
                return cell;
            }
            default: as_text(); return cell;
        }
    } catch (const Poco::Exception&) {  // fields the library's date types refuse
        // Replaces whatever the failed branch had begun, so a refused value still comes back as a
        // complete text cell.
        as_text();
        return cell;
    }
}

}  // namespace

std::size_t row_count(const Outcome& o) {
    std::size_t n = 0;
    for (const Result& r : o.row_sets) n += static_cast<std::size_t>(PQntuples(r.get()));
    return n;
}

// Treats the row sets as one long list, with first counted from its start, and appends at most
// count rows. With sets of 3 and 4 rows, first 4 and count 2, the first set is skipped and rows 1
// and 2 of the second are added. Past the end, nothing is added.
void append_cells(const Outcome& o, std::size_t first, std::size_t count, std::vector<std::vector<DataSet::Cell>>& rows) {
    std::vector<std::string> names;
    std::vector<int> codes;
    columns_of(o, names, codes);
    std::size_t skipped = 0;
    for (const Result& result : o.row_sets) {
        const PGresult* r = result.get();
        const auto n = static_cast<std::size_t>(PQntuples(r));
        if (skipped + n <= first) {
            skipped += n;
            continue;
        }
        // Rows are as wide as the first set's columns. Extra fields of a later set are left out,
        // and missing ones stay default cells.
        const int fields = std::min(static_cast<int>(codes.size()), PQnfields(r));
        for (std::size_t i = first > skipped ? first - skipped : 0; i < n && count > 0; ++i, --count) {
            std::vector<DataSet::Cell>& row = rows.emplace_back();
            row.resize(codes.size());
            for (int k = 0; k < fields; ++k) {
                const int at = static_cast<int>(i);
                // A NULL keeps its column's type code and has no value.
                if (PQgetisnull(r, at, k)) row[static_cast<std::size_t>(k)].code = codes[static_cast<std::size_t>(k)];
                else row[static_cast<std::size_t>(k)] = cell_of(codes[static_cast<std::size_t>(k)], PQgetvalue(r, at, k),
                                                                PQgetlength(r, at, k));
            }
        }
        skipped += n;
        if (count == 0) return;
    }
}

// Has the server prepare and describe the text without running it. A text the server refuses
// throws here with the server's message.
std::size_t result_columns(const Connection& c, const std::string& sql) {
    Poco::FastMutex::ScopedLock lock(*c.mutex);
    PGconn* conn = c.conn;
    ensure_connected(conn);
    // the preparation and its description go in one pipeline: one round trip
    if (!PQenterPipelineMode(conn)) fail(conn, nullptr);
    // The description is sent only if the preparation was. The sync follows in either case, so
    // that whatever did go out can be read back.
    const bool sent = PQsendPrepare(conn, "", sql.c_str(), 0, nullptr) && PQsendDescribePrepared(conn, "");
    if (!PQpipelineSync(conn)) {
        PQexitPipelineMode(conn);
        fail(conn, nullptr);
    }
    std::string error;
    std::size_t columns = 0;
    // Both answers have the status PGRES_COMMAND_OK. The preparation's comes first and sets 0,
    // then the description's replaces it with the real count.
    const bool lost = !read_to_pipeline_sync(conn, error, [&](Result r) {
        // the description's count (the preparation has no columns)
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) columns = static_cast<std::size_t>(PQnfields(r.get()));
    });
    if (lost) throw Poco::Data::NotConnectedException(kConnectionLost);
    // Comes after all answers are read, as libpq requires, and before the throws below, so a
    // refused text leaves the connection in its normal mode.
    PQexitPipelineMode(conn);
    // Covers a failed send for which the server reported nothing; the message is then the
    // connection's own.
    if (!sent && error.empty()) fail(conn, nullptr);
    if (!error.empty()) throw Poco::Data::DataException("[PostgreSQL]: " + error);
    return columns;
}

// Picks one of three ways: a single call for at most one parameter row, a pipeline for several
// rows in an open transaction, and one prepared execution after another otherwise. The mutex is
// held over all rows, so no other user of it gets in between them.
Outcome execute(const Connection& c, const std::string& sql, BindingList& bindings) {
    Poco::FastMutex::ScopedLock lock(*c.mutex);
    PGconn* conn = c.conn;
    ensure_connected(conn);
    Outcome o;
    if (bindings.rows() <= 1) {
        bindings.for_each_row([&](const CapturedRow& row) {
            const Params p(row);
            Result r(PQexecParams(conn, sql.c_str(), p.count(), nullptr, p.values(), p.lengths(), p.formats(), 0));
            // Has to come before take, which would accept the ROLLBACK answer as an ordinary
            // success.
            if (commit_turned_into_rollback(r.get(), sql))
                throw Poco::Data::DataException(std::string("[PostgreSQL]: ") + kCommitRolledBack);
            take(conn, o, std::move(r));
        });
        return o;
    }
    // Only an open, healthy transaction qualifies. One that has already failed has another status
    // and goes on to the preparation below, which the server then refuses.
    if (PQtransactionStatus(conn) == PQTRANS_INTRANS) {
        execute_pipelined(conn, sql, bindings, o);
        return o;
    }
    // Outside a transaction each row commits on its own; the first failure stops the run.
    Result prepared(PQprepare(conn, "", sql.c_str(), 0, nullptr));
    // A null result is covered too; fail then uses the connection's message.
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) fail(conn, prepared.get());
    bindings.for_each_row([&](const CapturedRow& row) {
        const Params p(row);
        // take throws at the first row that fails, which ends the loop. The rows before it have
        // been committed by then.
        take(conn, o, Result(PQexecPrepared(conn, "", p.count(), p.values(), p.lengths(), p.formats(), 0)));
    });
    return o;
}

// Sends one statement and builds the table while its rows arrive, so the whole result never has to
// sit in client memory. names and types may be null and are filled only when the answer has
// columns.
void execute_into_table(VYX_State* L, const Connection& c, const std::string& sql, BindingList& bindings,
                        TObject* target, int case_mode, const TextOptions& options, std::vector<std::string>* names,
                        std::vector<int>* types) {
    Poco::FastMutex::ScopedLock lock(*c.mutex);
    PGconn* conn = c.conn;
    ensure_connected(conn);
    bool sent = false;
    bindings.for_each_row([&](const CapturedRow& row) {
        // Only the first parameter row is sent, since outside pipeline mode libpq takes no second
        // query before the first one's answers are read.
        if (sent) return;
        const Params p(row);
        sent = PQsendQueryParams(conn, sql.c_str(), p.count(), nullptr, p.values(), p.lengths(), p.formats(), 0) == 1;
        if (!sent) fail(conn, nullptr);
    });
    // libpq accepts this only between the send and the first PQgetResult.
    PQsetSingleRowMode(conn);
    std::optional<RowTableBuilder> out;
    std::vector<int> codes;
    int64_t affected = 0;
    std::string error;
    // Runs once, at the first answer with columns. The builder is told 0 rows because the total is
    // not known while they stream in.
    auto start = [&](const PGresult* r) {
        std::vector<std::string> raw;
        for (int k = 0; k < PQnfields(r); ++k) {
            raw.emplace_back(PQfname(r, k));
            codes.push_back(code_of_type(PQftype(r, k)));
        }
        if (names) *names = raw;
        if (types) *types = codes;
        out.emplace(L, target, raw, case_mode, options, 0);
    };
    // every answer is read, also after a failure, so the connection is ready for the next statement
    while (PGresult* raw = PQgetResult(conn)) {
        Result r(raw);
        const ExecStatusType status = PQresultStatus(raw);
        // After a failure the remaining answers are still fetched and then dropped.
        if (!error.empty()) continue;
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            // In single-row mode each row comes as its own result, and a final one with no rows
            // ends them. A query that finds nothing sends just that last result, which still has
            // the columns, so the target becomes an empty table and not a count.
            if (!out && PQnfields(raw) > 0) start(raw);
            if (status == PGRES_TUPLES_OK) affected += PQntuples(raw);
            const int fields = std::min<int>(static_cast<int>(codes.size()), PQnfields(raw));
            for (int i = 0; i < PQntuples(raw); ++i) {
                out->begin_row();
                for (int k = 0; k < fields; ++k) {
                    TObject* slot = nullptr;
                    if (PQgetisnull(raw, i, k)) {
                        if (options.release_nulls) continue;  // NULL leaves the key absent
                        slot = out->slot(static_cast<std::size_t>(k));
                        set_empty_cell(L, codes[k], slot, options);
                        continue;
                    }
                    slot = out->slot(static_cast<std::size_t>(k));
                    write_cell(L, codes[k], PQgetvalue(raw, i, k), PQgetlength(raw, i, k), slot, options);
                }
            }
        } else if (status == PGRES_COMMAND_OK) {
            affected += std::atoll(PQcmdTuples(raw));
            // Noted and not thrown, so that the loop goes on to read the remaining answers.
            if (commit_turned_into_rollback(raw, sql)) error = kCommitRolledBack;
        } else if (status != PGRES_EMPTY_QUERY) {
            error = PQresultErrorMessage(raw);
            while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
            // An empty error means success in this function, so a single space marks a failure
            // without text; the throw below turns it back into an empty message.
            if (error.empty()) error = " ";  // a failure, even without a message
        }
    }
    // Tested ahead of error, so a connection lost midway throws NotConnectedException and not the
    // message it left behind.
    if (PQstatus(conn) == CONNECTION_BAD) throw Poco::Data::NotConnectedException(kConnectionLost);
    if (!error.empty()) throw Poco::Data::DataException("[PostgreSQL]: " + (error == " " ? std::string() : error));
    // No answer had columns, so the target's old content is released and the affected count put in
    // its place.
    if (!out) {
        VYX_FreeObjectContent(L, target);
        VYX_SetInt(L, target, static_cast<int32_t>(affected));
    }
}

// The first row set speaks for all of them, as they come from the same text run with different
// parameters. Both lists are cleared first and stay empty when there are no row sets.
void columns_of(const Outcome& o, std::vector<std::string>& names, std::vector<int>& types) {
    names.clear();
    types.clear();
    if (o.row_sets.empty()) return;
    const PGresult* r = o.row_sets.front().get();
    for (int c = 0; c < PQnfields(r); ++c) {
        names.emplace_back(PQfname(r, c));
        types.push_back(code_of_type(PQftype(r, c)));
    }
}

// Joins the row sets of all parameter rows into one table: two executions that return 3 and 4 rows
// give 7. Without row sets the target becomes the affected count.
void outcome_to_table(VYX_State* L, const Outcome& o, TObject* target, int case_mode, const TextOptions& options) {
    if (o.row_sets.empty()) {
        VYX_FreeObjectContent(L, target);
        VYX_SetInt(L, target, static_cast<int32_t>(o.affected));
        return;
    }
    std::vector<std::string> raw;
    std::vector<int> codes;
    columns_of(o, raw, codes);
    const int columns = static_cast<int>(codes.size());
    std::size_t total = 0;
    for (const Result& r : o.row_sets) total += static_cast<std::size_t>(PQntuples(r.get()));
    // Unlike in execute_into_table, the rows are all here already, so the builder gets the real
    // total.
    RowTableBuilder out(L, target, raw, case_mode, options, total);
    for (const Result& result : o.row_sets) {
        const PGresult* r = result.get();
        const int rows = PQntuples(r);
        // Keeps the index into codes within range should a later set have more fields than the
        // first.
        const int fields = std::min(columns, PQnfields(r));
        for (int i = 0; i < rows; ++i) {
            out.begin_row();
            for (int c = 0; c < fields; ++c) {
                if (PQgetisnull(r, i, c)) {
                    if (options.release_nulls) continue;  // NULL leaves the key absent
                    set_empty_cell(L, codes[c], out.slot(static_cast<std::size_t>(c)), options);
                    continue;
                }
                write_cell(L, codes[c], PQgetvalue(r, i, c), PQgetlength(r, i, c), out.slot(static_cast<std::size_t>(c)),
                           options);
            }
        }
    }
}

// Stricter than runs_on_own_route, which leaves output variables and row limits to the caller;
// here either one gives false.
bool fits(const BindingList& bindings) {
    return bindings.inputs_only() && !bindings.has_extractions() && !bindings.has_limits();
}

// Reads the state libpq tracks, without asking the server. It is false inside a transaction, and
// also on a lost connection, whose status is unknown.
bool transaction_idle(const Connection& c) {
    Poco::FastMutex::ScopedLock lock(*c.mutex);
    return PQtransactionStatus(c.conn) == PQTRANS_IDLE;
}

// True from the failure of a statement until the transaction is ended. A lost connection gives
// false here too, so false alone does not prove a healthy transaction.
bool transaction_failed(const Connection& c) {
    Poco::FastMutex::ScopedLock lock(*c.mutex);
    return PQtransactionStatus(c.conn) == PQTRANS_INERROR;
}

// Throws before anything is sent. Sessions of other connectors pass, as connection_of is empty for
// them.
void refuse_repeated_run(DBSession& s, const BindingList& bindings) {
    if (connection_of(s) && bindings.has_vectors())
        throw Poco::Exception("vector parameters can't be combined with output variables or row limits on PostgreSQL",
                              -1);
}

}  // namespace vyx::database::pg
