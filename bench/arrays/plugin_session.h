// Loads the array plug-in the way the host does and calls into it.
//
// dlopen the plug-in, call its PKG_Init with a registration callback that keeps the function
// table, then find the object types it registered in the kernel with VYX_FindAnyMan. Values are
// host records (TObject); a Value owns one and releases its content when it goes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vyx/abi.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::array::bench {

// One host value record that releases what it owns when it goes out of scope.
class Value {
public:
    explicit Value(VYX_State* L) : L_(L) { vyx_init_nil(&obj_); }
    ~Value() { VYX_FreeObjectContent(L_, &obj_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    Value(Value&& other) noexcept : L_(other.L_), obj_(other.obj_) { vyx_init_nil(&other.obj_); }

    TObject* get() { return &obj_; }
    const TObject* get() const { return &obj_; }
    int type() const { return vyx_type(&obj_); }
    void clear() { VYX_FreeObjectContent(L_, &obj_); }

private:
    VYX_State* L_;
    TObject obj_;
};

class PluginSession {
public:
    // Throws std::runtime_error when the plug-in cannot be loaded or initialised.
    explicit PluginSession(const std::string& plugin_path);
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    VYX_State* state() { return &state_; }
    ScriptFunction function(const std::string& name) const;
    size_t function_count() const { return functions_.size(); }
    int registration_calls() const { return registration_calls_; }

    // The error a plug-in call raised with VYX_SetError, if any (taken: a second call answers none).
    std::optional<std::string> take_error();

    // Calls a script function; the argument records are borrowed copies (never released).
    // Answers the function's return code.
    int call(const std::string& name, std::vector<const TObject*> args, Value& result);

    // Calls the operator callback of the object type of `self` (left when it is an object).
    int op(int code, TObject* left, TObject* right, TObject* result);

    // Calls a member of an object value with number arguments.
    int member(TObject* self, const char* name, std::vector<TObject*> args, Value& result);

private:
    static void collect(void* ctx, int count, const FunctionEntry* table);

    CallFrame frame_{};
    VYX_State state_{};
    void* handle_ = nullptr;
    std::map<std::string, ScriptFunction> functions_;
    int registration_calls_ = 0;
};

// Number argument records.
Value int_value(VYX_State* L, int32_t v);
Value int64_value(VYX_State* L, int64_t v);
Value real_value(VYX_State* L, double v);

}  // namespace vyx::array::bench
