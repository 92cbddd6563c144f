// One benchmark row: what to call, on which inputs, and how to check the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "array_io.h"
#include "data_recipe.h"

namespace vyx::array::bench {

enum class CallKind {
    Function,        // a registered script function: fn(inputs..., numbers...)
    Operator,        // inputs[0] OP (inputs[1] or the scalar) into a new result
    InPlace,         // inputs[0] OP= inputs[1] (result record == left operand)
    InPlaceScalar,   // inputs[0] OP= scalar
};

// Numbers passed after the arrays (kth, bins) or as the scalar operand.
struct NumberArg {
    Elem elem = Elem::Int;
    double value = 0.0;
};

// Reference checksum from the full input values; empty function: no reference.
using Reference = std::function<Checksum(const std::vector<std::vector<double>>& inputs)>;

struct BenchCase {
    std::string op;       // operator symbol ("+") or script function name ("xsum")
    std::string variant = "-";  // arr, bcast, inplace, inplace_s, vv, mv, mm, or "-"
    Elem elem = Elem::Double;
    std::string size;     // label in the table
    int64_t work = 1;     // elements touched, to size the timing batches
    CallKind kind = CallKind::Function;
    int opcode = 0;
    std::vector<Recipe> inputs;
    std::vector<NumberArg> numbers;
    int table_item = -1;  // a table result: checksum this slot
    int64_t pick = -1;    // checksum only the element at this flat position
    bool absolute = false;
    double rel_tol = 1e-9;
    double abs_tol = 1e-12;
    Reference reference;

    // "k=v;k=v" as numpy_bench.py reads it.
    std::string params() const;
};

struct CaseOptions {
    bool short_mode = false;
};

std::vector<BenchCase> all_cases(const CaseOptions& options);

}  // namespace vyx::array::bench
