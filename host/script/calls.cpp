// Frames, cells and the call protocol between scripts, plug-ins and builtins.
#include <cstdio>
#include <cstring>
#include <memory>

#include "kernel/value_ops.h"
#include "script/builtins.hpp"
#include "script/executor.hpp"
#include "script/lexer.hpp"
#include "script/runtime.hpp"
#include "script/stack_guard.hpp"

namespace vyx::script {

namespace {

bool is_reference_type(int t) {
    switch (t) {
        case VT_INT: case VT_REAL: case VT_INT64: case VT_NIL: return false;
        default: return true;
    }
}

// Types whose payload the host can copy: a variable never keeps a borrowed one.
bool is_copyable_content(int t) {
    switch (t) {
        case VT_STRING: case VT_TABLE: case VT_STRBLOCK: case VT_GRAPH: case VT_GRAPHGROUP:
        case VT_BINARY: case VT_EXPR: case VT_OBJECT: case VT_MATRIX: case VT_WSTRING:
            return true;
        default:
            return false;
    }
}

// Cells of one script function call, at the top of the state's cell table.
class ScriptFrame {
public:
    // The base is the slot table's size before this frame's cells are added: with 10 slots in use
    // and a count of 3, base_ is 10 and the locals become slots 10 to 12. The mark is taken before
    // the push so that the destructor's pop gives back just these cells.
    ScriptFrame(StateImpl& S, int count) : S_(S), count_(count), mark_(S.cells.mark()) {
        base_ = static_cast<int>(S.slots.size());
        cells_ = S.cells.push(count);
        S.slots.push_cells(cells_, static_cast<size_t>(count));
        frame_ = CallFrame{base_, options().copy_strings, S.L->frame, nullptr};
        saved_ = S.L->frame;
        S.L->frame = &frame_;
    }
    ~ScriptFrame() {
        // Locals are released in reverse order while the frame is still current, so that
        // destroy callbacks that call back into scripts find a consistent state.
        for (int i = count_ - 1; i >= 0; --i) {
            if (cells_[i].ownership != VYX_OWNED || !has_content(cells_[i].type)) continue;
            // An exception leaving a destructor would end the process, so it is dropped here. An
            // error that a destroy callback only reports stays pending, and run_function raises it
            // once the frame is gone.
            try {
                VYX_FreeObjectContent(S_.L, &cells_[i]);
            } catch (...) {
            }
        }
        S_.L->frame = saved_;
        S_.slots.truncate(static_cast<size_t>(base_));
        S_.cells.pop(mark_);
    }
    TObject* cells() { return cells_; }
    int base() const { return base_; }

private:
    StateImpl& S_;
    int count_;
    CellStack::Mark mark_;
    int base_;
    TObject* cells_;
    CallFrame frame_;
    CallFrame* saved_;
};


}  // namespace

constinit Options g_options;

StateImpl* impl_of(VYX_State* L) { return L ? static_cast<StateImpl*>(L->host) : nullptr; }

// L and S point at each other from here on and L->frame points into S, so S must stay at its
// address for as long as L uses it.
void attach_state(VYX_State* L, StateImpl* S) {
    S->L = L;
    S->root = CallFrame{0, 1, nullptr, nullptr};
    L->host = S;
    L->frame = &S->root;
    L->call_by_name = host_call_by_name;
    L->slot_accessor = host_slot_accessor;
    L->host_request = host_request;
}

// Doubles the capacity, starting at 64, unless more is needed: at 64 with 200 needed, doubling
// gives 128, so 200 is used. Only the pointers move; the cells they refer to keep their addresses.
void SlotTable::grow(size_t needed) {
    size_t capacity = capacity_ ? capacity_ * 2 : 64;
    if (capacity < needed) capacity = needed;
    auto bigger = std::make_unique<TObject*[]>(capacity);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(TObject*));
    data_ = std::move(bigger);
    capacity_ = capacity;
}

