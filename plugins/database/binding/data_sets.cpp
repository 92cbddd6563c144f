/*
 * Turns rows that have already been read into host tables and picks where each set lands.
 * write_data_sets places several sets itself; one or none goes through write_page, where the
 * binder's output slots decide between variables and the result cell. Both paths store named
 * output parameters after the rows.
 */
#include "binding/data_sets.h"

#include <climits>

#include "binding/binder.h"
#include "binding/execution.h"

namespace vyx::database {

void data_set_to_table(VYX_State* L, const DataSet& set, TObject* target, int case_mode, const TextOptions& options) {
    RowTableBuilder out(L, target, set.names, case_mode, options, set.rows.size());
    for (const std::vector<DataSet::Cell>& row : set.rows) {
        out.begin_row();
        // A row shorter than the column list leaves its last keys absent, and cells beyond the
        // columns are dropped.
        for (std::size_t c = 0; c < row.size() && c < out.columns(); ++c) {
            if (row[c].value.isEmpty() && options.release_nulls) continue;  // NULL leaves the key absent
            var_to_value(L, row[c].code, row[c].value, out.slot(c), options);
        }
    }
}

void rows_or_count_to_table(VYX_State* L, const DataSet& set, int64_t affected, TObject* target, int case_mode,
                            const TextOptions& options) {
    // Column names decide, not rows: a query that matched nothing still gives an empty table, not
    // a count.
    if (!set.names.empty()) {
        data_set_to_table(L, set, target, case_mode, options);
        return;
    }
    VYX_FreeObjectContent(L, target);
    // The count is capped to fit the host's 32-bit integer: 3000000000 becomes 2147483647.
    VYX_SetInt(L, target, static_cast<int32_t>(std::min<int64_t>(affected, INT32_MAX)));
}

void write_page(VYX_State* L, const DataSet& page, int64_t affected, MyBinder& binder, TObject* result_cell) {
    binder.column_meta_to_variable(page.names, page.types);
    if (binder.output_slots.empty())
        rows_or_count_to_table(L, page, affected, result_cell, binder.upper_case_names, binder.text_options());
    else if (binder.direct_outputs)
        binder.data_set_to_outputs(page);
    else
        binder.data_set_to_variables(page);
    binder.store_named_output_parameters();
}

void write_data_sets(VYX_State* L, const DataSets& results, MyBinder& binder, TObject* result_cell) {
    const TextOptions options = binder.text_options();
    const std::vector<DataSet>& sets = results.sets;
    if (sets.size() <= 1) {
        const DataSet none;
        write_page(L, sets.empty() ? none : sets[0], results.affected, binder, result_cell);
        return;
    }
    VYX_FreeObjectContent(L, result_cell);
    Hash* table = VYX_ForceTable(L, result_cell, static_cast<int32_t>(sets.size()));
    int32_t next_key = 0;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        // With three sets and one result variable, set 0 goes to the variable and sets 1 and 2 to
        // keys 0 and 1. A set whose variable has no cell is left out and uses up no key.
        TObject* target = k < binder.result_variables.size()
                              ? binder.variable_cell(binder.result_variables[k].slot, binder.result_variables[k].base)
                              : VYX_HashSetInt(L, table, next_key++);
        if (target) data_set_to_table(L, sets[k], target, binder.upper_case_names, options);
        binder.column_meta_to_variable(sets[k].names, sets[k].types);
    }
    binder.store_named_output_parameters();
}

}  // namespace vyx::database
