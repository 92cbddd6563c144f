#include "script/builtins.hpp"

#include <time.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "script/lexer.hpp"
#include "script/runtime.hpp"

namespace vyx::script {

namespace {

std::vector<std::string>& script_arguments() {
    static auto* v = new std::vector<std::string>;
    return *v;
}

StateImpl& state_of(VYX_State* L) {
    StateImpl* S = impl_of(L);
    if (!S) throw ScriptError{"builtin called without an interpreter state", 0};
    return *S;
}

[[noreturn]] void fail(VYX_State* L, const std::string& m) { script_error(state_of(L), m); }

void need_args(VYX_State* L, int argc, int min, int max, const char* name) {
    if (argc < min || (max >= 0 && argc > max))
        fail(L, std::string(name) + ": wrong number of arguments");
}

// echo(v, ...): each value in literal notation, separated by one space, then a line end.
int bi_echo(VYX_State* L, TObject* args, int argc, TObject*) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line.push_back(' ');
        char* text = VYX_ObjToStr(L, &args[i], 1);
        if (text) line += text;
        VYX_Free(text);
    }
    line.push_back('\n');
    VyxCgiWrite(line.data(), static_cast<int>(line.size()));
    VyxCgiWrite(nullptr, 0);
    return 1;
}

int bi_lastrc(VYX_State* L, TObject*, int, TObject* result) {
    VYX_SetInt(L, result, L->last_rc);
    return 1;
}

int bi_binary(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 1, 1, "binary");
    if (args[0].type == VT_BINARY) {
        VYX_DupObject(L, result, &args[0], 1);
        return 1;
    }
    if (!VYX_StringCheckAll(&args[0])) fail(L, "binary: the argument must be a string");
    const char* p = VYX_AsString(&args[0]);
    int32_t n = args[0].type == VT_WSTRING ? static_cast<int32_t>(std::strlen(p))
                                           : VYX_StringLen(&args[0]);
    VYX_SetBin(L, result, p, n);
    return 1;
}

int bi_vyxtype(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 1, 1, "vyxtype");
    VYX_SetInt(L, result, VYX_GetType(&args[0]));
    return 1;
}

int bi_strblock(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 1, 1, "strblock");
    if (!VYX_StringCheckAll(&args[0])) fail(L, "strblock: the argument must be a string");
    const char* p = VYX_AsString(&args[0]);
    int32_t n = args[0].type == VT_WSTRING ? static_cast<int32_t>(std::strlen(p))
                                           : VYX_StringLen(&args[0]);
    VYX_SetStringBlock(L, result, p, n);
    return 1;
}

int bi_len(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 1, 1, "len");
    const TObject* v = &args[0];
    int32_t n = 0;
    switch (v->type) {
        case VT_TABLE: n = VYX_HashCount(static_cast<Hash*>(vyx_payload_ptr(v))); break;
        case VT_STRING: case VT_STRBLOCK: case VT_BINARY: n = VYX_StringLen(v); break;
        case VT_WSTRING: n = VYX_WStringLen(v); break;
        case VT_MATRIX: {
            auto* m = static_cast<MatrixData*>(vyx_payload_ptr(v));
            n = m ? m->rows : 0;
            break;
        }
        default: break;
    }
    VYX_SetInt(L, result, n);
    return 1;
}

// str(v): a string stays as it is; anything else becomes its literal notation.
int bi_str(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 1, 1, "str");
    if (args[0].type == VT_STRING) {
        VYX_DupObject(L, result, &args[0], 1);
        return 1;
    }
    char* text = VYX_ObjToStr(L, &args[0], 1);
    VYX_SetString(L, result, text ? text : "");
    VYX_Free(text);
    return 1;
}

int bi_findfunction(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 1, 1, "findfunction");
    if (!VYX_StringCheckAll(&args[0])) return 1;
    std::string name = VYX_AsString(&args[0]);
    if (!function_exists(lower_ascii(name))) return 1;
    VYX_FreeObjectContent(L, result);
    vyx_init_nil(result);
    result->type = VT_FUNCTION;
    vyx_set_payload_ptr(result, function_value_for(name));
    result->ownership = VYX_RAWCOPY;  // the descriptor lives as long as the process
    return 1;
}

// sleep(ms): waits in short steps so that a stop request ends it promptly. The time left is kept
// in microseconds and counted down, so that no deadline beyond the clock's range is ever formed.
int bi_sleep(VYX_State* L, TObject* args, int argc, TObject*) {
    need_args(L, argc, 1, 1, "sleep");
    StateImpl& S = state_of(L);
    const int64_t ms = VYX_AsInt64(&args[0]);
    constexpr int64_t kStepUs = 5000;
    int64_t left_us = ms <= 0 ? 0 : ms > INT64_MAX / 1000 ? INT64_MAX : ms * 1000;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        check_stop(S);
        if (left_us <= 0) return 1;
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(left_us, kStepUs)));
        const auto now = std::chrono::steady_clock::now();
        left_us -= std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        last = now;
    }
}

