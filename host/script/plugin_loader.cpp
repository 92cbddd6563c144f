// Loads plug-ins: dlopen, then PKG_Init with a callback that registers their functions.
// Plug-ins stay loaded until the process ends.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "script/runtime.hpp"
#include "vyx/embed.h"

namespace vyx::embed {

namespace {

void register_entries(void*, int count, const FunctionEntry* table) {
    if (!table) return;
    for (int i = 0; i < count; ++i) script::register_native(table[i].name, table[i].fn);
}

}  // namespace

bool load_plugin(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    // dlopen searches the system's library path for a name without a slash; a plug-in path is
    // a file path, so a bare name means the file in the current folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        return fail(std::string("cannot load plug-in ") + path + ": " + (e ? e : "unknown error"));
    }
    auto init = reinterpret_cast<PkgInitFn>(dlsym(handle, "PKG_Init"));
    if (!init) return fail("plug-in " + path + " has no PKG_Init");
    VYX_State* L = main_state();
    vyx_set_current_state(L);
    int rc = 0;
    std::string message;
    try {
        rc = init(L, register_entries, nullptr);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown exception";
    }
    vyx_release_thread_arena();
    char* pending = nullptr;
    if (vyx_take_error(&pending)) {
        if (message.empty()) message = pending ? pending : "";
        VYX_Free(pending);
    }
    if (!message.empty()) return fail("plug-in " + path + " failed to start: " + message);
    if (!rc) return fail("plug-in " + path + ": PKG_Init answered 0");
    return true;
}

int load_plugin_folder(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    int loaded = 0;
    for (const auto& n : names) {
        std::string err;
        if (load_plugin(folder + "/" + n, &err)) ++loaded;
        else std::fprintf(stderr, "warning: %s\n", err.c_str());
    }
    return loaded;
}

void register_function(const char* name, ScriptFunction fn) { script::register_native(name, fn); }

}  // namespace vyx::embed
