// Statement text rewriting: code-page conversion for ODBC, "?" numbering for PostgreSQL, and
// named ":name" parameters.
#ifndef SQLDB_SQL_TEXT_H
#define SQLDB_SQL_TEXT_H

#include <string>
#include <vector>

#include "sessions/registry.h"

namespace vyx::database {

// ODBC sessions: from the configured odbc_sql_encoding to UTF-8 (unless it is empty or UTF-8).
std::string convert_sql_for_odbc(const DBSession& s, std::string text);
// "?" outside quotes, comments and dollar-quoted text becomes $1, $2, ...; text after an
// unterminated quote is kept as it is.
std::string number_question_marks(const std::string& text);
// True when text holds a statement after a ";" (outside quotes; comments do not count).
bool several_statements(const std::string& text);
// True when text is a statement that ends a transaction by committing it: its first word (after
// space and comments) is COMMIT or END, in any letter case.
bool asks_commit(const std::string& text);
// The ":name" parameters of a text, in order, repetitions kept.
std::vector<std::string> find_named_parameters(const std::string& text);
// Each ":name" becomes "$n" (numbered) or "? ".
std::string rewrite_named_parameters(const std::string& text, bool numbered);
bool connector_needs_rewrite(const DBSession& s);

}  // namespace vyx::database

#endif
