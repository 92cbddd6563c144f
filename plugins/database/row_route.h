// Statements run once per row of their bindings, each row a statement of its own, for
// connectors that report only the last execution's count when they run a vector themselves.
#ifndef SQLDB_ROW_ROUTE_H
#define SQLDB_ROW_ROUTE_H

#include <cstdint>
#include <string>

#include <Poco/Data/Session.h>

#include "binding_list.h"

namespace sqldb {

// Runs text once per row of bindings and answers the rows written, summed. The first failing
// row stops the run.
int64_t execute_each_row(Poco::Data::Session& session, const std::string& text, BindingList& bindings);

}  // namespace sqldb

#endif
