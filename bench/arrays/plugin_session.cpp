/*
 * Loads a plug-in with dlopen, gathers the functions it registers, and forwards calls to them and
 * to object type callbacks, all on one shared state_. PKG_Init fills functions_ through collect
 * during construction; afterwards call looks functions up by name, while op and member go through
 * the manager in the operand's own box. These three answer 0 when they find no target.
 */
#include "plugin_session.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

#include "vyx/hostctl.h"

namespace vyx::array::bench {

PluginSession::PluginSession(const std::string& plugin_path) {
    // A state without an interpreter: the functions timed here never call back into scripts.
    state_.frame = &frame_;
    vyx_set_current_state(&state_);
    // RTLD_NOW makes an unresolved function symbol fail here, not at its first use inside a timed
    // call.
    handle_ = dlopen(plugin_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("cannot load plug-in: ") + dlerror());
    auto init = reinterpret_cast<PkgInitFn>(dlsym(handle_, "PKG_Init"));
    if (!init) throw std::runtime_error("plug-in has no PKG_Init");
    if (init(this, &PluginSession::collect, nullptr) == 0)
        throw std::runtime_error("PKG_Init failed");
    // The plug-in stays loaded for the life of the process: the kernel keeps its object types.
}

// Runs inside init, with ctx being the session passed there. It counts registrations, not
// functions, so two tables give 2.
void PluginSession::collect(void* ctx, int count, const FunctionEntry* table) {
    auto* self = static_cast<PluginSession*>(ctx);
    ++self->registration_calls_;
    // A repeated name replaces the earlier entry, so function_count() counts distinct names.
    for (int i = 0; i < count; ++i)
        if (table[i].name && table[i].fn) self->functions_[table[i].name] = table[i].fn;
}

ScriptFunction PluginSession::function(const std::string& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : it->second;
}

std::optional<std::string> PluginSession::take_error() {
    char* message = nullptr;
    if (!vyx_take_error(&message)) return std::nullopt;
    // Copied before the message is freed; a null message becomes empty text, which still differs
    // from nullopt (no error).
    std::string text = message ? message : "";
    VYX_Free(message);
    return text;
}

int PluginSession::call(const std::string& name, std::vector<const TObject*> args, Value& result) {
    ScriptFunction fn = function(name);
    if (!fn) return 0;
    // The function takes one contiguous array, so the scattered arguments are gathered here.
    std::vector<TObject> records(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::memcpy(&records[i], args[i], sizeof(TObject));
        records[i].ownership = VYX_RAWCOPY;  // a byte copy: the caller keeps ownership
    }
    return fn(&state_, records.data(), static_cast<int>(records.size()), result.get());
}

static AnyManager* manager_of(const TObject* v) {
    if (vyx_type(v) != VT_OBJECT) return nullptr;
    AnyBox* box = VYX_GetAny(v);
    return box ? box->manager : nullptr;
}

int PluginSession::op(int code, TObject* left, TObject* right, TObject* result) {
    AnyManager* man = manager_of(left);
    // With a number on the left and an array on the right, the array's manager handles the
    // operator. Subscripts consult the left operand only.
    if (!man && code != OP_SUBSCRIPT_GET && code != OP_SUBSCRIPT_SET) man = manager_of(right);
    if (!man || !man->op) return 0;
    return man->op(&state_, code, left, right, result);
}

// Unlike call, this hands over the caller's own argument pointers without copying the records.
int PluginSession::member(TObject* self, const char* name, std::vector<TObject*> args,
                          Value& result) {
    AnyManager* man = manager_of(self);
    if (!man || !man->member) return 0;
    return man->member(&state_, self, name, args.data(), static_cast<int>(args.size()),
                       result.get(), 0);
}

Value int_value(VYX_State* L, int32_t v) {
    Value out(L);
    VYX_SetInt(L, out.get(), v);
    return out;
}

Value int64_value(VYX_State* L, int64_t v) {
    Value out(L);
    VYX_SetInt64(L, out.get(), v);
    return out;
}

Value real_value(VYX_State* L, double v) {
    Value out(L);
    VYX_SetReal(L, out.get(), v);
    return out;
}

}  // namespace vyx::array::bench
