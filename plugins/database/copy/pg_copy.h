// Rows into a PostgreSQL table with the COPY protocol (text format), on the session's own libpq
// connection.
#ifndef SQLDB_PG_COPY_H
#define SQLDB_PG_COPY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "routes/pg_route.h"

namespace vyx::database::pg {

// Fills buffer with the text of the next rows (whole rows, each ending in a line feed) and
// answers false once there are no more. Whatever it throws aborts the COPY (nothing of it is
// written) and reaches the caller.
using CopyFeed = std::function<bool(std::string& buffer)>;

// Runs sql (a COPY ... FROM STDIN) and streams the feed's rows; answers the rows the server
// wrote. Throws Poco::Data::DataException with the server's message when it refuses the rows.
int64_t copy_in(const Connection& c, const std::string& sql, const CopyFeed& feed);

// Appends bytes as a field of COPY's text format: backslash, tab, line feed and carriage return
// escaped with a backslash.
void append_copy_field(std::string& out, const char* bytes, std::size_t n);
// Appends bytes as a bytea field of COPY's text format (hex form, its backslash escaped).
void append_copy_bytea(std::string& out, const unsigned char* bytes, std::size_t n);

// The type of every column that a query answers (run without reading rows: it should select
// none).
std::vector<unsigned> result_column_types(const Connection& c, const std::string& sql);

inline constexpr unsigned kByteaType = 17;

}  // namespace vyx::database::pg

#endif
