// Statements of the plug-in: on ODBC sessions a statement whose result columns read correctly
// whatever the session's extraction mode.
#ifndef SQLDB_ODBC_STATEMENT_H
#define SQLDB_ODBC_STATEMENT_H

#include <cstddef>
#include <string>

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include "binding/binding_list.h"

namespace vyx::database {

// Cells of a result column that the column's type could not hold, kept as the driver's text
// (such a cell is NULL in the record set).
class HeldTexts {
public:
    virtual ~HeldTexts() = default;
    // The text held for a row of the current result, or null.
    virtual const std::string* held_text(std::size_t row) const = 0;
};

// The held texts of a column of rs; null when the column holds none of its cells as text.
const HeldTexts* held_texts(const Poco::Data::RecordSet& rs, std::size_t column);

// A new statement on session. On ODBC sessions, binary large-object columns are read in chunks
// (the connector's own reader answers them empty when values are fetched one by one) and GUID
// columns keep their byte order, and check, when given, is told the count of result columns once
// the statement is prepared, before it runs; on every other connector, the connector's own
// statement.
Poco::Data::Statement new_statement(Poco::Data::Session& session, const ColumnCheck& check = {});

}  // namespace vyx::database

#endif
