// The result of a statement run on a session's own route, handed out in pages as row limits ask,
// the way the database library hands out the rows of the statements it runs: each execution
// gives the next rows (at most the upper limit's), and the statement is done when none are left.
#ifndef SQLDB_ROUTE_PAGES_H
#define SQLDB_ROUTE_PAGES_H

#include <cstddef>
#include <cstdint>

#include "binding/binding_list.h"
#include "binding/data_sets.h"
#include "routes/own_route.h"

namespace vyx::database {

class RoutePages {
public:
    explicit RoutePages(RouteOutcome outcome);

    // The next rows, at most limits.upper of them, with the result's column names and types (none
    // for a statement without result columns). Poco::Data::LimitException when fewer than
    // limits.lower were left: they are handed out all the same, as the library does.
    DataSet next(const RowLimits& limits);
    // True when the result has columns.
    bool has_columns() const { return has_columns_; }
    // Rows written by a statement without result columns.
    int64_t affected() const { return affected_; }
    // True when every row has been handed out.
    bool done() const;

private:
    RouteOutcome outcome_;
    bool has_columns_ = false;
    int64_t affected_ = 0;
    std::size_t next_ = 0;
    std::size_t total_ = 0;
};

}  // namespace vyx::database

#endif
