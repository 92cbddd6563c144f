// Interpreter internals shared by the executor, the call protocol, builtins and state setup.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pending_error.h"
#include "kernel/thread_arena.h"
#include "script/ast.hpp"
#include "script/number_fast_path.hpp"
#include "vyx/host.h"
#include "vyx/hostctl.h"

namespace vyx::script {

// A script error: message in the host code page, and the line of the statement that raised it.
struct ScriptError {
    std::string message;
    int line = 0;
};

// Thrown when the state's run control asks the running call to end.
struct StopRequested {};

// Variable cells of the script frames of one state, in chunks so that a cell never moves while
// its frame lives (plug-ins hold pointers to cells). Frames come and go in stack order.
class CellStack {
public:
    struct Mark {
        size_t chunk;
        int used;
    };
    Mark mark() const { return {current_, chunks_.empty() ? 0 : chunks_[current_].used}; }
    // n nil cells at the top.
    TObject* push(int n);
    // Drops every cell pushed since the mark (their content must be released already).
    void pop(const Mark& m) {
        while (current_ > m.chunk) chunks_[current_--].used = 0;
        if (!chunks_.empty()) chunks_[current_].used = m.used;
    }

private:
    struct Chunk {
        std::unique_ptr<TObject[]> cells;
        int capacity = 0;
        int used = 0;
    };
    std::vector<Chunk> chunks_;
    size_t current_ = 0;
};

// Absolute cell index -> cell (null: no cell) of the frames of one state. A frame appends its
// entries when it starts and drops them when it ends, in stack order.
class SlotTable {
public:
    size_t size() const { return size_; }
    TObject* operator[](size_t i) const { return data_[i]; }
    // Appends n entries copied from `from`, or n nulls when from is null.
    void push(TObject* const* from, size_t n) {
        if (capacity_ - size_ < n) grow(size_ + n);
        TObject** to = data_.get() + size_;
        for (size_t i = 0; i < n; ++i) to[i] = from ? from[i] : nullptr;
        size_ += n;
    }
    // Appends the addresses of cells[0..n).
    void push_cells(TObject* cells, size_t n) {
        if (capacity_ - size_ < n) grow(size_ + n);
        TObject** to = data_.get() + size_;
        for (size_t i = 0; i < n; ++i) to[i] = cells + i;
        size_ += n;
    }
    // Drops the entries from index n on.
    void truncate(size_t n) { size_ = n; }

private:
    void grow(size_t needed);
    std::unique_ptr<TObject*[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Per-state interpreter data, reached through VYX_State::host.
struct StateImpl {
    VYX_State* L = nullptr;
    SlotTable slots;
    CallFrame root{0, 1, nullptr, nullptr};
    RunControl own_control{0};
    RunControl* control = &own_control;
    std::string user;
    bool has_user = false;
    int depth = 0;  // script function calls in progress
    int line = 0;   // line of the statement running now
    std::string last_error;
    uintptr_t stack_limit = 0;  // lowest stack address the running thread may use; 0: unknown
    CellStack cells;
};

// Types whose records own nothing: a copy is the record itself and a release only clears it.
inline bool has_content(int type) {
    return !(type == VT_INT || type == VT_REAL || type == VT_INT64 || type == VT_NIL);
}

// Readies the state for running on the calling thread (its stack bound).
void enter_thread(StateImpl& S);

// False when the running call has come close to the end of its thread's stack.
inline bool stack_room_left(const StateImpl& S) {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > S.stack_limit;
}

StateImpl* impl_of(VYX_State* L);
// Readies L as an interpreter state backed by S (callbacks, root frame).
void attach_state(VYX_State* L, StateImpl* S);

// C callbacks installed in every state.
int host_call_by_name(const char* fname, VYX_State* L, TObject* args, int argc, TObject* result);
TObject* host_slot_accessor(VYX_State* L, int32_t index);
intptr_t host_request(VYX_State* L, int code, intptr_t arg, intptr_t reserved);

// An owned temporary value; released when it goes out of scope.
class Val {
public:
    explicit Val(VYX_State* L) : L_(L) { vyx_init_nil(&o); }
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    Val(Val&& other) noexcept : L_(other.L_) {
        std::memcpy(&o, &other.o, sizeof o);
        vyx_init_nil(&other.o);
    }
    ~Val() {
        if (o.ownership == VYX_OWNED && has_content(o.type)) VYX_FreeObjectContent(L_, &o);
    }
    void release() {
        if (o.ownership == VYX_OWNED && has_content(o.type)) VYX_FreeObjectContent(L_, &o);
        vyx_init_nil(&o);
    }
    TObject o;

private:
    VYX_State* L_;
};

// Moves or copies v into the cell; the cell's old content is released after the new value is in.
void store_value(VYX_State* L, TObject* cell, Val& v);
// Copy of src into the cell as scripts see values: tables are shared until either holder writes
// into its table (which then gets a copy of its own), everything else is copied.
void copy_value(VYX_State* L, TObject* cell, const TObject* src);

// ---- the loaded program --------------------------------------------------------------------
// The program installed last; set under the registry's lock, read on every call by name.
extern constinit std::atomic<const Program*> g_current_program;
inline const Program* current_program() { return g_current_program.load(std::memory_order_acquire); }
const Program* install_program(std::unique_ptr<Program> p);

// ---- native functions (plug-ins and builtins) ----------------------------------------------
void register_native(const char* name, ScriptFunction fn);
ScriptFunction find_native(const std::string& lname);
ScriptFunction find_builtin(const std::string& lname);
bool function_exists(const std::string& lname);
// Immortal descriptor behind a function value (type 7).
const void* function_value_for(const std::string& name);
const char* function_value_name(const TObject* v);  // null when v is not one of ours

// ---- calls ---------------------------------------------------------------------------------
// Runs a script function with argument values (copied into its parameters); result gets its
// return value. Throws ScriptError / StopRequested.
void run_function(StateImpl& S, const Function& f, const TObject* args, int argc, Val& result);
// Runs plug-in code with exception and error capture (turns both into ScriptError).
template <class F>
int guarded_plugin_call(StateImpl& S, F&& body);
// The end of a plug-in call that raised an exception (the one being handled): a ScriptError
// with its message, StopRequested passed on as it is.
[[noreturn]] void plugin_call_threw(StateImpl& S);
// Plug-in calls in progress on this thread. libvyxhost.so is loaded with the program, so its
// thread-local data sits in the static block and is reached without a look-up call.
extern constinit __attribute__((tls_model("initial-exec"))) thread_local int t_plugin_depth;
inline void enter_plugin() { ++t_plugin_depth; }
// True when the outermost plug-in call ended (the thread's conversion texts are then freed).
inline bool leave_plugin() {
    if (--t_plugin_depth > 0) return false;
    t_plugin_depth = 0;
    if (kernel::arena_holds_texts()) [[unlikely]] vyx_release_thread_arena();
    return true;
}
// Frees conversion texts of this thread unless a plug-in call is in progress on it.
inline void release_arena_if_idle() {
    if (kernel::arena_holds_texts() && t_plugin_depth == 0) vyx_release_thread_arena();
}
// The end of a plug-in call that returned while an error waits on some thread: the error this
// thread's call reported, if any, becomes a ScriptError.
void plugin_call_reported(StateImpl& S);
// The end of a plug-in call that returned.
inline void plugin_call_returned(StateImpl& S) {
    if (kernel::errors_waiting()) [[unlikely]] plugin_call_reported(S);
    else leave_plugin();
}

template <class F>
[[gnu::always_inline]] inline int guarded_plugin_call(StateImpl& S, F&& body) {
    int rc = 0;
    enter_plugin();
    try {
        rc = body();
    } catch (...) {
        plugin_call_threw(S);
    }
    plugin_call_returned(S);
    return rc;
}

// Calls a function by name from script code: script functions, then plug-ins, then builtins.
// Throws ScriptError when the name is unknown.
void call_named(StateImpl& S, const std::string& lname, const std::string& shown_name,
                TObject* args, int argc, TObject* const* aliases, Val& result);

// ---- operators -----------------------------------------------------------------------------
void binary_op(StateImpl& S, BinOp op, TObject* a, TObject* b, Val& out);
// cell := cell + piece done in place when the cell owns a narrow string and the piece is narrow
// text; false (nothing done) otherwise.
bool append_in_place(StateImpl& S, TObject* cell, const TObject* piece);
// Unary minus.
void negate(StateImpl& S, TObject* a, Val& out);
// `cell op= value` where the cell holds an object: the callback's result record is the cell.
bool in_place_object_op(StateImpl& S, BinOp op, TObject* cell, TObject* value);
int op_code(BinOp op);
const char* op_text(BinOp op);
std::string type_name(const TObject* v);
// Object operator dispatch: left's callback, then right's. False when both refuse.
bool object_op(StateImpl& S, int code, TObject* left, TObject* right, TObject* result);

// ---- misc ------------------------------------------------------------------------------------
[[noreturn]] void script_error(StateImpl& S, const std::string& message);
[[noreturn]] void stop_requested();
// The stop request is written by another thread (the one that cancels the call).
inline void check_stop(const StateImpl& S) {
    if (S.control && __atomic_load_n(&S.control->stop_request, __ATOMIC_RELAXED)) stop_requested();
}
// An error that plug-in code reported outside a call the interpreter made directly (a destroy
// callback run by a release) becomes a script error here.
void raise_pending_error(StateImpl& S);
inline void check_pending_error(StateImpl& S) {
    if (kernel::errors_waiting()) raise_pending_error(S);
}
constexpr int kMaxCallDepth = 400;

// Process-wide interpreter options (set while the host starts).
struct Options {
    bool strict = false;
    int copy_strings = 1;
};
extern constinit Options g_options;
inline Options& options() { return g_options; }

// Entries of a native call: entry i is the caller's variable written as argument i, if any.
class NativeFrame {
public:
    NativeFrame(StateImpl& S, TObject* const* aliases, int argc) : S_(S) {
        base_ = static_cast<int>(S.slots.size());
        S.slots.push(aliases, static_cast<size_t>(argc));
        frame_ = CallFrame{base_, options().copy_strings, S.L->frame, nullptr};
        saved_ = S.L->frame;
        S.L->frame = &frame_;
    }
    ~NativeFrame() {
        S_.L->frame = saved_;
        S_.slots.truncate(static_cast<size_t>(base_));
    }
    NativeFrame(const NativeFrame&) = delete;
    NativeFrame& operator=(const NativeFrame&) = delete;

private:
    StateImpl& S_;
    int base_;
    CallFrame frame_;
    CallFrame* saved_;
};

// Under --strict: the script error of a plug-in function `name` that answered 0.
[[noreturn]] void refused_arguments(StateImpl& S, const char* name);

// Calls a native script function `name` in a native frame whose entries alias `aliases` (may be
// null). args are borrowed copies made by the caller. Returns the native's return code; the
// result is nil unless it returned non-zero. Throws ScriptError for plug-in errors. Inline: it
// is the whole of every call from a script into a plug-in.
inline int call_native(StateImpl& S, const char* name, ScriptFunction fn, bool is_builtin,
                       TObject* args, int argc, TObject* const* aliases, Val& result) {
    result.release();
    NativeFrame frame(S, aliases, argc);
    TObject* a = argc ? args : nullptr;
    int rc;
    if (is_builtin) {
        rc = fn(S.L, a, argc, &result.o);  // builtins raise ScriptError themselves
        release_arena_if_idle();
    } else {
        rc = guarded_plugin_call(S, [&] { return fn(S.L, a, argc, &result.o); });
        S.L->last_rc = rc;
        if (!rc && options().strict) refused_arguments(S, name);
    }
    if (!rc) result.release();
    return rc;
}

}  // namespace vyx::script
