// Bulk copy of column vectors into PostgreSQL with COPY ... FROM STDIN: every element read as the
// vector binding reads it for the column's element type, and written in COPY's text form.
#ifndef SQLDB_COPY_STREAM_H
#define SQLDB_COPY_STREAM_H

#include <cstdint>
#include <string>
#include <vector>

#include "routes/pg_route.h"
#include "vyx/host.h"

namespace vyx::database {

struct StreamColumn {
    std::string identifier;  // as it goes into the SQL text
    Hash* values = nullptr;  // elements 0 .. rows-1
    int code = -1;           // element type (vector_element_code)
};

// True when every column has a text form here. Element types that the database library's
// description does not pin down (BLOB columns that are not bytea, such as uuid) answer false,
// and the caller inserts the rows instead.
bool can_stream(const pg::Connection& c, const std::string& target, const std::vector<StreamColumn>& columns);

// Copies rows [0, rows) in COPYs of `batch` rows (all at once when batch is 0); answers the rows
// written. A batch the server refuses writes nothing and throws; earlier batches stay.
int64_t stream_column_vectors(const pg::Connection& c, const std::string& target,
                              const std::vector<StreamColumn>& columns, int32_t rows, int32_t batch);

}  // namespace vyx::database

#endif
