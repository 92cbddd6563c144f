// Forwarders registered at load, and the opening of the body at the first call.
#include "deferred/entry_part.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "deferred/body_identity.h"
#include "deferred/body_protocol.h"
#include "vyx/host.h"

namespace vyx::deferred {
namespace {

// What the opened body answered: its functions and managers in the entry part's order.
struct OpenedBody {
    std::array<ScriptFunction, kMaxFunctions> functions{};
    std::array<AnyManager*, kMaxObjectTypes> managers{};
};

// The entry part's one body: set up at load, opened at most once.
struct BodyState {
    const EntrySpec* spec = nullptr;
    std::string plugin_file;  // this plug-in's own file, absolute
    std::string body_path;
    std::array<FunctionEntry, kMaxFunctions> rows{};
    std::mutex open_mutex;
    std::string failure;  // under open_mutex; set once when opening failed
};

// The body once it is open. Outside BodyState so that every call reads it without the guard of
// state()'s first-use initialisation.
constinit std::atomic<const OpenedBody*> g_opened{nullptr};

BodyState& state() {
    static BodyState* s = new BodyState;  // never destroyed: calls may come during exit
    return *s;
}

// Collects what the body registers while its PKG_Init runs.
struct Recorder {
    const EntrySpec* spec;
    OpenedBody* body;
    std::string problem;
};

int index_of(const char* const* names, int count, const char* name) {
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return -1;
}

void record_functions(void* ctx, int count, const FunctionEntry* table) {
    auto* r = static_cast<Recorder*>(ctx);
    for (int i = 0; i < count && table; ++i) {
        const int k = index_of(r->spec->function_names, r->spec->function_count, table[i].name);
        if (k < 0) {
            if (r->problem.empty())
                r->problem = std::string("its body has a function the plug-in does not list: ") +
                             (table[i].name ? table[i].name : "(null)");
            continue;
        }
        r->body->functions[static_cast<std::size_t>(k)] = table[i].fn;
    }
}

int record_type(void* ctx, const char* name, AnyManager* manager) {
    auto* r = static_cast<Recorder*>(ctx);
    int k = -1;
    for (int i = 0; i < r->spec->object_type_count && name; ++i)
        if (std::strcmp(r->spec->object_types[i].name, name) == 0) k = i;
    if (k < 0 || !manager) {
        if (r->problem.empty())
            r->problem = std::string("its body has an object type the plug-in does not list: ") +
                         (name ? name : "(null)");
        return 0;
    }
    const ObjectTypeSpec& t = r->spec->object_types[k];
    if ((manager->member != nullptr) != t.has_member || (manager->op != nullptr) != t.has_operator) {
        if (r->problem.empty())
            r->problem = std::string("its body's callbacks of ") + name + " differ from the plug-in's";
        return 0;
    }
    r->body->managers[static_cast<std::size_t>(k)] = manager;
    return 1;
}

// Why the file is not the body this build of the plug-in was linked with; empty when it is.
// Nothing of the file runs to find out.
std::string foreign_body(const std::string& path) {
    uint64_t size = 0, digest = 0;
    std::string error;
    if (!body_file_digest(path.c_str(), &size, &digest, &error)) return path + ": " + error;
    if (size != kExpectedBody.size || digest != kExpectedBody.digest)
        return path + ": not the body of this build of " + kExpectedBody.plugin_name;
    return {};
}

// Opens the body; answers a message when it cannot. Runs under open_mutex.
std::string open_body(BodyState& s, const OpenedBody*& result) {
    const EntrySpec& spec = *s.spec;
    if (std::string foreign = foreign_body(s.body_path); !foreign.empty())
        return "cannot load its body: " + foreign;
    void* handle = dlopen(s.body_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        return std::string("cannot load its body: ") + (e ? e : s.body_path.c_str());
    }
    auto open = reinterpret_cast<VyxBodyOpenFn>(dlsym(handle, VYX_BODY_OPEN_SYMBOL));
    if (!open) return s.body_path + " has no " VYX_BODY_OPEN_SYMBOL;
    auto* body = new OpenedBody;
    Recorder recorder{&spec, body, {}};
    VyxBodyHost host{&recorder, &record_functions, &record_type, spec.services,
                     s.plugin_file.c_str()};
    const int rc = open(&host);
    if (recorder.problem.empty() && !rc) recorder.problem = "its body failed to start";
    for (int i = 0; i < spec.function_count && recorder.problem.empty(); ++i)
        if (!body->functions[static_cast<std::size_t>(i)])
            recorder.problem = std::string("its body lacks the function ") + spec.function_names[i];
    for (int i = 0; i < spec.object_type_count && recorder.problem.empty(); ++i)
        if (!body->managers[static_cast<std::size_t>(i)])
            recorder.problem = std::string("its body lacks the object type ") + spec.object_types[i].name;
    // The body stays loaded either way: its PKG_Init may have started something.
    if (!recorder.problem.empty()) return recorder.problem;
    result = body;
    return {};
}

// The opened body; null after reporting a script error when it cannot be opened.
const OpenedBody* opened_body(VYX_State* L) {
    if (const OpenedBody* b = g_opened.load(std::memory_order_acquire)) return b;
    BodyState& s = state();
    std::string message;
    {
        std::lock_guard lock(s.open_mutex);
        if (const OpenedBody* b = g_opened.load(std::memory_order_relaxed)) return b;
        if (s.failure.empty()) {
            const OpenedBody* b = nullptr;
            try {
                s.failure = open_body(s, b);
            } catch (...) {
                s.failure = "out of memory";
            }
            if (b) {
                g_opened.store(b, std::memory_order_release);
                return b;
            }
        }
        message = std::string(s.spec->plugin_name) + ": " + s.failure;
    }
    VYX_SetError(L, message.c_str());
    return nullptr;
}

template <int I>
int call_function(VYX_State* L, TObject* args, int argc, TObject* result) {
    const OpenedBody* b = g_opened.load(std::memory_order_acquire);
    if (!b) b = opened_body(L);
    return b ? b->functions[I](L, args, argc, result) : 0;
}

template <int T>
AnyManager* manager(VYX_State* L) {
    const OpenedBody* b = opened_body(L);
    return b ? b->managers[T] : nullptr;
}

template <int T>
void* forward_create(VYX_State* L, TObject* args, int argc) {
    AnyManager* m = manager<T>(L);
    return m && m->create ? m->create(L, args, argc) : nullptr;
}

// Objects come only from the body, so a destroy call always finds it open.
template <int T>
void forward_destroy(VYX_State* L, void* object) {
    const OpenedBody* b = g_opened.load(std::memory_order_acquire);
    AnyManager* m = b ? b->managers[T] : nullptr;
    if (m && m->destroy) m->destroy(L, object);
}

template <int T>
int forward_member(VYX_State* L, TObject* self, const char* name, TObject** args, int argc,
                   TObject* result, int is_set) {
    AnyManager* m = manager<T>(L);
    return m && m->member ? m->member(L, self, name, args, argc, result, is_set) : 0;
}

template <int T>
int forward_operator(VYX_State* L, int op, TObject* left, TObject* right, TObject* result) {
    AnyManager* m = manager<T>(L);
    return m && m->op ? m->op(L, op, left, right, result) : 0;
}

template <std::size_t... I>
constexpr std::array<ScriptFunction, sizeof...(I)> function_forwarders(std::index_sequence<I...>) {
    return {&call_function<static_cast<int>(I)>...};
}

struct TypeForwarders {
    AnyCreateFn create;
    AnyDestroyFn destroy;
    AnyMemberFn member;
    AnyOperatorFn op;
};

template <std::size_t... T>
constexpr std::array<TypeForwarders, sizeof...(T)> type_forwarders(std::index_sequence<T...>) {
    return {TypeForwarders{&forward_create<static_cast<int>(T)>,
                           &forward_destroy<static_cast<int>(T)>,
                           &forward_member<static_cast<int>(T)>,
                           &forward_operator<static_cast<int>(T)>}...};
}

constexpr auto kFunctionForwarders = function_forwarders(std::make_index_sequence<kMaxFunctions>{});
constexpr auto kTypeForwarders = type_forwarders(std::make_index_sequence<kMaxObjectTypes>{});

// This plug-in's own file, made absolute now, since the process may change its working folder
// before the first call.
std::string own_file() {
    Dl_info info{};
    std::string own = dladdr(reinterpret_cast<void*>(&own_file), &info) && info.dli_fname
                          ? info.dli_fname
                          : "";
    if (!own.empty() && own.front() != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) own = std::string(cwd) + "/" + own;
    }
    return own;
}

// The body: in the folder "modules" beside the plug-in's file; beside the file itself, not
// beside a symbolic link the plug-in was loaded through.
std::string body_path_beside(const std::string& plugin_file, const char* body_file) {
    std::string file = plugin_file;
    if (char* real = ::realpath(plugin_file.c_str(), nullptr)) {
        file = real;
        std::free(real);
    }
    const auto slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    return folder + "/modules/" + body_file;
}

}  // namespace

bool register_entry(const EntrySpec& spec, void* ctx, RegisterFunctionsFn reg) {
    if (!reg || spec.function_count < 0 || spec.function_count > kMaxFunctions ||
        spec.object_type_count < 0 || spec.object_type_count > kMaxObjectTypes)
        return false;
    BodyState& s = state();
    s.spec = &spec;
    s.plugin_file = own_file();
    s.body_path = body_path_beside(s.plugin_file, spec.body_file);
    for (int i = 0; i < spec.function_count; ++i)
        s.rows[static_cast<std::size_t>(i)] = {spec.function_names[i],
                                                kFunctionForwarders[static_cast<std::size_t>(i)]};
    reg(ctx, spec.function_count, s.rows.data());
    for (int t = 0; t < spec.object_type_count; ++t) {
        const ObjectTypeSpec& type = spec.object_types[t];
        const TypeForwarders& f = kTypeForwarders[static_cast<std::size_t>(t)];
        VYX_RegisterAnyMan(type.name, VYX_NewAnyMan(type.name, f.create, f.destroy,
                                                    type.has_member ? f.member : nullptr,
                                                    type.has_operator ? f.op : nullptr, nullptr));
    }
    return true;
}

}  // namespace vyx::deferred
