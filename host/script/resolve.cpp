// Slot assignment: parameters first, then every declared or assigned variable in order of
// appearance. Identifiers that name no local stay names: reading one calls that function.
#include <algorithm>

#include "script/capture_tree.hpp"
#include "script/number_fast_path.hpp"
#include "script/parser.hpp"
#include "vyx/host.h"

namespace vyx::script {

namespace {

// Binds the names of a parsed program to variable slots or script functions and prepares its
// expressions for running. Each function goes through four passes: collect its locals, resolve
// names and constants, build capture trees, then mark which expressions run code and which
// variables need copying. The order matters, since a later pass reads what an earlier one wrote,
// above all the slots. Table items nest, so the expression walkers and their item counterparts
// call each other.
void add_local(Function& f, const std::string& lname) {
    if (std::find(f.locals.begin(), f.locals.end(), lname) == f.locals.end())
        f.locals.push_back(lname);
}

void collect_stmt(Function& f, const Stmt& s) {
    switch (s.kind) {
        case SK::Var:
            for (const auto& n : s.names) add_local(f, n);
            break;
        case SK::Assign:
        case SK::Compound: {
            // Walks down to the variable at the base: a[1].b = 2 makes a the local, not b.
            const Expr* x = s.target.get();
            while (x->kind == EK::Index || x->kind == EK::Member) x = x->a.get();
            add_local(f, x->lname);
            break;
        }
        case SK::If:
            collect_stmt(f, *s.then_branch);
            if (s.else_branch) collect_stmt(f, *s.else_branch);
            break;
        case SK::While:
            collect_stmt(f, *s.then_branch);
            break;
        // Blocks open no scope of their own: a name first assigned in a nested block gets a slot
        // in the whole function.
        case SK::Block:
            for (const auto& b : s.body) collect_stmt(f, *b);
            break;
        default:
            break;
    }
}

int slot_of(const Function& f, const std::string& lname) {
    for (size_t i = 0; i < f.locals.size(); ++i)
        if (f.locals[i] == lname) return static_cast<int>(i);
    return -1;
}

void resolve_items(Function& f, std::vector<TableItem>& items);

// The record of a number, boolean, nil or narrow text literal.
void make_constant(Expr* e) {
    TObject& c = e->constant;
    vyx_init_nil(&c);
    switch (e->kind) {
        case EK::Nil: break;
        case EK::True: write_bool(&c, true); break;
        case EK::False: write_bool(&c, false); break;
        // Narrowing to 32 bits first keeps the sign out of the upper half: -1 is passed as
        // 0xFFFFFFFF.
        case EK::Int: write_number(&c, VT_INT, static_cast<uint32_t>(static_cast<int32_t>(e->ival))); break;
        case EK::Int64: write_number(&c, VT_INT64, static_cast<uint64_t>(e->ival)); break;
        case EK::Real: write_real(&c, e->rval); break;
        case EK::String:
            VYX_SetConstStringEx(nullptr, &c, e->text.c_str(), static_cast<int32_t>(e->text.size()));
            // A text literal gets its record but leaves before is_constant is set, so a Binary
            // with a text operand never has simple_operands.
            return;
        default: return;
    }
    e->is_constant = true;
}

void resolve_expr(Function& f, Expr* e) {
    if (!e) return;
    make_constant(e);
    if (e->kind == EK::Name || e->kind == EK::Call) {
        e->slot = slot_of(f, e->lname);
        // A local hides a script function of the same name, because callee is looked up only when
        // no slot matched.
        if (e->slot < 0) e->callee = f.program->find(e->lname);
    }
    resolve_expr(f, e->a.get());
    resolve_expr(f, e->b.get());
    auto simple = [](const Expr* x) { return x->is_constant || (x->kind == EK::Name && x->slot >= 0); };
    // Must follow the resolving of both operands, whose is_constant and slot it reads.
    if (e->kind == EK::Binary) e->simple_operands = simple(e->a.get()) && simple(e->b.get());
    for (auto& a : e->args) resolve_expr(f, a.get());
    for (auto& it : e->index) {
        resolve_expr(f, it.lo.get());
        resolve_expr(f, it.hi.get());
    }
    resolve_items(f, e->items);
}

void resolve_items(Function& f, std::vector<TableItem>& items) {
    for (auto& it : items) {
        resolve_expr(f, it.key.get());
        resolve_expr(f, it.value.get());
        resolve_items(f, it.items);
    }
}

// Trees of captures, outermost first (an inner capture reached through an outer tree shares it).
void build_items(Function& f, std::vector<TableItem>& items);

void build_expr(Function& f, Expr* e) {
    if (!e) return;
    if (e->kind == EK::Capture) build_capture_tree(e, f);
    build_expr(f, e->a.get());
    build_expr(f, e->b.get());
    for (auto& a : e->args) build_expr(f, a.get());
    for (auto& it : e->index) {
        build_expr(f, it.lo.get());
        build_expr(f, it.hi.get());
    }
    build_items(f, e->items);
}

void build_items(Function& f, std::vector<TableItem>& items) {
    for (auto& it : items) {
        build_expr(f, it.key.get());
        build_expr(f, it.value.get());
        build_items(f, it.items);
    }
}

// Marks what runs code and what must be taken as a copy (Expr::runs_code and its companions);
// answers runs_code.
bool mark_code(Expr* e);

bool mark_items(std::vector<TableItem>& items) {
    bool runs = false;
    for (auto& it : items) {
        // Uses |= rather than a short-circuit across items, because mark_code also sets flags and
        // has to visit each of them.
        runs |= it.key && mark_code(it.key.get());
        runs |= it.value && mark_code(it.value.get());
        runs |= mark_items(it.items);
    }
    return runs;
}

bool is_variable(const Expr* e) { return e->kind == EK::Name && e->slot >= 0; }

bool mark_code(Expr* e) {
    if (!e) return false;
    const bool a = mark_code(e->a.get());
    const bool b = mark_code(e->b.get());
    bool index = false;
    for (auto& it : e->index) {
        index |= mark_code(it.lo.get());
        index |= mark_code(it.hi.get());
    }
    std::vector<bool> arg_runs;
    for (auto& x : e->args) arg_runs.push_back(mark_code(x.get()));
    const bool items = mark_items(e->items);
    bool later = false;  // an argument after the one looked at runs code
    // Walks backwards so that later covers just the arguments to the right. For f(x, g(), y) with
    // locals x and y, y is seen first and not pinned, g() sets later, then x gets bit 0, so
    // pinned_args is 1. After the loop, later tells whether any argument runs code.
    for (size_t i = e->args.size(); i-- > 0;) {
        // The mask has 64 bits; the bound keeps the shift in range, and arguments from index 64 on
        // get no bit.
        if (later && i < 64 && is_variable(e->args[i].get())) e->pinned_args |= uint64_t{1} << i;
        later |= arg_runs[i];
    }
    // Compares slots pairwise: f(x, y, x) has slots 0, 1, 0, so the first and third match. Other
    // kinds skip the loop through its condition.
    for (size_t i = 0; i < e->args.size() && e->kind == EK::Call; ++i)
        for (size_t j = i + 1; j < e->args.size(); ++j)
            if (is_variable(e->args[i].get()) && is_variable(e->args[j].get()) &&
                e->args[i]->slot == e->args[j]->slot)
                e->repeats_variable = true;
    switch (e->kind) {
        // Only a variable on the left with code on the right is pinned: x + g() is, g() + x is
        // not.
        case EK::Binary: e->pin_first = is_variable(e->a.get()) && b; break;
        case EK::Index: e->pin_first = is_variable(e->a.get()) && index; break;
        case EK::MemberCall: e->pin_first = is_variable(e->a.get()) && later; break;
        default: break;
    }
    if (e->kind == EK::Capture) {
        // Only the hidden values run when the capture is made; the captured expression does not.
        bool temps = false;
        // The capture's children were still marked above, so their own flags are set; just the
        // capture's answer leaves them out.
        for (const auto& t : e->temps) temps |= t.expr->runs_code;
        e->runs_code = temps;
    } else {
        // A name without a slot counts as code, since reading it calls a function.
        e->runs_code = a || b || index || later || items || e->kind == EK::Call ||
                       e->kind == EK::MemberCall || (e->kind == EK::Name && e->slot < 0);
    }
    return e->runs_code;
}

// fn is handed null where a statement has no target or value, so a visitor must accept null, as
// resolve_expr, build_expr and mark_code do.
template <class Fn>
void each_expr(Stmt& s, Fn&& fn) {
    fn(s.target.get());
    fn(s.value.get());
    if (s.then_branch) each_expr(*s.then_branch, fn);
    if (s.else_branch) each_expr(*s.else_branch, fn);
    for (auto& b : s.body) each_expr(*b, fn);
}

void resolve_function(Function& f) {
    // Parameters take the lowest slots: with parameters a and b and a body that assigns c, the
    // slots are 0, 1 and 2.
    f.locals = f.params;
    for (const auto& s : f.body) collect_stmt(f, *s);
    // Starts after the whole body is collected, so a read placed before the first assignment in
    // the text still finds the slot.
    for (auto& s : f.body) each_expr(*s, [&](Expr* e) { resolve_expr(f, e); });
    for (auto& s : f.body) each_expr(*s, [&](Expr* e) { build_expr(f, e); });
    for (auto& s : f.body) each_expr(*s, [&](Expr* e) { mark_code(e); });
}

}  // namespace

// Enters every function before resolving the first body, so a call can name a function defined
// further down. With equal names, emplace keeps the first in by_lname. Functions store the address
// of p, so the Program object must not move afterwards.
void resolve_program(Program& p) {
    p.main->program = &p;
    for (auto& f : p.functions) {
        f->program = &p;
        p.by_lname.emplace(f->lname, f.get());
    }
    for (auto& f : p.functions) resolve_function(*f);
    resolve_function(*p.main);
}

}  // namespace vyx::script