// clock(): processor time the process has used, in seconds.
int bi_clock(VYX_State* L, TObject*, int argc, TObject* result) {
    need_args(L, argc, 0, 0, "clock");
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    VYX_SetReal(L, result, static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
    return 1;
}

int bi_error(VYX_State* L, TObject* args, int argc, TObject*) {
    std::string m = argc > 0 && VYX_StringCheckAll(&args[0]) ? VYX_AsString(&args[0]) : "error";
    fail(L, m);
}

int bi_scriptargs(VYX_State* L, TObject*, int, TObject* result) {
    Hash* h = VYX_ForceTable(L, result, 4);
    int32_t i = 0;
    for (const auto& a : script_arguments()) {
        size_t n = 0;
        char* m = vyx_utf8_to_mbcs(a.data(), a.size(), &n);
        VYX_SetStringEx(L, VYX_HashSetInt(L, h, i++), m ? m : "", static_cast<int32_t>(m ? n : 0));
        VYX_Free(m);
    }
    return 1;
}

// A table argument (or nil) of the graph builtins; checked before anything is copied, so that a
// refused argument leaves nothing behind.
void check_table_argument(VYX_State* L, const TObject* v, const char* who) {
    if (v->type != VT_NIL && v->type != VT_TABLE)
        fail(L, std::string(who) + ": a table argument is expected");
}

// A copy of a checked table argument, owned by the caller; nil gives null.
Hash* table_copy(VYX_State* L, const TObject* v) {
    if (v->type != VT_TABLE) return nullptr;
    TObject tmp;
    vyx_init_nil(&tmp);
    VYX_DupObject(L, &tmp, v, 1);
    return tmp.type == VT_TABLE ? static_cast<Hash*>(vyx_payload_ptr(&tmp)) : nullptr;
}

// CreateMatrix(cols, rows, array(headers), cells...): cells row by row. Sizes are computed in 64
// bits: the header row comes on top of `rows`.
int bi_create_matrix(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 2, -1, "CreateMatrix");
    const int32_t cols = VYX_AsInt(&args[0]), rows = VYX_AsInt(&args[1]);
    const int64_t records = static_cast<int64_t>(cols) * (static_cast<int64_t>(rows) + 1);
    if (cols < 0 || rows < 0 || records > 10000000) fail(L, "CreateMatrix: bad dimensions");
    if (argc - 3 > static_cast<int64_t>(rows) * cols) fail(L, "CreateMatrix: too many cells");
    MatrixData* m = VYX_NewMatrix(L, rows, cols);
    if (!m) fail(L, "CreateMatrix: out of memory");
    if (argc > 2 && args[2].type == VT_TABLE) {
        Hash* h = static_cast<Hash*>(vyx_payload_ptr(&args[2]));
        for (int32_t c = 0; c < cols; ++c)
            if (TObject* e = VYX_HashGetInt(h, c)) VYX_DupObject(L, &m->cells[c], e, 1);
    }
    for (int i = 3; i < argc; ++i) VYX_DupObject(L, &m->cells[cols + (i - 3)], &args[i], 1);
    VYX_FreeObjectContent(L, result);
    vyx_init_nil(result);
    result->type = VT_MATRIX;
    vyx_set_payload_ptr(result, m);
    return 1;
}

// encodeGraph(number, name, second_table, first_table), as the value printer writes it.
int bi_encode_graph(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 4, 4, "encodeGraph");
    check_table_argument(L, &args[2], "encodeGraph");
    check_table_argument(L, &args[3], "encodeGraph");
    Hash* second = table_copy(L, &args[2]);
    Hash* first = table_copy(L, &args[3]);
    vyx_set_graph(L, result, VYX_AsInt(&args[0]), VYX_AsString(&args[1]), first, second);
    return 1;
}

int bi_encode_graph_group(VYX_State* L, TObject* args, int argc, TObject* result) {
    need_args(L, argc, 2, 2, "encodeGraphGroup");
    check_table_argument(L, &args[0], "encodeGraphGroup");
    check_table_argument(L, &args[1], "encodeGraphGroup");
    Hash* second = table_copy(L, &args[0]);
    Hash* first = table_copy(L, &args[1]);
    vyx_set_graph_group(L, result, first, second);
    return 1;
}

// Never destroyed: task threads of plug-ins may still look builtins up while the process exits
// (a table made on first use, after a plug-in's own exit handler was registered, would be
// destroyed before that handler has stopped them).
const std::unordered_map<std::string, ScriptFunction>& builtins() {
    static const auto* b = new std::unordered_map<std::string, ScriptFunction>{
        {"echo", bi_echo},
        {"lastrc", bi_lastrc},
        {"binary", bi_binary},
        {"vyxtype", bi_vyxtype},
        {"strblock", bi_strblock},
        {"len", bi_len},
        {"str", bi_str},
        {"findfunction", bi_findfunction},
        {"sleep", bi_sleep},
        {"error", bi_error},
        {"scriptargs", bi_scriptargs},
        {"clock", bi_clock},
        {"creatematrix", bi_create_matrix},
        {"encodegraph", bi_encode_graph},
        {"encodegraphgroup", bi_encode_graph_group},
    };
    return *b;
}

}  // namespace

ScriptFunction find_builtin(const std::string& lname) {
    auto it = builtins().find(lname);
    return it == builtins().end() ? nullptr : it->second;
}

void set_script_arguments(std::vector<std::string> args) { script_arguments() = std::move(args); }

std::string mbcs_to_utf8_text(const std::string& s) {
    size_t n = 0;
    char* u = vyx_mbcs_to_utf8(s.data(), s.size(), &n);
    if (!u) return s;
    std::string r(u, n);
    VYX_Free(u);
    return r;
}

}  // namespace vyx::script
