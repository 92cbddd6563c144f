// Cells of ODBC results that the connector's own reader gets wrong, read by hand. Each reader
// takes the extractor of the current row and a column position, fills value, and answers false
// for NULL; a cell whose value the type cannot hold is answered as the driver's text instead
// (in text, value left default).
#ifndef SQLDB_ODBC_CELLS_H
#define SQLDB_ODBC_CELLS_H

#include <cstddef>
#include <optional>
#include <string>

#include <Poco/Data/AbstractExtractor.h>
#include <Poco/Data/Date.h>
#include <Poco/Data/LOB.h>
#include <Poco/Data/Time.h>
#include <Poco/DateTime.h>
#include <Poco/UUID.h>

namespace vyx::database {

using Poco::Data::AbstractExtractor;

// Binary large objects read with the chunked reader of character large objects, which asks the
// driver for raw bytes (SQL_C_BINARY) until the value is complete: embedded zero bytes and
// every length up to the session's maximum field size come through. (Values fetched one by one
// only: the connector's own reader answers them empty.)
struct ReadChunkedBlob {
    bool operator()(AbstractExtractor& ext, std::size_t pos, Poco::Data::BLOB& value, std::optional<std::string>&) const;
};

// GUID columns arrive as the driver's SQLGUID structure, whose first three fields are in the
// host's byte order; the connector reads all sixteen bytes in network order. Turning those fields
// back gives the value the server holds.
struct ReadGuidInOrder {
    bool operator()(AbstractExtractor& ext, std::size_t pos, Poco::UUID& value, std::optional<std::string>&) const;
};

// Dates the server holds but the date type cannot (MariaDB's zero dates, month or day 0) read
// as NULL, as on the native route, instead of failing the whole statement.
struct ReadDateOrNull {
    bool operator()(AbstractExtractor& ext, std::size_t pos, Poco::Data::Date& value, std::optional<std::string>&) const;
    bool operator()(AbstractExtractor& ext, std::size_t pos, Poco::DateTime& value, std::optional<std::string>&) const;
};

// Times are read as the driver's text: a time of day becomes a time, and a time the driver's time
// structure cannot hold (MariaDB's negative TIME and durations of a day and more, PostgreSQL's
// 24:00:00), or text that reads as no time, keeps the driver's text for that cell instead of
// failing the whole statement (or losing its sign). Values fetched one by one only: rows
// fetched into bound buffers fail in the driver before a value is read.
struct ReadTimeOrText {
    bool operator()(AbstractExtractor& ext, std::size_t pos, Poco::Data::Time& value, std::optional<std::string>& text) const;
};

}  // namespace vyx::database

#endif
