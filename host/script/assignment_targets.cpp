// Assignment targets below a variable: `x[i, j].name[k] := v` and `x[i] op= v`. The indices of
// every level are evaluated once, from the variable outwards and left to right within a level,
// before any level's record is looked up: an index may run code that writes the variable, and a
// record found before that could be stale.
#include "script/executor.hpp"
#include "script/small_vector.hpp"
#include "script/subscript.hpp"

namespace vyx::script {

namespace {

// Index and member levels between a target and its variable.
size_t target_depth(const Expr* target) {
    size_t depth = 0;
    for (const Expr* e = target; e->kind == EK::Index || e->kind == EK::Member; e = e->a.get()) ++depth;
    return depth;
}

}  // namespace

// The levels of a target from its variable outwards, each with its evaluated indices (none for a
// member level).
struct Executor::TargetPath {
    explicit TargetPath(size_t depth) : levels(depth), indices(depth) {}
    SmallVector<const Expr*, 4> levels;
    SmallVector<IndexValues, 4> indices;
    int root = -1;  // the variable's slot
};

void Executor::evaluate_target(const Expr* target, TargetPath& path) {
    const size_t depth = target_depth(target);
    SmallVector<const Expr*, 4> target_first(depth);
    const Expr* variable = target;
    for (size_t k = 0; k < depth; ++k, variable = variable->a.get()) target_first.emplace_back(variable);
    for (size_t k = depth; k-- > 0;) {
        const Expr* e = target_first[k];
        path.levels.emplace_back(e);
        IndexValues& idx = path.indices.emplace_back(L_, e->kind == EK::Index ? e->index.size() : 0);
        if (e->kind != EK::Index) continue;
        for (const auto& it : e->index) {
            IndexValue& x = idx.add(it.range);
            if (it.lo) eval(it.lo.get(), x.lo), x.has_lo = true;
            if (it.hi) eval(it.hi.get(), x.hi), x.has_hi = true;
        }
    }
    if (variable->kind != EK::Name || variable->slot < 0) fail("cannot assign to this expression");
    path.root = variable->slot;
}

// The value the target holds now.
void Executor::read_target(TargetPath& path, Val& out) {
    Val held(L_);
    TObject* current = &cells_[path.root];
    for (size_t k = 0; k < path.levels.size(); ++k) {
        const Expr* e = path.levels[k];
        Val next(L_);
        S_.line = e->line;
        if (e->kind == EK::Index)
            subscript_get(S_, current, path.indices[k], next);
        else
            member_get(S_, current, e->text, nullptr, 0, false, next);
        std::swap(held.o, next.o);
        current = &held.o;
    }
    std::swap(out.o, held.o);
}

// Stores v at the target; tables are made on the way where a level is nil, and a table other
// values share is copied before it is written.
void Executor::write_target(TargetPath& path, Val& v) {
    TObject* c = &cells_[path.root];
    const size_t last = path.levels.size() - 1;
    for (size_t k = 0; k < last; ++k) {
        const Expr* e = path.levels[k];
        S_.line = e->line;
        c = e->kind == EK::Index ? subscript_cell(S_, c, path.indices[k]) : member_cell(S_, c, e->text);
    }
    const Expr* e = path.levels[last];
    S_.line = e->line;
    if (e->kind == EK::Index)
        subscript_set(S_, c, path.indices[last], v);
    else
        member_set(S_, c, e->text, v);
}

void Executor::assign(const Expr* target, Val& v) {
    if (target->kind == EK::Name) {
        store_value(L_, &cells_[target->slot], v);
        return;
    }
    TargetPath path(target_depth(target));
    evaluate_target(target, path);
    write_target(path, v);
}

// `t[i] op= e`, `t.name op= e`: the target's indices are evaluated once, its value is read
// before e runs (as in `t[i] := t[i] op e`), and the result is stored where the indices lead
// after e has run.
void Executor::compound_element(const Stmt& s) {
    const Expr* target = s.target.get();
    TargetPath path(target_depth(target));
    evaluate_target(target, path);
    Val before(L_);
    read_target(path, before);
    Val rhs(L_);
    TObject* r = ref(s.value.get(), rhs);
    S_.line = s.line;
    Val result(L_);
    binary_op(S_, s.op, &before.o, r, result);
    write_target(path, result);
}

}  // namespace vyx::script
