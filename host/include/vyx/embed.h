/* Embedding interface of the script interpreter: used by the host program, the interpreter
 * library and the tests. Plug-ins never include this header. */
#ifndef VYX_EMBED_H
#define VYX_EMBED_H

#include "vyx/host.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry points that libVYXInterp.so forwards to (see vyx/interp.h for their meaning). */
VYX_API int vyx_interp_raw_call(const char* fname, VYX_State* L, TObject* args, int argc,
                                TObject* result);
VYX_API void vyx_interp_set_state(VYX_State* L);
VYX_API void* vyx_interp_new_group(VYX_State* L);
VYX_API void vyx_interp_delete_group(void* group);
VYX_API void* vyx_interp_add_group(void* group, VYX_State* L);
VYX_API const char* vyx_interp_orig_user_id(VYX_State* L);
VYX_API void* vyx_interp_new_interp(const char* user, void* group, void* reserved);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace vyx::embed {

struct RunResult {
    int status = 0;      // 0 success, 1 script error (parse error included)
    std::string output;  // VyxCgiWrite output as UTF-8 (only when captured)
    std::string error;   // the error message with its line, UTF-8
};

// Parses and runs script text on the main state. With capture, output goes to RunResult::output
// instead of standard output. The parsed program replaces the current one; its functions stay
// callable by name (call_by_name, raw_call) from any state afterwards.
VYX_API RunResult run_script(const std::string& utf8_source, const std::string& name = "<text>",
                             bool capture = true);

// Parses a program and makes it current without running its main part; false and a message on
// a parse error.
VYX_API bool load_program(const std::string& utf8_source, const std::string& name,
                          std::string* error);

// Loads one plug-in (dlopen, PKG_Init). False and a message on failure.
VYX_API bool load_plugin(const std::string& path, std::string* error = nullptr);
// Loads every *.so of a folder in name order; answers the number loaded.
VYX_API int load_plugin_folder(const std::string& folder);

// Registers a native function as a plug-in would.
VYX_API void register_function(const char* name, ScriptFunction fn);

// The main interpreter state of the process (never torn down).
VYX_API VYX_State* main_state();
// The main state's stop request: storing 1 there asks the running script to end, as a cancelled
// task ends. A plain store, so a signal handler may make it.
VYX_API volatile int32_t* main_stop_request();

// Host options.
VYX_API void set_user(const std::string& user);
// Strict mode: a plug-in function that answers 0 (bad arguments) raises a script error instead
// of leaving the call's value nil.
VYX_API void set_strict(bool strict);
// copy_strings of the frames made from now on (default 1: plug-ins copy literal texts).
VYX_API void set_copy_strings(int copy);
VYX_API void set_script_arguments(const std::vector<std::string>& args);

}  // namespace vyx::embed
#endif

#endif /* VYX_EMBED_H */