// Hands out n adjacent nil cells from a single chunk. With 4090 of 4096 cells used and 10 asked
// for, the last 6 are skipped and the next chunk is used from its start. Cells already handed out
// must not move, because the slot table and running frames point to them.
TObject* CellStack::push(int n) {
    if (n <= 0) n = 1;
    if (!chunks_.empty() && chunks_[current_].capacity - chunks_[current_].used >= n) {
        Chunk& c = chunks_[current_];
        TObject* p = &c.cells[static_cast<size_t>(c.used)];
        c.used += n;
        for (int i = 0; i < n; ++i) vyx_init_nil(&p[i]);
        return p;
    }
    // The next chunk, made (or replaced by a larger one) when it has no room.
    size_t next = chunks_.empty() ? 0 : current_ + 1;
    if (next == chunks_.size()) chunks_.emplace_back();
    Chunk& c = chunks_[next];
    if (c.capacity < n) {
        c.capacity = n > 4096 ? n : 4096;
        c.cells = std::make_unique<TObject[]>(static_cast<size_t>(c.capacity));
    }
    current_ = next;
    c.used = n;
    for (int i = 0; i < n; ++i) vyx_init_nil(&c.cells[static_cast<size_t>(i)]);
    return c.cells.get();
}

void enter_thread(StateImpl& S) { S.stack_limit = thread_stack_limit(); }

void script_error(StateImpl& S, const std::string& message) { throw ScriptError{message, S.line}; }

void stop_requested() { throw StopRequested{}; }

void raise_pending_error(StateImpl& S) {
    char* pending = nullptr;
    if (!vyx_take_error(&pending)) return;
    std::string message = pending ? pending : "a plug-in reported an error";
    VYX_Free(pending);
    throw ScriptError{message, S.line};
}

constinit thread_local int t_plugin_depth = 0;

namespace {

// Ends a plug-in call: a failure (an exception's message, or else the error the plug-in
// reported) becomes a ScriptError; a reported error is taken in either case.
void end_plugin_call(StateImpl& S, bool threw, std::string message) {
    leave_plugin();
    char* pending = nullptr;
    // The reported error is taken even when an exception already supplies the message; left
    // pending, it would surface at the next check and be blamed on a later call.
    if (vyx_take_error(&pending)) {
        if (!threw) {
            threw = true;
            message = pending ? pending : "";
        }
        VYX_Free(pending);
    }
    if (threw) throw ScriptError{message.empty() ? "a plug-in reported an error" : message, S.line};
}

}  // namespace

// Must be called from inside a catch handler: the bare throw raises the current exception again to
// sort it by type, and with none active the program would terminate.
void plugin_call_threw(StateImpl& S) {
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (const ScriptError& e) {
        // Only the message is kept. end_plugin_call adds S.line, which DepthGuard has put back by
        // now if the plug-in had called a script function, so the error names the line of the
        // outer call.
        message = e.message;
    } catch (const StopRequested&) {
        leave_plugin();
        throw;
    } catch (...) {
        message = "a plug-in raised an unknown exception";
    }
    end_plugin_call(S, true, std::move(message));
    __builtin_unreachable();
}

void plugin_call_reported(StateImpl& S) { end_plugin_call(S, false, std::string()); }

void refused_arguments(StateImpl& S, const char* name) {
    script_error(S, std::string(name) + ": bad arguments (the function answered 0)");
}

void copy_value(VYX_State* L, TObject* cell, const TObject* src) {
    if (cell == src) return;
    if (!has_content(src->type) && !has_content(cell->type)) {
        std::memcpy(cell, src, sizeof *cell);
        cell->ownership = VYX_OWNED;
        return;
    }
    TObject fresh;
    // The new content is taken before the old is freed because src may lie inside the old content,
    // for instance as an element of the table the cell holds. The cell already has its new value
    // when the release runs, so a destroy callback does not find it half replaced.
    kernel::share_into_fresh(L, &fresh, src);
    TObject old;
    std::memcpy(&old, cell, sizeof old);
    std::memcpy(cell, &fresh, sizeof fresh);
    VYX_FreeObjectContent(L, &old);
}

