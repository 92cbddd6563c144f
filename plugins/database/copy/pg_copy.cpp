/*
 * Runs one COPY ... FROM STDIN over libpq and builds the escaped fields that go into it. copy_in
 * starts the COPY, lets the feed fill a buffer, sends it in chunks and ends with finish, which
 * reads the server's verdict. If the feed throws, abort_copy ends the COPY first and the exception
 * then goes on to the caller.
 */
#include "copy/pg_copy.h"

#include <cstdlib>

#include <Poco/Data/DataException.h>

namespace vyx::database::pg {
namespace {

// Bytes handed to libpq at a time.
constexpr std::size_t kChunk = 256 * 1024;

std::string server_message(PGconn* conn, const PGresult* r) {
    // Without a result, as PQexec may answer when it fails badly, the message is taken from the
    // connection.
    std::string message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

// Reads the results that end a COPY: the count, or the server's refusal.
int64_t finish(PGconn* conn) {
    int64_t written = 0;
    std::string error;
    // libpq takes no new command until PQgetResult has answered null, so the loop goes on after an
    // error and keeps the first message. The COPY must have been ended before this is called.
    while (PGresult* raw = PQgetResult(conn)) {
        Result r(raw);
        if (PQresultStatus(raw) == PGRES_COMMAND_OK) written += std::atoll(PQcmdTuples(raw));
        else if (error.empty()) error = server_message(conn, raw);
    }
    // A lost connection is reported ahead of any server message, so callers can tell it from
    // refused rows.
    if (PQstatus(conn) == CONNECTION_BAD) throw Poco::Data::NotConnectedException(kConnectionLost);
    if (!error.empty()) throw Poco::Data::DataException("[PostgreSQL]: " + error);
    return written;
}

// Ends a COPY without writing anything of it; the connection stays usable.
void abort_copy(PGconn* conn, const std::string& reason) {
    // A non-null reason makes the server fail the COPY, so finish is expected to throw; that error
    // is dropped in favour of the one that led here.
    PQputCopyEnd(conn, reason.c_str());
    try {
        finish(conn);
    } catch (...) {
    }
}

}  // namespace

int64_t copy_in(const Connection& c, const std::string& sql, const CopyFeed& feed) {
    // Held until the COPY is over, and a FastMutex is not recursive: the feed must not use this
    // connection in a way that locks it again.
    Poco::FastMutex::ScopedLock lock(*c.mutex);
    PGconn* conn = c.conn;
    if (!conn || PQstatus(conn) != CONNECTION_OK) throw Poco::Data::NotConnectedException(kConnectionLost);
    {
        Result start(PQexec(conn, sql.c_str()));
        if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
            if (PQstatus(conn) == CONNECTION_BAD) throw Poco::Data::NotConnectedException(kConnectionLost);
            throw Poco::Data::DataException("[PostgreSQL]: " + server_message(conn, start.get()));
        }
    }
    std::string buffer;
    buffer.reserve(kChunk + kChunk / 4);
    try {
        bool more = true;
        while (more) {
            buffer.clear();
            // Whole rows are added until the buffer reaches kChunk, so it can exceed it by part of
            // a row. When it is full the feed is not asked, and more stays true for the next
            // round.
            while (buffer.size() < kChunk && (more = feed(buffer))) {
            }
            if (!buffer.empty() && PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1)
                throw Poco::Data::NotConnectedException(kConnectionLost);
        }
    } catch (const Poco::Exception& e) {
        // This handler stands before the one for std::exception, which is a base of
        // Poco::Exception and would otherwise catch it.
        abort_copy(conn, e.displayText());
        throw;
    } catch (const std::exception& e) {
        abort_copy(conn, e.what());
        throw;
    }
    if (PQputCopyEnd(conn, nullptr) != 1) throw Poco::Data::NotConnectedException(kConnectionLost);
    return finish(conn);
}

void append_copy_field(std::string& out, const char* bytes, std::size_t n) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char escaped = 0;
        switch (bytes[i]) {
            case '\\': escaped = '\\'; break;
            case '\t': escaped = 't'; break;
            case '\n': escaped = 'n'; break;
            case '\r': escaped = 'r'; break;
            default: continue;
        }
        // Unescaped bytes are copied in runs: for a, tab, b this appends a, then \t, and the b
        // follows after the loop. Escaping the backslash also keeps a literal \N from being read
        // as NULL.
        out.append(bytes + plain, i - plain);
        out += '\\';
        out += escaped;
        plain = i + 1;
    }
    out.append(bytes + plain, n - plain);
}

void append_copy_bytea(std::string& out, const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    // This is two backslashes and an x, which COPY reduces to the \x that opens bytea's hex form:
    // bytes 10 and 255 give \\x0aff, and no bytes give an empty bytea.
    out += "\\\\x";
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

std::vector<unsigned> result_column_types(const Connection& c, const std::string& sql) {
    BindingList none;
    const Outcome o = execute(c, sql, none);
    std::vector<unsigned> types;
    // The empty list makes can_stream's count check fail, so the rows are not streamed.
    if (o.row_sets.empty()) return types;
    const PGresult* r = o.row_sets.front().get();
    for (int i = 0; i < PQnfields(r); ++i) types.push_back(PQftype(r, i));
    return types;
}

}  // namespace vyx::database::pg
