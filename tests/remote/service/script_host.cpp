// Runs the program text of a run request with the host's interpreter.
// - A generated call (call_program_text) is recognised and the named function called directly,
//   its arguments taken from the system parameter "Paras" (table_to_values).
// - Other plain text becomes the body of a function that is compiled once and kept, all of
//   them in one program beside the service's own functions.
// - The program template (program_with_code) is compiled afresh, its declarations in front.
// Service functions let the text choose how the reply is made (errors, delays, encodings,
// dropped connections).
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "program_text.h"
#include "record_tables.h"
#include "service.hpp"
#include "vyx/embed.h"
#include "vyx/hostctl.h"

namespace vyx::remote::test {

using namespace vyx::remote;

namespace {

std::mutex g_interp_mutex;
ReplyPlan* g_plan = nullptr;
const TObject* g_sysparam = nullptr;

std::string text(const TObject* v) { return VYX_AsString(v); }

int get_sys_param(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || vyx_type(g_sysparam) != VT_TABLE) return 1;
    auto* t = static_cast<Hash*>(vyx_payload_ptr(g_sysparam));
    TObject* v = VYX_HashGetSZString(L, t, VYX_AsString(&args[0]));
    if (v) VYX_DupObject(L, result, v, 1);
    return 1;
}

int svc_fail(VYX_State*, TObject* args, int argc, TObject*) {
    g_plan->errorno = argc > 0 ? VYX_AsInt(&args[0]) : 1;
    if (argc > 1 && vyx_type(&args[1]) == VT_STRING) g_plan->errormsg = text(&args[1]);
    else if (argc > 1) g_plan->errormsg_not_string = true;
    return 1;
}

int svc_delay(VYX_State*, TObject* args, int argc, TObject*) {
    if (argc > 0) g_plan->delay_ms = VYX_AsInt(&args[0]);
    return 1;
}

int svc_env(VYX_State*, TObject* args, int argc, TObject*) {
    if (argc > 0) g_plan->env_mode = VYX_AsInt(&args[0]);
    return 1;
}

int svc_flag(VYX_State*, TObject* args, int argc, TObject*) {
    const std::string what = argc > 0 ? text(&args[0]) : "";
    if (what == "nodata") g_plan->no_data = true;
    if (what == "baddata") g_plan->bad_data = true;
    if (what == "notable") g_plan->not_table = true;
    if (what == "drop") g_plan->drop = true;
    if (what == "never") g_plan->never = true;
    if (what == "aftercancel") g_plan->after_cancel = true;
    if (what == "bomb") g_plan->bomb = true;
    if (what == "badzlib") g_plan->bad_zlib = true;
    if (what == "halfframe") g_plan->half_frame = true;
    if (what == "pausedframe") g_plan->paused_frame = true;
    return 1;
}

int svc_kind(VYX_State*, TObject* args, int argc, TObject*) {
    if (argc > 0) g_plan->kind = static_cast<uint32_t>(VYX_AsInt(&args[0]));
    if (argc > 1) g_plan->key_name = text(&args[1]);
    return 1;
}

int svc_echo(VYX_State*, TObject* args, int argc, TObject*) {
    if (argc > 0) g_plan->echo_first = text(&args[0]);
    return 1;
}

// svc_refuse(k, tag): the first k runs with this tag are refused as "too many online tasks".
int svc_refuse(VYX_State* L, TObject* args, int argc, TObject* result) {
    static std::map<std::string, int> seen;
    const int k = argc > 0 ? VYX_AsInt(&args[0]) : 0;
    const std::string tag = argc > 1 ? text(&args[1]) : "";
    const int n = seen[tag]++;
    if (n < k) {
        g_plan->errorno = -1;
        g_plan->errormsg = "\xce\xde\xb7\xa8\xd6\xb4\xd0\xd0\xcc\xab\xb6\xe0\xb5\xc4\xd4\xda\xcf\xdf\xc8\xce\xce\xf1\xa1\xa3";
    }
    VYX_SetInt(L, result, n + 1);
    return 1;
}

// svc_big(n): a string of n bytes.
int svc_big(VYX_State* L, TObject* args, int argc, TObject* result) {
    const int32_t n = argc > 0 ? VYX_AsInt(&args[0]) : 0;
    if (n <= 0) return 1;
    std::string bytes(static_cast<std::size_t>(n), 'x');
    VYX_SetStringEx(L, result, bytes.data(), n);
    return 1;
}

// svc_echo_value(v): v itself.
int svc_echo_value(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc > 0) VYX_DupObject(L, result, &args[0], 1);
    return 1;
}

// Functions every request may call.
constexpr const char* kPrelude =
    "function svc_sum(a, b); begin return a + b; end;\n"
    "function svc_echo_args(); begin return \"no arguments\"; end;\n"
    "function svc_slow(v); begin svc_delay(300); return v; end;\n"
    "function svc_count(a, b, c, d, e); var n; begin n := 0;\n"
    "  if a <> nil then n := n + 1; if b <> nil then n := n + 1; if c <> nil then n := n + 1;\n"
    "  if d <> nil then n := n + 1; if e <> nil then n := n + 1; return n; end;\n";

