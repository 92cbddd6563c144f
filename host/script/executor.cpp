#include "script/executor.hpp"

#include <cstring>
#include <memory>
#include <optional>

#include "kernel/table_store.h"
#include "kernel/value_ops.h"
#include "script/lexer.hpp"
#include "script/small_vector.hpp"
#include "script/subscript.hpp"
#include "script/taken_value.hpp"

namespace vyx::script {

void Executor::run(Val& result) {
    exec_list(f_.body);
    std::swap(result.o, ret_.o);
}

Executor::Flow Executor::exec_list(const std::vector<StmtP>& list) {
    for (const auto& s : list)
        if (exec(*s) == Flow::Return) return Flow::Return;
    return Flow::Normal;
}

Executor::Flow Executor::exec(const Stmt& s) {
    S_.line = s.line;
    check_stop(S_);
    switch (s.kind) {
        case SK::Var:
            return Flow::Normal;
        case SK::Block:
            return exec_list(s.body);
        case SK::Expr: {
            {
                Val v(L_);
                const Expr* e = s.value.get();
                if (e->kind == EK::Call && stack_room_left(S_)) eval_call(e, v);  // a call statement
                else eval(e, v);
            }
            check_pending_error(S_);
            return Flow::Normal;
        }
        case SK::Assign: {
            const Expr* t = s.target.get();
            const Expr* v = s.value.get();
            if (t->kind == EK::Name && v->kind == EK::Binary && v->simple_operands &&
                !has_content(cells_[t->slot].type)) {
                // A number computed from variables and constants into a variable holding none
                // (a loop counter): no temporary, and no code ran that could leave an error.
                TObject r;
                if (number_fast_path(v->bop, simple_operand(v->a.get()), simple_operand(v->b.get()), &r)) {
                    std::memcpy(&cells_[t->slot], &r, sizeof r);
                    return Flow::Normal;
                }
            }
            if (appends_to_itself(s)) {
                // s := s + x on a string: the text grows in place instead of being copied. The
                // text is taken before x is evaluated; x may write s, and s + x is then made
                // from the text taken.
                TObject* cell = &cells_[s.target->slot];
                TakenValue before(L_);
                if (v->pin_first) before.take(cell);
                Val piece(L_);
                TObject* r = ref(v->b.get(), piece);
                S_.line = s.line;
                const bool unchanged = !v->pin_first || before.give_back();
                if (!unchanged || !append_in_place(S_, cell, r)) {
                    Val joined(L_);
                    binary_op(S_, BinOp::Add, unchanged ? cell : &before.o, r, joined);
                    store_value(L_, cell, joined);
                }
                check_pending_error(S_);
                return Flow::Normal;
            }
            {
                Val value(L_);
                eval(v, value);
                S_.line = s.line;
                TObject* cell = t->kind == EK::Name ? &cells_[t->slot] : nullptr;
                if (cell && !has_content(cell->type) && !has_content(value.o.type)) {
                    std::memcpy(cell, &value.o, sizeof *cell);  // a number over a number
                    cell->ownership = VYX_OWNED;
                } else {
                    assign(t, value);
                }
            }
            check_pending_error(S_);
            return Flow::Normal;
        }
        case SK::Compound:
            compound(s);
            check_pending_error(S_);
            return Flow::Normal;
        case SK::Return:
            if (s.value) {
                Val v(L_);
                eval(s.value.get(), v);
                ret_.release();
                std::swap(ret_.o, v.o);
            }
            return Flow::Return;
        case SK::If: {
            if (condition(s.value.get())) return exec(*s.then_branch);
            if (s.else_branch) return exec(*s.else_branch);
            return Flow::Normal;
        }
        case SK::While: {
            // A block body runs its statements directly (the loop head has just checked for a
            // stop request).
            const Stmt& body = *s.then_branch;
            for (;;) {
                S_.line = s.line;
                check_stop(S_);
                if (!condition(s.value.get())) return Flow::Normal;
                if ((body.kind == SK::Block ? exec_list(body.body) : exec(body)) == Flow::Return)
                    return Flow::Return;
            }
        }
    }
    return Flow::Normal;
}

// The truth of a condition; a comparison of numbers held in variables or constants is decided
// without making a boolean value first.
bool Executor::condition(const Expr* e) {
    bool truth;
    if (e->simple_operands && number_condition(e->bop, simple_operand(e->a.get()), simple_operand(e->b.get()), &truth))
        return truth;
    Val c(L_);
    return truthy(ref(e, c));
}

// The record an expression names inside a variable's tables, found without evaluating anything
// that could run code: single subscripts with constant, text or variable keys, and members,
// over a local variable. A missing key names the shared nil. Null for any other form, or when a
// level is not a table; *root is then the variable's cell.
const TObject* Executor::element_in_place(const Expr* e, const TObject** root) const {
    if (e->kind == EK::Name) {
        if (e->slot < 0) return nullptr;
        *root = &cells_[e->slot];
        return *root;
    }
    if (e->kind != EK::Index && e->kind != EK::Member) return nullptr;
    const Expr* key = nullptr;
    if (e->kind == EK::Index) {
        if (e->index.size() != 1 || e->index[0].range) return nullptr;
        key = e->index[0].lo.get();
        if (!key->is_constant && key->kind != EK::String && !(key->kind == EK::Name && key->slot >= 0))
            return nullptr;
    }
    const TObject* base = element_in_place(e->a.get(), root);
    if (!base || base->type != VT_TABLE) return nullptr;
    auto* h = static_cast<Hash*>(vyx_payload_ptr(base));
    const TObject* found;
    if (!key) found = kernel::table_find_text(h, e->text.data(), e->text.size());
    else if (key->kind == EK::String) found = kernel::table_find_text(h, key->text.data(), key->text.size());
    else if (simple_operand(key)->type == VT_INT) found = kernel::table_find_int(h, vyx_payload_int(simple_operand(key)));
    else found = VYX_HashGet(L_, h, simple_operand(key));
    return found ? found : VYX_GetGlobalNilObj();
}

// `x := x + y` with x a variable that holds a string now.
bool Executor::appends_to_itself(const Stmt& s) const {
    const Expr* t = s.target.get();
    const Expr* v = s.value.get();
    return t->kind == EK::Name && v->kind == EK::Binary && v->bop == BinOp::Add &&
           v->a->kind == EK::Name && v->a->slot == t->slot && cells_[t->slot].type == VT_STRING;
}

TObject* Executor::ref(const Expr* e, Val& tmp) {
    if (e->kind == EK::Name && e->slot >= 0) return &cells_[e->slot];
    if (e->is_constant) {
        tmp.release();
        std::memcpy(&tmp.o, &e->constant, sizeof tmp.o);
        return &tmp.o;
    }
    eval(e, tmp);
    return &tmp.o;
}

void Executor::eval(const Expr* e, Val& out) {
    out.release();
    if (!stack_room_left(S_)) fail("the expression is nested too deeply");
    switch (e->kind) {
        case EK::Nil: return;
        case EK::True: write_bool(&out.o, true); return;
        case EK::False: write_bool(&out.o, false); return;
        case EK::Int:
            write_number(&out.o, VT_INT, static_cast<uint32_t>(static_cast<int32_t>(e->ival)));
            return;
        case EK::Int64: write_number(&out.o, VT_INT64, static_cast<uint64_t>(e->ival)); return;
        case EK::Real: write_real(&out.o, e->rval); return;
        case EK::String:
            VYX_SetStringEx(L_, &out.o, e->text.data(), static_cast<int32_t>(e->text.size()));
            return;
        case EK::WString:
            VYX_SetWStringEx(L_, &out.o, e->wtext.data(), static_cast<int32_t>(e->wtext.size()));
            return;
        case EK::Name:
            if (e->slot >= 0) {
                const TObject& cell = cells_[e->slot];
                if (has_content(cell.type)) {
                    copy_value(L_, &out.o, &cell);
                } else {
                    std::memcpy(&out.o, &cell, sizeof cell);
                    out.o.ownership = VYX_OWNED;
                }
                return;
            }
            eval_call(e, out);
            return;
        case EK::Call: eval_call(e, out); return;
        case EK::Index: eval_index(e, out); return;
        case EK::Member:
        case EK::MemberCall: eval_member(e, out); return;
        case EK::Unary: {
            Val a(L_);
            TObject* r = ref(e->a.get(), a);
            if (e->uop == UnOp::Not) {
                write_bool(&out.o, !truthy(r));
                return;
            }
            negate(S_, r, out);
            return;
        }
        case EK::Binary: {
            if (e->simple_operands &&
                number_fast_path(e->bop, simple_operand(e->a.get()), simple_operand(e->b.get()), &out.o))
                return;
            if (e->pin_first) [[unlikely]] {
                eval_binary_taken(e, out);
                return;
            }
            Val a(L_), b(L_);
            TObject* ra = ref(e->a.get(), a);
            TObject* rb = ref(e->b.get(), b);
            if (number_fast_path(e->bop, ra, rb, &out.o)) return;
            S_.line = e->line;
            binary_op(S_, e->bop, ra, rb, out);
            return;
        }
        case EK::And:
        case EK::Or: {
            Val a(L_);
            bool t = truthy(ref(e->a.get(), a));
            if (e->kind == EK::And ? t : !t) {
                Val b(L_);
                t = truthy(ref(e->b.get(), b));
            }
            write_bool(&out.o, t);
            return;
        }
        case EK::Table:
            VYX_ForceTable(L_, &out.o, static_cast<int32_t>(e->items.size()));
            eval_table(e->items, &out.o);
            return;
        case EK::Capture: eval_capture(e, out); return;
    }
}

// `x op e` where e runs code that may write the variable x: x's value is taken first.
void Executor::eval_binary_taken(const Expr* e, Val& out) {
    TObject* cell = &cells_[e->a->slot];
    if (!has_content(cell->type)) {
        // A number: the record itself is the value taken.
        TObject number;
        std::memcpy(&number, cell, sizeof number);
        Val b(L_);
        TObject* rb = ref(e->b.get(), b);
        if (number_fast_path(e->bop, &number, rb, &out.o)) return;
        S_.line = e->line;
        binary_op(S_, e->bop, &number, rb, out);
        return;
    }
    TakenValue first(L_);
    TObject* ra = first.take(cell);
    Val b(L_);
    TObject* rb = ref(e->b.get(), b);
    if (number_fast_path(e->bop, ra, rb, &out.o)) return;
    S_.line = e->line;
    binary_op(S_, e->bop, ra, rb, out);
}

// Script functions of the current program first, then plug-in functions, then builtins. The
// script function is known from the program the expression belongs to while that program is the
// current one; plug-in functions and builtins never change once found.
[[gnu::always_inline]] inline void Executor::call_by_expr(const Expr* e, TObject* args, int argc,
                                                          TObject* const* aliases, Val& out) {
    const Program* current = current_program();
    const Function* f = current == f_.program ? e->callee : current ? current->find(e->lname) : nullptr;
    if (f) {
        run_function(S_, *f, args, argc, out);
        return;
    }
    ScriptFunction fn = e->native.load(std::memory_order_acquire);
    bool builtin = e->native_is_builtin.load(std::memory_order_relaxed);
    if (!fn) [[unlikely]]
        fn = find_native_for(e, &builtin);
    call_native(S_, e->text.c_str(), fn, builtin, args, argc, aliases, out);
}

// The plug-in function or builtin an expression calls, looked up on its first call and kept in
// the expression.
[[gnu::noinline]] ScriptFunction Executor::find_native_for(const Expr* e, bool* builtin) {
    *builtin = false;
    ScriptFunction fn = find_native(e->lname);
    if (!fn) {
        fn = find_builtin(e->lname);
        *builtin = true;
    }
    if (!fn) {
        if (e->kind == EK::Name) fail("unknown variable or function '" + e->text + "'");
        fail("unknown function '" + e->text + "'");
    }
    e->native_is_builtin.store(*builtin, std::memory_order_relaxed);
    e->native.store(fn, std::memory_order_release);
    return fn;
}

// Arguments: each evaluated once, left to right; natives see borrowed copies and, for plain
// local variables, the variable's own cell in their frame. A variable is handed over where it
// lies unless something could write it before the callee has read it: a later argument that
// runs code, or the callee itself when the variable is also another of its arguments or when a
// captured expression among them reaches the caller's variables. Its value is then taken
// (TakenValue) until the call has ended.
void Executor::eval_call(const Expr* e, Val& out) {
    const size_t n = e->args.size();
    // The argument records and the cells they alias, on the stack for the usual few arguments.
    constexpr size_t kInline = 6;
    TObject inline_args[kInline];
    TObject* inline_aliases[kInline];
    std::unique_ptr<TObject[]> heap_args;
    std::unique_ptr<TObject*[]> heap_aliases;
    TObject* args = inline_args;
    TObject** aliases = inline_aliases;
    if (n > kInline) {
        heap_args = std::make_unique<TObject[]>(n);
        heap_aliases = std::make_unique<TObject*[]>(n);
        args = heap_args.get();
        aliases = heap_aliases.get();
    }
    SmallVector<Val, kInline> temps(n);
    SmallVector<TakenValue, kInline> taken(n);
    // Records a plug-in may have stored owned values into are released however the call ends.
    struct OwnedArguments {
        VYX_State* L;
        TObject* args;
        size_t made = 0;
        ~OwnedArguments() {
            for (size_t i = 0; i < made; ++i)
                if (args[i].ownership == VYX_OWNED) VYX_FreeObjectContent(L, &args[i]);
        }
    } owned{L_, args};
    // A variable holding a function value: the function is the one it holds before the
    // arguments run (they may write the variable).
    const char* held_function = nullptr;
    std::string not_a_function;
    if (e->slot >= 0) {
        held_function = function_value_name(&cells_[e->slot]);
        if (!held_function) not_a_function = type_name(&cells_[e->slot]);
    }
    uint64_t in_place = 0;  // bit i: argument i is a variable's record, handed over where it lies
    bool reaches_variables = e->repeats_variable;
    for (size_t i = 0; i < n; ++i) {
        const Expr* a = e->args[i].get();
        const TObject* r;
        aliases[i] = nullptr;
        if (a->kind == EK::Name && a->slot >= 0) {
            TObject* cell = aliases[i] = &cells_[a->slot];
            if (has_content(cell->type) && (i >= 64 || ((e->pinned_args >> i) & 1))) {
                r = taken.emplace_back(L_).take(cell);
            } else {
                r = cell;
                if (i < 64) in_place |= uint64_t{1} << i;
            }
        } else if (a->is_constant || (a->kind == EK::String && a->constant.type == VT_STRING)) {
            r = &a->constant;  // a literal: the record made when the program was resolved
        } else {
            Val& tmp = temps.emplace_back(L_);
            const TObject* root = nullptr;
            const TObject* place =
                a->kind == EK::Index || a->kind == EK::Member ? element_in_place(a, &root) : nullptr;
            if (a->kind == EK::Binary && a->simple_operands &&
                number_fast_path(a->bop, simple_operand(a->a.get()), simple_operand(a->b.get()), &tmp.o)) {
                r = &tmp.o;  // a number computed from variables and constants (`i + 0.5`)
            } else if (place && place->type == VT_TABLE) {
                // A table element is shared for the call (a callee that writes into it gets a copy).
                kernel::share_into_fresh(L_, &tmp.o, place);
                r = &tmp.o;
            } else if (place) {
                // Any other element is handed over where it lies, however big (a long string); the
                // variable's table is shared until the call ends, so that no write (the callee's
                // included) changes or frees the element meanwhile: a writer gets a copy of its own.
                kernel::share_into_fresh(L_, &tmp.o, root);
                r = place;
            } else {
                eval(a, tmp);
                r = &tmp.o;
            }
        }
        std::memcpy(&args[i], r, sizeof(TObject));
        args[i].ownership = VYX_BORROWED;
        owned.made = i + 1;
        reaches_variables |= args[i].type == VT_EXPR;
    }
    if (reaches_variables && in_place) {
        // Nothing ran since these were read: their records still hold the values, which are now
        // taken for the length of the call.
        for (size_t i = 0; i < n && i < 64; ++i)
            if (((in_place >> i) & 1) && has_content(args[i].type)) taken.emplace_back(L_).take(aliases[i]);
    }
    S_.line = e->line;
    if (e->slot >= 0) {
        if (!held_function) fail("'" + e->text + "' is a variable of type " + not_a_function + ", not a function");
        call_named(S_, lower_ascii(held_function), held_function, args, static_cast<int>(n), aliases, out);
    } else {
        call_by_expr(e, args, static_cast<int>(n), aliases, out);
    }
}

void Executor::eval_index(const Expr* e, Val& out) {
    std::optional<TakenValue> first;
    Val base(L_);
    TObject* b = e->pin_first ? first.emplace(L_).take(&cells_[e->a->slot]) : ref(e->a.get(), base);
    IndexValues idx(L_, e->index.size());
    for (const auto& it : e->index) {
        IndexValue& v = idx.add(it.range);
        if (it.lo) eval(it.lo.get(), v.lo), v.has_lo = true;
        if (it.hi) eval(it.hi.get(), v.hi), v.has_hi = true;
    }
    S_.line = e->line;
    subscript_get(S_, b, idx, out);
}

void Executor::eval_member(const Expr* e, Val& out) {
    std::optional<TakenValue> first;
    Val base(L_);
    TObject* b = e->pin_first ? first.emplace(L_).take(&cells_[e->a->slot]) : ref(e->a.get(), base);
    const size_t n = e->args.size();
    SmallVector<Val, 6> temps(n);
    SmallVector<TakenValue, 6> taken(n);
    SmallVector<TObject, 6> args(n);
    for (size_t i = 0; i < n; ++i) {
        const Expr* a = e->args[i].get();
        const bool variable = a->kind == EK::Name && a->slot >= 0;
        TObject* r = variable && (i >= 64 || ((e->pinned_args >> i) & 1))
                         ? taken.emplace_back(L_).take(&cells_[a->slot])
                         : ref(a, temps.emplace_back(L_));
        TObject& arg = args.emplace_back();
        std::memcpy(&arg, r, sizeof(TObject));
        arg.ownership = VYX_BORROWED;
    }
    S_.line = e->line;
    member_get(S_, b, e->text, args.data(), static_cast<int>(args.size()),
               e->kind == EK::MemberCall, out);
    for (auto& a : args)
        if (a.ownership == VYX_OWNED) VYX_FreeObjectContent(L_, &a);
}

// Keyless items take the next integer key from 0; a real key equal to that next key moves it on.
void Executor::eval_table(const std::vector<TableItem>& items, TObject* target) {
    int32_t next = 0;
    for (const auto& it : items) {
        Val key(L_);
        if (it.key) eval(it.key.get(), key);
        Val value(L_);
        if (!it.nested) eval(it.value.get(), value);
        Hash* h = static_cast<Hash*>(vyx_payload_ptr(target));
        TObject* slot;
        if (it.key) {
            if (key.o.type == VT_REAL && static_cast<int64_t>(vyx_payload_real(&key.o)) == next) ++next;
            slot = VYX_HashSet(L_, h, &key.o);
            if (!slot) fail("a table key cannot be of type " + type_name(&key.o));
        } else {
            slot = VYX_HashSetInt(L_, h, next++);
        }
        if (it.nested) {
            VYX_FreeObjectContent(L_, slot);
            VYX_ForceTable(L_, slot, static_cast<int32_t>(it.items.size()));
            eval_table(it.items, slot);
        } else {
            store_value(L_, slot, value);
        }
    }
}

void Executor::eval_capture(const Expr* e, Val& out) {
    for (const auto& t : e->temps) {
        Val v(L_);
        eval(t.expr, v);
        store_value(L_, &cells_[t.slot], v);
    }
    auto* r = static_cast<ExprRef*>(VYX_Malloc(sizeof(ExprRef)));
    if (!r) fail("out of memory");
    std::memset(r, 0, sizeof *r);
    r->top.tag = OPND_NODE;
    r->top.payload = reinterpret_cast<uint64_t>(e->tree);
    r->base = base_;
    out.release();
    out.o.type = VT_EXPR;
    vyx_set_payload_ptr(&out.o, r);
    out.o.length = 0;
    out.o.ownership = VYX_OWNED;
}

// `x op= e` reads x before e, as `x := x op e` does; when e runs code (which may write x) the
// value of x is taken first.
void Executor::compound(const Stmt& s) {
    const Expr* t = s.target.get();
    if (t->kind != EK::Name) {
        compound_element(s);
        return;
    }
    TObject* cell = &cells_[t->slot];
    const bool read_first = s.value->runs_code;
    TakenValue held(L_);  // the variable's value, taken before e
    TObject* prior = nullptr;
    if (read_first) prior = held.take(cell);
    Val rhs(L_);
    TObject* r = ref(s.value.get(), rhs);
    S_.line = s.line;
    // In place only while the variable still holds the value taken: its own text, given back,
    // or the same object.
    const bool given_back = read_first && held.give_back();
    const bool unchanged =
        !read_first || given_back ||
        (cell->type == VT_OBJECT && prior->type == VT_OBJECT && vyx_payload_ptr(prior) == vyx_payload_ptr(cell));
    if (unchanged && s.op == BinOp::Add && append_in_place(S_, cell, r)) return;
    if (unchanged && cell->type == VT_OBJECT) {
        if (in_place_object_op(S_, s.op, cell, r)) return;
        fail(std::string("operator '") + op_text(s.op) + "=' is not defined for " +
             type_name(cell) + " and " + type_name(r));
    }
    TObject* c = read_first && !given_back ? prior : cell;
    Val result(L_);
    binary_op(S_, s.op, c, r, result);
    store_value(L_, cell, result);
}

}  // namespace vyx::script
