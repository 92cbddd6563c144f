#include "jobs/interp_entry_points.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace vyx::interp::jobs {

namespace {

InterpEntryPoints g_entry_points;

// The loaded library; a later load replaces it (the old handle is closed after the new one is
// open, so the library stays mapped). Never unloaded before process exit.
std::shared_ptr<void>& library_handle() {
    static auto* handle = new std::shared_ptr<void>;
    return *handle;
}

// Folder of the running program, or empty when it cannot be found.
std::string program_folder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

template <class Fn>
void bind(void* library, const char* name, Fn& slot) {
    dlerror();
    void* address = dlsym(library, name);
    if (!address) {
        const char* why = dlerror();
        throw std::runtime_error(std::string("dlsym failed: ") + (why ? why : name));
    }
    slot = reinterpret_cast<Fn>(address);
}

}  // namespace

const InterpEntryPoints& interp_entry_points() { return g_entry_points; }

void bind_interp_entry_points() {
    const std::string folder = program_folder();
    // Never a bare-name search through the system's library path: only the host's own folder.
    const std::string path =
        folder.empty() ? std::string(VYX_INTERP_LIBRARY) : folder + "/" + VYX_INTERP_LIBRARY;
    if (folder.empty()) {
        std::fprintf(stderr, "can't load %s , err:%d,%s", path.c_str(), ENOENT,
                     "the program's folder is unknown");
        return;
    }
    dlerror();
    void* raw = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!raw) {
        const char* why = dlerror();
        std::fprintf(stderr, "can't load %s , err:%d,%s", path.c_str(), errno ? errno : 0,
                     why ? why : "unknown error");
        return;
    }
    library_handle() = std::shared_ptr<void>(raw, [](void* h) { dlclose(h); });
    InterpEntryPoints& ep = g_entry_points;
    try {
        if (!ep.raw_call) bind(raw, "raw_call", ep.raw_call);
        bind(raw, "VYX_setState", ep.set_state);
        bind(raw, "VYX_InterpNewGroup", ep.new_group);
        bind(raw, "VYX_InterpDeleteGroup", ep.delete_group);
        bind(raw, "VYX_InterpAddGroup", ep.add_group);
        bind(raw, "VYX_GetOrigUserID", ep.orig_user_id);
        bind(raw, "VYX_NewInterp", ep.new_interp);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "can't load %s , err:%s", path.c_str(), e.what());
    }
}

}  // namespace vyx::interp::jobs
