// sys_exec (command [, dir [, out [, err [, input [, env]]]]]): runs a command line as a child
// process and answers {0, exit code}, or {errno, message} when it cannot be started, or
// {-1, message} for a bad argument, for captured output cut at 1 GiB, and for a call ended by a
// stop request of its interpreter. Output text lands in the caller's variables passed as
// arguments 2 and 3.
#include <cstring>
#include <optional>
#include <string>

#include "common/errno_result.h"
#include "common/system_text.h"
#include "shell/child_process.h"
#include "shell/command_line.h"
#include "shell/environment_block.h"
#include "shell/messages.h"
#include "shell/script_functions.h"
#include "util/native_path.h"
#include "value/boundary.h"

namespace vyx::os::shell {
namespace {

bool is_text(const TObject* v) { return VYX_StringCheckCompatible(v) != 0; }

// The input text for the child: a narrow string or a binary with every byte it holds, zero
// bytes included; any other value (a wide string, a number) as its text.
std::string input_text(const TObject* v) {
    const int type = VYX_GetType(v);
    if (type == VT_STRING || type == VT_BINARY)
        return std::string(VYX_AsString(v), static_cast<size_t>(VYX_StringLen(v)));
    return std::string(VYX_AsString(v));
}

// The caller's variable passed as argument `index`, or null.
TObject* caller_variable(VYX_State* L, int index) {
    if (!L || !L->slot_accessor) return nullptr;
    return L->slot_accessor(L, index);
}

// The UTF-8 form of narrow host text, or nothing when it does not convert exactly; "" for none.
std::optional<std::string> exact_text(const char* text) {
    if (!text || !*text) return std::string();
    return vyx::native_path_from_mbcs(text);
}

// Applies the string-keyed entries of the table, in insertion order; false for a bad name, or
// for a name or value that is not valid host text (it would reach the child as other text).
bool apply_environment_table(const TObject* value, EnvironmentBlock& env) {
    auto* table = static_cast<Hash*>(vyx_payload_ptr(value));
    if (!table) return true;
    for (int32_t i = 0; i < table->order_count; ++i) {
        const HashNode* node = table->order[i];
        if (!node || node->key.type != VT_STRBLOCK) continue;
        const auto name = exact_text(VYX_AsString(&node->key));
        const auto text = exact_text(VYX_AsString(&node->value));
        if (!name || !text || !env.set(*name, *text)) return false;
    }
    return true;
}

struct ExecArguments {
    ChildRequest request;
    TObject* out_variable = nullptr;
    TObject* err_variable = nullptr;
};

// Reads the arguments in order; answers the message of the first bad one, or null.
const char* read_arguments(VYX_State* L, TObject* args, int argc, ExecArguments& a) {
    if (argc < 1 || !is_text(&args[0])) return msg::kBadArgument;
    auto line = vyx::os::system_text_exact(&args[0]);
    auto argv = line ? split_command_line(*line) : std::nullopt;
    if (!argv) return msg::kBadArgument;
    a.request.argv = std::move(*argv);

    if (argc > 1 && !VYX_NilCheck(&args[1])) {
        if (!is_text(&args[1])) return msg::kBadPath;
        auto dir = vyx::os::system_text_exact(&args[1]);
        if (!dir) return msg::kBadPath;
        a.request.directory = std::move(*dir);
    }
    if (argc > 2 && !(a.out_variable = caller_variable(L, 2))) return msg::kBadStdout;
    if (argc > 3 && !(a.err_variable = caller_variable(L, 3))) return msg::kBadStderr;
    if (argc > 4 && !VYX_NilCheck(&args[4])) {
        if (!is_text(&args[4])) return msg::kBadStdin;
        a.request.input = input_text(&args[4]);
    }
    EnvironmentBlock env = EnvironmentBlock::current();
    if (argc > 5) {
        if (VYX_GetType(&args[5]) != VT_TABLE) return msg::kEnvNotTable;
        if (!apply_environment_table(&args[5], env)) return msg::kBadEnv;
    }
    a.request.environment = env.entries();
    a.request.capture = argc > 2;
    return nullptr;
}

// Stores captured text in a variable, every byte of it: a zero byte in a child's output is data.
// The text is at most 1 GiB (the capture's own bound), which a host string holds.
void store_text(VYX_State* L, TObject* variable, const std::string& text) {
    if (variable) VYX_SetStringEx(L, variable, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

int sys_exec(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        Hash* table = VYX_ForceTable(L, result, 4);
        ExecArguments a;
        if (const char* bad = read_arguments(L, args, argc, a)) {
            vyx::os::store_pair(L, table, -1, bad);
            return 1;
        }
        // A child that shares this process's standard output must not overtake text the host
        // still holds in its buffer.
        if (!a.request.capture && !a.request.input) VyxCgiWrite(nullptr, 0);

        // A canceled task, or the end of the process, ends the child and the call.
        a.request.stop_requested = [L] { return VYX_StopRequested(L) != 0; };
        const ChildOutcome outcome = run_child(a.request);

        store_text(L, a.out_variable, outcome.output);
        store_text(L, a.err_variable, outcome.error_output);
        if (outcome.launch_error) {
            vyx::os::store_errno_pair(L, table, outcome.launch_error);
        } else if (outcome.stopped) {
            vyx::os::store_stopped(L, table);
        } else if (outcome.output_cut || outcome.error_output_cut) {
            // The variables hold the first 1 GiB; the call does not pass for a success.
            vyx::os::store_pair(L, table, -1,
                              outcome.output_cut ? msg::kOutputCut : msg::kErrorOutputCut);
        } else {
            VYX_SetInt(L, VYX_HashSetInt(L, table, 0), 0);
            VYX_SetInt(L, VYX_HashSetInt(L, table, 1), outcome.exit_code);
        }
        return 1;
    });
}

}  // namespace vyx::os::shell
