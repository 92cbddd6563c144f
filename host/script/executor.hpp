// Runs the statements and expressions of one script function call.
#pragma once

#include "script/runtime.hpp"

namespace vyx::script {

class Executor {
public:
    Executor(StateImpl& S, const Function& f, TObject* cells, int base)
        : S_(S), L_(S.L), f_(f), cells_(cells), base_(base), ret_(S.L) {}

    // Runs the body; the return value is left in result.
    void run(Val& result);

private:
    enum class Flow { Normal, Return };

    StateImpl& S_;
    VYX_State* L_;
    const Function& f_;
    TObject* cells_;
    int base_;
    Val ret_;

    Flow exec(const Stmt& s);
    Flow exec_list(const std::vector<StmtP>& list);

    void eval(const Expr* e, Val& out);
    TObject* ref(const Expr* e, Val& tmp);  // a variable's cell, or tmp filled with the value
    // An operand of a Binary with simple_operands: the variable's cell or the constant.
    const TObject* simple_operand(const Expr* e) const {
        return e->is_constant ? &e->constant : &cells_[e->slot];
    }
    bool condition(const Expr* e);
    const TObject* element_in_place(const Expr* e, const TObject** root) const;

    void eval_call(const Expr* e, Val& out);
    void call_by_expr(const Expr* e, TObject* args, int argc, TObject* const* aliases, Val& out);
    ScriptFunction find_native_for(const Expr* e, bool* builtin);
    void eval_binary_taken(const Expr* e, Val& out);
    void eval_index(const Expr* e, Val& out);
    void eval_member(const Expr* e, Val& out);
    void eval_table(const std::vector<TableItem>& items, TObject* target);
    void eval_capture(const Expr* e, Val& out);

    // Assignment targets (assignment_targets.cpp).
    struct TargetPath;
    void assign(const Expr* target, Val& v);
    void evaluate_target(const Expr* target, TargetPath& path);
    void read_target(TargetPath& path, Val& out);
    void write_target(TargetPath& path, Val& v);
    void compound(const Stmt& s);
    void compound_element(const Stmt& s);
    bool appends_to_itself(const Stmt& s) const;

    [[noreturn]] void fail(const std::string& message) { script_error(S_, message); }
};

}  // namespace vyx::script
