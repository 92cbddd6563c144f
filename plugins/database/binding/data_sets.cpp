#include "binding/data_sets.h"

#include <climits>

#include "binding/binder.h"
#include "binding/execution.h"

namespace sqldb {

void data_set_to_table(VYX_State* L, const DataSet& set, TObject* target, int case_mode, const TextOptions& options) {
    RowTableBuilder out(L, target, set.names, case_mode, options, set.rows.size());
    for (const std::vector<DataSet::Cell>& row : set.rows) {
        out.begin_row();
        for (std::size_t c = 0; c < row.size() && c < out.columns(); ++c) {
            if (row[c].value.isEmpty() && options.release_nulls) continue;  // NULL leaves the key absent
            var_to_value(L, row[c].code, row[c].value, out.slot(c), options);
        }
    }
}

void write_data_sets(VYX_State* L, const DataSets& results, MyBinder& binder, TObject* result_cell) {
    const TextOptions options = binder.text_options();
    const std::vector<DataSet>& sets = results.sets;
    if (sets.size() <= 1) {
        if (sets.empty()) {
            binder.column_meta_to_variable({}, {});
            VYX_FreeObjectContent(L, result_cell);
            VYX_SetInt(L, result_cell, static_cast<int32_t>(std::min<int64_t>(results.affected, INT32_MAX)));
        } else {
            binder.column_meta_to_variable(sets[0].names, sets[0].types);
            data_set_to_table(L, sets[0], result_cell, binder.upper_case_names, options);
        }
        binder.store_named_output_parameters();
        return;
    }
    VYX_FreeObjectContent(L, result_cell);
    Hash* table = VYX_ForceTable(L, result_cell, static_cast<int32_t>(sets.size()));
    int32_t next_key = 0;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        TObject* target = k < binder.result_variables.size()
                              ? binder.variable_cell(binder.result_variables[k].slot, binder.result_variables[k].base)
                              : VYX_HashSetInt(L, table, next_key++);
        if (target) data_set_to_table(L, sets[k], target, binder.upper_case_names, options);
        binder.column_meta_to_variable(sets[k].names, sets[k].types);
    }
    binder.store_named_output_parameters();
}

}  // namespace sqldb
