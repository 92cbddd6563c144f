// Evaluation of unevaluated argument expressions (host type 13) over the host's parse trees:
// literals, variables of the calling frame, calls by name, subscripts of table variables, table
// constructors and captured expressions. Nothing is reported to the script: shapes the walkers
// do not recognise yield an empty TypedValue.
#ifndef VYX_SUPPORT_VALUE_EXPR_EVALUATOR_H
#define VYX_SUPPORT_VALUE_EXPR_EVALUATOR_H

#include <cstdint>

#include "value/arg_info.h"
#include "value/inline_vector.h"
#include "value/typed_value.h"
#include "vyx/host.h"

namespace vyx {

// One evaluation task inside one script-function call. Values may point into the evaluator's
// temporaries (host values it made), so they are valid until the evaluator is destroyed; a
// caller that needs a value longer copies it with typed_to_value.
class ExprEvaluator {
public:
    ExprEvaluator(VYX_State* L, int32_t frame_base, ArgNaming arg_naming = ArgNaming::plain)
        : ctx(L), base(frame_base), naming(arg_naming) {}
    ~ExprEvaluator();
    ExprEvaluator(const ExprEvaluator&) = delete;
    ExprEvaluator& operator=(const ExprEvaluator&) = delete;

    // A new nil host value owned by the evaluator.
    TObject* new_temporary();

    // The value to append for a host value the evaluation met (a variable's value, a call's
    // result): value_to_typed of it, except that a binary stays the host value itself when
    // keep_binaries is set, so that copying it keeps a binary with all its bytes.
    TypedValue typed(TObject* v) const;

    VYX_State* ctx;
    int32_t base;
    ArgNaming naming;  // naming of captured expressions met while evaluating
    // Off: a binary reads as narrow text of its byte length, as plug-ins that take text or
    // parameters from argument expressions expect. On (argument values handed on as values, as
    // magic arguments and deferred calls do): a binary stays a binary. Nested evaluations inherit
    // it.
    bool keep_binaries = false;
    InlineVector<TypedValue, 8> values;
    InlineVector<TObject*, 8> temporaries;
};

// Frees the temporaries in order of creation and empties both lists. The destructor does it.
void expr_evaluator_destroy(ExprEvaluator& e);
// Makes e empty again for another task with the given state and frame base.
void expr_evaluator_init(ExprEvaluator& e, VYX_State* L, int32_t base);

// What evaluate_leaf needs of an evaluator.
struct LeafContext {
    VYX_State* ctx;
    int32_t base;
};

// The variable cell of slot in the frame with the given base, reached through the current
// frame; null when there is none.
TObject* slot_cell(VYX_State* L, int32_t slot, int32_t base);

// Appends one value per argument of the chain at head (a null head appends none).
void evaluate_arguments(ExprEvaluator& e, const ExprOperand* head);
TypedValue& evaluate_node(ExprEvaluator& e, TypedValue& out, const ExprOperand* cell_ref);
// A literal or variable operand only.
TypedValue& evaluate_leaf(const LeafContext& r, TypedValue& out, const ExprOperand* operand);
void evaluate_subscript(ExprEvaluator& e, const ExprNode* subscript, TObject* out);
void build_table_literal(ExprEvaluator& e, const ExprNode* constructor, TObject* out);
void literal_to_value(ExprEvaluator& e, const ExprOperand* operand, TObject* out);
void set_value_from_literal(VYX_State* L, const ExprOperand* operand, const CallFrame* frame,
                            TObject* out, bool force_copy, bool force_const);

// Unnamed nested tables deeper than this stop a constructor's walk.
inline constexpr int32_t kMaxConstructorDepth = 102400;

}  // namespace vyx

#endif
