// Runs the program text of a run request with the host's interpreter. The text is the client's
// generated call, plain statements, or the program template with declarations; it becomes the
// body of one function that is called by name. Service functions let the text choose how the
// reply is made (errors, delays, encodings, dropped connections).
#include <map>
#include <mutex>

#include "service.hpp"
#include "vyx/embed.h"
#include "vyx/hostctl.h"

namespace remote_test {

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
    std::string text(static_cast<std::size_t>(n), 'x');
    VYX_SetStringEx(L, result, text.data(), n);
    return 1;
}

// The declarations and the body of the program template, when the text has that form.
bool split_template(const std::string& t, std::string& code, std::string& body) {
    const std::string head = "program client_plugin;\n\t\t\t";
    const std::string mid = "\n\t\t\tBEGIN\n\t\t\t  ";
    const std::string tail = "\n\t\t\tEND.\n\t\t\t ";
    if (t.compare(0, head.size(), head) != 0) return false;
    if (t.size() < tail.size() || t.compare(t.size() - tail.size(), tail.size(), tail) != 0) return false;
    const auto m = t.find(mid, head.size());
    if (m == std::string::npos) return false;
    code = t.substr(head.size(), m - head.size());
    body = t.substr(m + mid.size(), t.size() - tail.size() - m - mid.size());
    return true;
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
}

void run_program(VYX_State* L, const std::string& program, const TObject* sysparam, TObject* result,
                 ReplyPlan& plan) {
    std::string code, body = program;
    if (program.rfind("program", 0) == 0 && !split_template(program, code, body)) {
        plan.errorno = 90;
        plan.errormsg = "bad program template";
        return;
    }
    const std::string source = kPrelude + utf8(code) + "\nfunction svc_run__(); begin " + utf8(body) + "\nend;\n";
    std::lock_guard lock(g_interp_mutex);
    std::string error;
    if (!vyx::embed::load_program(source, "request", &error)) {
        plan.errorno = 91;
        plan.errormsg = "parse error";
        return;
    }
    g_plan = &plan;
    g_sysparam = sysparam;
    VYX_State* M = vyx::embed::main_state();
    TObject* r = VYX_NewObject(M);
    const int ok = M->call_by_name("svc_run__", M, nullptr, 0, r);
    char* message = nullptr;
    if (vyx_take_error(&message)) VYX_Free(message);
    if (!ok) {
        plan.errorno = 92;
        plan.errormsg = "script error";
    } else {
        VYX_DupObject(L, result, r, 1);
    }
    VYX_FreeObj(M, r);
    g_plan = nullptr;
    g_sysparam = nullptr;
}

}  // namespace remote_test