std::string utf8(const std::string& narrow) {
    std::size_t n = 0;
    char* p = vyx_mbcs_to_utf8(narrow.data(), narrow.size(), &n);
    if (!p) return narrow;
    std::string out(p, n);
    VYX_Free(p);
    return out;
}

// Plain bodies compiled as functions of one program, each once. The program is replaced when a
// template request needs a program of its own, and installed again for the next plain body.
class ProgramCache {
public:
    // The function that runs the body; null on a parse error.
    std::optional<std::string> function_for(const std::string& body) {
        if (auto it = names_.find(body); it != names_.end()) {
            if (!install()) return std::nullopt;
            return it->second;
        }
        if (names_.size() >= kMaxBodies) reset();
        const std::string name = "svc_run_" + std::to_string(next_++);
        std::string candidate = source_ + "function " + name + "(); begin " + utf8(body) + "\nend;\n";
        std::string error;
        if (!vyx::embed::load_program(candidate, "request", &error)) {
            install();
            return std::nullopt;
        }
        source_ = std::move(candidate);
        installed_ = true;
        names_.emplace(body, name);
        return name;
    }
    // The service's own functions (and the cached bodies) are the program in force.
    bool install() {
        if (installed_) return true;
        std::string error;
        installed_ = vyx::embed::load_program(source_, "service", &error);
        return installed_;
    }
    void replaced() { installed_ = false; }

private:
    static constexpr std::size_t kMaxBodies = 2000;
    void reset() {
        source_ = kPrelude;
        names_.clear();
        installed_ = false;
    }
    std::string source_ = kPrelude;
    std::unordered_map<std::string, std::string> names_;
    bool installed_ = false;
    int next_ = 0;
};

ProgramCache& cache() {
    static ProgramCache* c = new ProgramCache();
    return *c;
}

// Calls a function by name; false when the call failed.
bool call(VYX_State* L, const std::string& name, TObject* args, int argc, TObject* result) {
    const int ok = L->call_by_name(name.c_str(), L, args, argc, result);
    char* message = nullptr;
    if (vyx_take_error(&message)) VYX_Free(message);
    return ok != 0;
}

// A generated call: the function called with the values of "Paras".
bool call_directly(VYX_State* L, const CallForm& form, TObject* result) {
    if (!cache().install()) return false;
    TObject* values = nullptr;
    int32_t count = 0;
    TObject* paras = nullptr;
    if (form.arguments > 0 && table_lookup(L, g_sysparam, "Paras", &paras)) table_to_values(L, paras, &values, &count);
    const auto n = static_cast<int32_t>(form.arguments);
    if (count < n) {
        // Missing arguments are nil, as Paras[i] of a missing entry is.
        TObject* padded = VYX_NewObjects(n);
        for (int32_t i = 0; i < count; ++i) std::memcpy(&padded[i], &values[i], sizeof(TObject));
        VYX_Free(values);
        values = padded;
        count = n;
    }
    const bool ok = call(L, form.function, values, n, result);
    if (values) VYX_FreeObjs(L, values, count);
    return ok;
}

}  // namespace

void register_service_functions() {
    vyx::embed::register_function("GetSysParam", get_sys_param);
    vyx::embed::register_function("svc_fail", svc_fail);
    vyx::embed::register_function("svc_delay", svc_delay);
    vyx::embed::register_function("svc_env", svc_env);
    vyx::embed::register_function("svc_flag", svc_flag);
    vyx::embed::register_function("svc_kind", svc_kind);
    vyx::embed::register_function("svc_echo", svc_echo);
    vyx::embed::register_function("svc_refuse", svc_refuse);
    vyx::embed::register_function("svc_big", svc_big);
    vyx::embed::register_function("svc_echo_value", svc_echo_value);
}

void run_program(VYX_State* L, std::string_view program, const TObject* sysparam, TObject* result,
                 ReplyPlan& plan) {
    std::lock_guard lock(g_interp_mutex);
    g_plan = &plan;
    g_sysparam = sysparam;
    struct Clear {
        ~Clear() {
            g_plan = nullptr;
            g_sysparam = nullptr;
        }
    } clear;
    bool ok = false;
    if (auto form = parse_call_program(program)) {
        ok = call_directly(L, *form, result);
    } else if (auto parts = split_program_with_code(program)) {
        const std::string source =
            std::string(kPrelude) + utf8(parts->first) + "\nfunction svc_run__(); begin " + utf8(parts->second) + "\nend;\n";
        std::string error;
        cache().replaced();
        if (!vyx::embed::load_program(source, "request", &error)) {
            plan.errorno = 91;
            plan.errormsg = "parse error";
            return;
        }
        ok = call(L, "svc_run__", nullptr, 0, result);
    } else if (program.rfind("program", 0) == 0) {
        plan.errorno = 90;
        plan.errormsg = "bad program template";
        return;
    } else if (auto name = cache().function_for(std::string(program))) {
        ok = call(L, *name, nullptr, 0, result);
    } else {
        plan.errorno = 91;
        plan.errormsg = "parse error";
        return;
    }
    if (!ok) {
        plan.errorno = 92;
        plan.errormsg = "script error";
    }
}

}  // namespace vyx::remote::test
