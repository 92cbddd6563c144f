// The loaded program and the registry of native functions. Both are filled while the host
// starts (or a test sets up) and only read while scripts run.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "script/builtins.hpp"
#include "script/lexer.hpp"
#include "script/runtime.hpp"

namespace vyx::script {

namespace {

// Keeps three process-wide stores: installed programs, native functions and the descriptors behind
// function values. Each is created on first use and never destroyed, so pointers into them hold
// even while the process exits. The current program is published through an atomic pointer that
// readers load without the lock; natives are looked up under a shared lock. find_native and
// function_exists match exactly, so the caller must pass a lowered name.
struct ProgramStore {
    std::mutex mutex;
    std::vector<std::unique_ptr<Program>> all;  // never freed: captured trees point into them
};

ProgramStore& programs() {
    static ProgramStore* s = new ProgramStore;
    return *s;
}

struct NativeStore {
    std::shared_mutex mutex;
    std::unordered_map<std::string, ScriptFunction> by_name;
};

NativeStore& natives() {
    static NativeStore* s = new NativeStore;
    return *s;
}

struct FunctionValue {
    uint32_t magic;
    std::string name;
};
constexpr uint32_t kFunctionMagic = 0x46564e43;

struct FunctionValues {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<FunctionValue>> by_lname;
};

FunctionValues& function_values() {
    static FunctionValues* s = new FunctionValues;
    return *s;
}

}  // namespace

constinit std::atomic<const Program*> g_current_program{nullptr};

const Program* install_program(std::unique_ptr<Program> p) {
    ProgramStore& s = programs();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Taken before the move below, which leaves p null.
    const Program* raw = p.get();
    s.all.push_back(std::move(p));
    // The release store pairs with the acquire load in current_program: whoever sees the pointer
    // also sees the finished program.
    g_current_program.store(raw, std::memory_order_release);
    return raw;
}

void register_native(const char* name, ScriptFunction fn) {
    if (!name || !*name || !fn) return;
    NativeStore& s = natives();
    std::unique_lock<std::shared_mutex> lock(s.mutex);
    // emplace leaves an existing entry alone, and repeating the same pair gives no warning.
    auto [it, inserted] = s.by_name.emplace(lower_ascii(name), fn);
    if (!inserted && it->second != fn)
        std::fprintf(stderr, "warning: function '%s' is registered twice; the first stays\n", name);
}

ScriptFunction find_native(const std::string& lname) {
    NativeStore& s = natives();
    std::shared_lock<std::shared_mutex> lock(s.mutex);
    auto it = s.by_name.find(lname);
    return it == s.by_name.end() ? nullptr : it->second;
}

bool function_exists(const std::string& lname) {
    const Program* p = current_program();
    return (p && p->find(lname)) || find_native(lname) || find_builtin(lname);
}

const void* function_value_for(const std::string& name) {
    FunctionValues& s = function_values();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto& slot = s.by_lname[lower_ascii(name)];
    // The key is lowered but the descriptor keeps the first spelling: after "Foo", asking for
    // "FOO" returns the same pointer, named "Foo".
    if (!slot) slot.reset(new FunctionValue{kFunctionMagic, name});
    return slot.get();
}

const char* function_value_name(const TObject* v) {
    if (vyx_type(v) != VT_FUNCTION) return nullptr;
    auto* f = static_cast<const FunctionValue*>(vyx_payload_ptr(v));
    if (!f || f->magic != kFunctionMagic) return nullptr;
    return f->name.c_str();
}

}  // namespace vyx::script
