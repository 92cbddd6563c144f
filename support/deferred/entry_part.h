// The entry part of a plug-in whose body is opened at the first call (body_protocol.h).
//
//   extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx,
//                                                                  RegisterFunctionsFn reg, void*) {
//       static const vyx::deferred::ObjectTypeSpec types[] = {{"$mytype", true, false}};
//       static const vyx::deferred::EntrySpec spec = vyx::deferred::entry_spec(
//           "my_addon", "my_addon_body.so", my_addon::entry::kFunctionNames, types);
//       return vyx::deferred::register_entry(spec, ctx, reg) ? 1 : 0;
//   }
//
// The names come from the plug-in's entry/function_names.h, which the body's function table is
// checked against when the body is compiled (name_check.h).
//
// Each registered function is a small forwarder that opens the body once (under a mutex; every
// later call costs one atomic load) and calls the body's function of the same name. Each object
// type is registered with forwarding callbacks that reach the manager the body registers for the
// same name. When the body cannot be opened, or registers a function or type the entry part
// does not list (or misses one it does), every call reports a script error naming the plug-in
// and the cause, and answers 0.
#ifndef VYX_SUPPORT_DEFERRED_ENTRY_PART_H
#define VYX_SUPPORT_DEFERRED_ENTRY_PART_H

#include <cstddef>

#include "vyx/abi.h"

namespace vyx::deferred {

// The largest function and object type counts one entry part serves.
inline constexpr int kMaxFunctions = 128;
inline constexpr int kMaxObjectTypes = 8;

struct ObjectTypeSpec {
    const char* name;
    bool has_member;    // the body's manager has a member callback
    bool has_operator;  // the body's manager has an operator callback
};

struct EntrySpec {
    const char* plugin_name;             // for messages: "sqldb_addon"
    const char* body_file;               // file name in the "modules" folder beside the plug-in
    const char* const* function_names;   // in any order; each once
    int function_count;
    const ObjectTypeSpec* object_types;
    int object_type_count;
    const void* services;                // handed to the body (VyxBodyHost::services)
};

// A spec from arrays of names and object types, their counts taken from the arrays.
template <std::size_t N>
constexpr EntrySpec entry_spec(const char* plugin_name, const char* body_file,
                               const char* const (&function_names)[N],
                               const void* services = nullptr) {
    return {plugin_name, body_file, function_names, static_cast<int>(N), nullptr, 0, services};
}
template <std::size_t N, std::size_t T>
constexpr EntrySpec entry_spec(const char* plugin_name, const char* body_file,
                               const char* const (&function_names)[N],
                               const ObjectTypeSpec (&object_types)[T],
                               const void* services = nullptr) {
    return {plugin_name, body_file, function_names, static_cast<int>(N), object_types,
            static_cast<int>(T), services};
}

// Registers spec's functions through reg and its object types with the host. Call once, from
// PKG_Init; spec must live until the process ends. False when spec is out of bounds.
bool register_entry(const EntrySpec& spec, void* ctx, RegisterFunctionsFn reg);

}  // namespace vyx::deferred

#endif