// Moves v into the cell and leaves v nil, so the content has one owner and is not released twice.
// A borrowed value of a copyable type is copied instead, because the variable may outlive the
// lender's content.
void store_value(VYX_State* L, TObject* cell, Val& v) {
    if (cell == &v.o) return;
    if (v.o.ownership != VYX_OWNED && is_copyable_content(v.o.type)) {
        // A borrowed (or raw-copied) text, table or object: the variable gets its own copy.
        copy_value(L, cell, &v.o);
        v.release();
        return;
    }
    TObject old;
    std::memcpy(&old, cell, sizeof old);
    std::memcpy(cell, &v.o, sizeof v.o);
    if (!is_reference_type(cell->type)) cell->ownership = VYX_OWNED;
    vyx_init_nil(&v.o);
    if (old.ownership == VYX_OWNED && has_content(old.type)) VYX_FreeObjectContent(L, &old);
}

// Runs f in a frame of its own and hands over the result only after the call has succeeded. r lies
// outside the frame's block, so it outlives the locals, and a script error leaves result as it
// was.
void run_function(StateImpl& S, const Function& f, const TObject* args, int argc, Val& result) {
    // Checked before the depth is raised and the guard exists, so a refused call leaves the count
    // unchanged.
    if (S.depth >= kMaxCallDepth || !stack_room_left(S))
        script_error(S, "too many nested calls (" + std::to_string(S.depth) + " deep)");
    struct DepthGuard {
        StateImpl& S;
        int line;
        ~DepthGuard() {
            --S.depth;
            // The callee's statements have moved S.line; putting it back makes a later error in
            // the caller name the caller's line.
            S.line = line;
        }
    } guard{S, S.line};
    ++S.depth;
    Val r(S.L);
    {
        ScriptFrame frame(S, f.cell_count());
        const int params = static_cast<int>(f.params.size());
        // Arguments beyond the parameters are dropped and missing ones stay nil: a function of two
        // parameters called with one argument finds nil in the second.
        for (int i = 0; i < argc && i < params; ++i) {
            TObject* cell = &frame.cells()[i];
            if (has_content(args[i].type)) {
                kernel::share_into_fresh(S.L, cell, &args[i]);
            } else {
                std::memcpy(cell, &args[i], sizeof *cell);
                cell->ownership = VYX_OWNED;
            }
        }
        Executor ex(S, f, frame.cells(), frame.base());
        ex.run(r);
    }
    check_pending_error(S);  // from destroy callbacks run when the locals were released
    result.release();
    std::swap(result.o, r.o);
}


// The order settles name clashes: a function of the current program hides a plug-in function,
// which hides a builtin. Script functions are not given the aliases; they work on shared or copied
// values in their own cells.
void call_named(StateImpl& S, const std::string& lname, const std::string& shown_name,
                TObject* args, int argc, TObject* const* aliases, Val& result) {
    if (const Program* p = current_program())
        if (const Function* f = p->find(lname)) {
            run_function(S, *f, args, argc, result);
            return;
        }
    if (ScriptFunction fn = find_native(lname)) {
        call_native(S, shown_name.c_str(), fn, false, args, argc, aliases, result);
        return;
    }
    if (ScriptFunction fn = find_builtin(lname)) {
        call_native(S, shown_name.c_str(), fn, true, args, argc, aliases, result);
        return;
    }
    script_error(S, "unknown function '" + shown_name + "'");
}

