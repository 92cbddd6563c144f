// The statement binder: turns the script arguments of one statement into POCO bindings,
// applies the directives (@limit, @range, @meta, @upper, @null, @unicode, @encoding, @result),
// binds typed ("@i32(x)") and output ("@@i32(x)") arguments and writes results back into the
// script's variables after execution.
#ifndef SQLDB_BINDER_H
#define SQLDB_BINDER_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Poco/Data/RecordSet.h>
#include "binding/binding_list.h"
#include "binding/data_sets.h"

#include "sessions/registry.h"
#include "value/arg_info.h"
#include "value/typed_value.h"
#include "binding/values.h"

namespace vyx::database {

struct VariablePosition {
    int32_t slot = -1;
    int32_t base = 0;
};

struct NamedBinding {
    std::variant<TObject*, BoundValue> payload;
    int32_t direction = kIn;
    TObject* target = nullptr;
};

struct ColumnType {
    int32_t reserved = 0;
    int32_t data_type = 19;
};

class MyBinder {
public:
    explicit MyBinder(VYX_State* L);
    ~MyBinder();
    MyBinder(const MyBinder&) = delete;
    MyBinder& operator=(const MyBinder&) = delete;

    void parse_argument_descriptors(int argc, TObject* args);
    void bind_arguments(DBSession& session, BindingList& st, int argc, TObject* args);
    void bind_table_as_vector(BindingList& st, Hash* table, bool bulk_flag,
                              const std::pair<int32_t, int32_t>* range, const ColumnType* type);

    // After execution.
    void column_meta_to_variable(const Poco::Data::RecordSet& rs);
    void column_meta_to_variable(const std::vector<std::string>& names, const std::vector<int>& types);
    // Direct output targets (typed "@@" tags) are filled from the rows of the result rather than
    // by the statement's own extraction into them: on ODBC sessions, whose result rows the
    // plug-in's readers read (times outside one day, dates the date type can't hold).
    bool outputs_from_rows() const { return outputs_from_rows_; }
    // Writes the direct output targets into their variables; rs is the statement's result, which
    // they are read from when outputs_from_rows().
    void store_output_parameters(const Poco::Data::RecordSet& rs);
    void record_set_to_variables(const Poco::Data::RecordSet& rs);
    // The same for the rows of a statement run on a session's own route: placeholders (record-set
    // mode) as record_set_to_variables, and direct output targets, which the library would have
    // filled, from the set's cells converted to the target's type.
    void data_set_to_variables(const DataSet& set);
    void data_set_to_outputs(const DataSet& set);
    // For each direct output target, the type code its column is read as on a route that reads
    // dates and times from text (SQLite): 15, 16 or 17 for a date, time or timestamp target
    // (vectors too), -1 for the others.
    std::vector<int> output_read_codes() const;
    // Refuses, before the statement runs, one whose result columns can't fill the output
    // variables (an insert given "@@i32(x)"), with the message the writing would fail with after
    // it ran; placeholders of a statement without result columns stay as they are, as ever.
    // Empty when there are no output variables.
    ColumnCheck output_column_check() const;
    // Empties the vector output targets before a run of a statement made earlier: the library's
    // extraction adds the run's rows to what they hold.
    void clear_vector_targets();
    void store_named_output_parameters();
    // The cell of a recorded variable, or null when the recording frame is not the current one.
    TObject* variable_cell(int32_t slot, int32_t base) const;
    TextOptions text_options() const;

    std::vector<BoundValue> outputs;
    // The statement's extraction into each direct output target (null for placeholders).
    std::vector<Poco::Data::AbstractExtraction::Ptr> output_extractions;
    std::vector<BoundValue> kept_values;
    std::vector<int32_t> output_slots;
    bool direct_outputs = true;
    VYX_State* state;
    std::map<std::string, int32_t, vyx::ILess> date_columns;
    std::vector<VariablePosition> meta_variables;
    std::vector<VariablePosition> result_variables;
    int32_t upper_case_names = 0;
    bool release_nulls = true;
    bool wide_strings = false;
    bool bulk = false;
    std::string from_encoding;
    std::string to_encoding;
    std::vector<std::optional<vyx::ArgInfo>> descriptors;
    std::map<std::string, NamedBinding> named_parameters;
    int32_t descriptor_count = 0;
    bool named_mode = false;
    std::vector<std::string> sql_parameter_names;
    // Rows of the vectors bound so far (every vector parameter of a statement has as many), and
    // the argument being bound (from 0; -1 outside the arguments).
    std::optional<std::size_t> vector_rows;
    int current_argument = -1;

private:
    friend struct TagBinder;
    // A result cell as the output variables read it: the type code it reads as, and whether that
    // is its own reading (the driver's text, a duration) rather than the column's type.
    struct ResultCell {
        int code;
        Poco::Dynamic::Var value;
        bool own_reading;
    };
    void cells_to_variables(std::size_t columns, std::size_t rows,
                            const std::function<ResultCell(std::size_t, std::size_t)>& cell_at);
    // Writes the output variables (those of the current call) through write(j, target), each value
    // made aside first: the variables take them only once all are made. When one fails, every
    // output variable becomes nil and the failure goes on.
    void write_outputs(const std::function<void(std::size_t, TObject*)>& write);
    void apply_directive(BindingList& st, const vyx::ArgInfo& info);
    void bind_vector_tag(BindingList& st, const vyx::ArgInfo& info);
    void bind_scalar_tag(BindingList& st, const vyx::ArgInfo& info);
    void bind_typed_value(BindingList& st, const vyx::TypedValue& v);
    void bind_named_parameters(BindingList& st);
    void bind_table_by_first_element(BindingList& st, Hash* table, bool bulk_flag,
                                     const std::pair<int32_t, int32_t>* range);
    void bind_table_argument(BindingList& st, Hash* table, bool bulk_flag);
    void bind_columns_by_index(BindingList& st, Hash* table, bool bulk_flag);
    void keep_and_bind(BindingList& st, int direction, BoundValue bv);

    int32_t frame_base_;  // base of the call that recorded the variables
    bool outputs_from_rows_ = false;
};

// Table shape tests used by the binder and bulk copy.
bool table_has_string_keys(const Hash* t);
bool table_has_nested_tables(const Hash* t);
// The element type code (a bulk-copy column type code) that a host type binds as; -1 for none.
int code_of_host_type(int type);
// The element type a vector binds with: the column's type code when it is a known one (0-18),
// otherwise the code of the vector's first element's host type; -1 when nothing binds.
int vector_element_code(Hash* table, int column_code);
// The integer-keyed entries of t in entry order.
std::vector<std::pair<int32_t, TObject*>> table_elements(Hash* t);

}  // namespace vyx::database

#endif
