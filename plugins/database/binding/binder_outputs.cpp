// Writing results into script variables after a statement ran.
#include "binding/binder.h"
#include "common.h"
#include "routes/odbc_statement.h"
#include "value/expr_evaluator.h"

namespace sqldb {

void MyBinder::column_meta_to_variable(const Poco::Data::RecordSet& rs) {
    if (meta_variables.empty()) return;
    std::vector<std::string> names;
    std::vector<int> types;
    for (std::size_t i = 0; i < rs.columnCount(); ++i) {
        names.push_back(rs.columnName(i));
        types.push_back(static_cast<int>(rs.columnType(i)));
    }
    column_meta_to_variable(names, types);
}

void MyBinder::column_meta_to_variable(const std::vector<std::string>& names, const std::vector<int>& types) {
    if (meta_variables.empty()) return;
    TObject* cell = variable_cell(meta_variables[0].slot, meta_variables[0].base);
    if (!cell) return;
    const std::size_t n = names.size();
    Hash* t = fresh_table(state, cell, static_cast<int32_t>(n));
    const TextOptions options = text_options();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = column_name_for_host(names[i], options, upper_case_names);
        Hash* entry = VYX_ForceTable(state, VYX_HashSetInt(state, t, static_cast<int32_t>(i)), 4);
        VYX_SetStringEx(state, VYX_HashSetInt(state, entry, 0), name.data(), static_cast<int32_t>(name.size()));
        VYX_SetString(state, VYX_HashSetInt(state, entry, 1), column_type_name(types[i]));
    }
}

void MyBinder::store_output_parameters() {
    for (std::size_t j = 0; j < output_slots.size(); ++j)
        if (TObject* cell = variable_cell(output_slots[j], 0)) write_output_value(state, cell, *outputs[j]);
}

void MyBinder::record_set_to_variables(const Poco::Data::RecordSet& rs) {
    const std::size_t columns = rs.columnCount();
    if (columns == 0) return;
    const std::size_t rows = rs.rowCount();
    TextOptions options{release_nulls, wide_strings, {}, {}};
    for (std::size_t j = 0; j < outputs.size(); ++j)
        if (j >= columns) throw Poco::RangeException("no result column for output", static_cast<int>(j));
    if (rows == 1) {
        for (std::size_t j = 0; j < outputs.size(); ++j) {
            TObject* cell = variable_cell(output_slots[j], 0);
            if (!cell) continue;
            VYX_FreeObjectContent(state, cell);
            const HeldTexts* held = held_texts(rs, j);
            const std::string* text = held ? held->held_text(0) : nullptr;
            const Poco::Dynamic::Var value = text ? Poco::Dynamic::Var(*text) : rs.value(j, 0);
            if (value.isEmpty()) continue;  // NULL: the variable becomes nil
            const auto* ph = std::get_if<Placeholder>(outputs[j].get());
            const int code = text ? 11 : ph && ph->type != -1 ? ph->type : static_cast<int>(rs.columnType(j));
            TObject* target = cell;
            if (ph && ph->vector) target = VYX_HashSetInt(state, VYX_ForceTable(state, cell, 4), 0);
            var_to_value(state, code, value, target, options);
        }
        return;
    }
    std::vector<const HeldTexts*> held(outputs.size());
    for (std::size_t j = 0; j < outputs.size(); ++j) held[j] = held_texts(rs, j);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < outputs.size(); ++j) {
            TObject* cell = variable_cell(output_slots[j], 0);
            if (!cell) continue;
            Hash* t = i == 0 ? fresh_table(state, cell, static_cast<int32_t>(rows))
                             : static_cast<Hash*>(vyx_payload_ptr(cell));
            if (vyx_type(cell) != VT_TABLE) continue;
            TObject* slot = VYX_HashSetInt(state, t, static_cast<int32_t>(i));
            if (const std::string* text = held[j] ? held[j]->held_text(i) : nullptr)
                set_text_cell(state, slot, *text, options, false);
            else
                var_to_value(state, static_cast<int>(rs.columnType(j)), rs.value(j, i), slot, options);
        }
    }
}

void MyBinder::store_named_output_parameters() {
    for (auto& [name, nb] : named_parameters) {
        if (nb.direction != kOut && nb.direction != kInOut) continue;
        auto* bv = std::get_if<BoundValue>(&nb.payload);
        if (!bv || !*bv || !nb.target) continue;
        write_output_value(state, nb.target, **bv);
    }
}

}  // namespace sqldb