namespace {

// A call by name that failed is reported on standard error, as a failing task is: the caller
// (a task group, a listener, a deferred call) only sees the 0 it answers.
void report_failed_call(StateImpl& S, const char* fname, int line, const std::string& message) {
    S.last_error = message;
    const std::string text = mbcs_to_utf8_text(message);
    if (line > 0)
        std::fprintf(stderr, "error in %s (line %d): %s\n", fname, line, text.c_str());
    else
        std::fprintf(stderr, "error in %s: %s\n", fname, text.c_str());
}

}  // namespace

// Plug-ins call script functions through this. A script error, an unknown name or an exception
// ends the call with 0 and is reported on standard error.
int host_call_by_name(const char* fname, VYX_State* L, TObject* args, int argc, TObject* result) {
    if (!fname || !*fname || !L) return 0;
    if (!args) argc = 0;
    if (argc < 0) return 0;
    StateImpl temp;  // a stand-alone state gets interpreter data for the length of the call
    StateImpl* S = impl_of(L);
    CallFrame* saved_frame = L->frame;
    const bool borrowed = S == nullptr;
    if (borrowed) {
        S = &temp;
        S->L = L;
        L->host = S;
        L->frame = &S->root;
    }
    VYX_State* prev = vyx_current_state();
    vyx_set_current_state(L);
    enter_thread(*S);
    int rc = 0;
    try {
        std::string lname = lower_ascii(fname);
        const Program* p = current_program();
        const Function* f = p ? p->find(lname) : nullptr;
        // Declared inside the try so that it is released while L still has its interpreter data,
        // also when an exception ends the call.
        Val r(L);
        if (f) {
            run_function(*S, *f, args, argc, r);
            rc = 1;
        } else if (ScriptFunction fn = find_native(lname)) {
            rc = call_native(*S, fname, fn, false, args, argc, nullptr, r);
        } else if (ScriptFunction bfn = find_builtin(lname)) {
            rc = call_native(*S, fname, bfn, true, args, argc, nullptr, r);
        } else {
            report_failed_call(*S, fname, 0, std::string("unknown function '") + fname + "'");
        }
        if (rc && result) {
            // The caller's result is replaced only on success. Its old content is freed last,
            // after the new value is in place and r has been set to nil, so the new content has a
            // single owner.
            TObject old;
            std::memcpy(&old, result, sizeof old);
            std::memcpy(result, &r.o, sizeof r.o);
            vyx_init_nil(&r.o);
            if (old.ownership == VYX_OWNED) VYX_FreeObjectContent(L, &old);
        }
    } catch (const ScriptError& e) {
        report_failed_call(*S, fname, e.line, e.message);
        rc = 0;
    } catch (const StopRequested&) {
        rc = 0;
    } catch (const std::exception& e) {
        report_failed_call(*S, fname, 0, e.what());
        rc = 0;
    } catch (...) {
        report_failed_call(*S, fname, 0, "an exception of unknown type");
        rc = 0;
    }
    vyx_set_current_state(prev);
    // temp and its root frame end with this function, so a state that borrowed them must stop
    // pointing at them.
    if (borrowed) {
        L->host = nullptr;
        L->frame = saved_frame;
    }
    return rc ? 1 : 0;
}

TObject* host_slot_accessor(VYX_State* L, int32_t index) {
    StateImpl* S = impl_of(L);
    if (!S || !L->frame) return nullptr;
    // The index counts from the current frame's base, and a negative one reaches slots below it:
    // base 10 with index -3 gives slot 7. The sum is made in 64 bits so that it cannot overflow
    // before the range check.
    int64_t abs = static_cast<int64_t>(L->frame->base) + index;
    if (abs < 0 || abs >= static_cast<int64_t>(S->slots.size())) return nullptr;
    return S->slots[static_cast<size_t>(abs)];
}

intptr_t host_request(VYX_State* L, int code, intptr_t, intptr_t) {
    StateImpl* S = impl_of(L);
    if (code == VYX_REQUEST_USER_NAME && S && S->has_user)
        return reinterpret_cast<intptr_t>(S->user.c_str());
    return 0;
}

}  // namespace vyx::script
