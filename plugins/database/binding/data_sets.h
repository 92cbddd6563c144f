// The results of a text of several statements, read by the plug-in itself: one data set per
// statement that answered rows, and the rows the others wrote.
#ifndef SQLDB_DATA_SETS_H
#define SQLDB_DATA_SETS_H

#include <cstdint>
#include <string>
#include <vector>

#include <Poco/Dynamic/Var.h>

#include "binding/values.h"
#include "vyx/host.h"

namespace vyx::database {

class MyBinder;

struct DataSet {
    struct Cell {
        int code = 11;            // the type code the cell reads as
        Poco::Dynamic::Var value;  // empty: NULL
    };
    std::vector<std::string> names;
    std::vector<int> types;  // column type codes, for column descriptions
    std::vector<std::vector<Cell>> rows;
};

struct DataSets {
    std::vector<DataSet> sets;
    int64_t affected = 0;  // rows written by the statements without result columns
};

// target becomes a table of the set's rows, keyed by column name.
void data_set_to_table(VYX_State* L, const DataSet& set, TObject* target, int case_mode, const TextOptions& options);

// target becomes a table of the set's rows, or the rows written when the set has no columns.
void rows_or_count_to_table(VYX_State* L, const DataSet& set, int64_t affected, TObject* target, int case_mode,
                            const TextOptions& options);

// One page of a single statement's result (a statement run on a session's own route): column
// descriptions to "@meta", then its rows into result_cell (the rows written when it has no result
// columns), or into the binder's output variables when there are any (result_cell may then be
// null); named output parameters last.
void write_page(VYX_State* L, const DataSet& page, int64_t affected, MyBinder& binder, TObject* result_cell);

// Writes the results into the result cell and the binder's variables: with one data set its rows
// (as for a single statement), with none the rows written; with several, data set i goes to the
// i-th "@result" variable and the sets without one to keys 0, 1, ... of a table in the result
// cell. Column descriptions go to "@meta"; named output parameters are written.
void write_data_sets(VYX_State* L, const DataSets& results, MyBinder& binder, TObject* result_cell);

}  // namespace vyx::database

#endif
