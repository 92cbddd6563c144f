// What passes between a plug-in's entry part and its body.
//
// A plug-in whose work needs heavy libraries is built in two parts: the entry part, the library
// the host loads, which registers every function and object type of the plug-in at load time
// and does the little the plug-in must do at load; and the body, a module in the folder
// "modules" beside the plug-in, holding the functions themselves and linked with the heavy
// libraries. The entry part opens the body when a script first calls one of the plug-in's
// functions (entry_part.h); the body's only export, vyx_body_open, then runs the plug-in's own
// PKG_Init against the entry part's recorder (body_part.h).
#ifndef VYX_SUPPORT_DEFERRED_BODY_PROTOCOL_H
#define VYX_SUPPORT_DEFERRED_BODY_PROTOCOL_H

#include "vyx/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VyxBodyHost {
    /* Receives the body's function table (the PKG_Init registration callback). */
    void* ctx;
    RegisterFunctionsFn register_functions;
    /* Receives each object type manager the body registers; answers 1 when taken. */
    int (*register_type)(void* ctx, const char* name, AnyManager* manager);
    /* Whatever the entry part lends its body (its configuration, say); may be null. */
    const void* services;
    /* The plug-in's own file, the one the host loaded (absolute unless unknown). */
    const char* plugin_file;
} VyxBodyHost;

/* Runs the body's PKG_Init against host; answers its result (0 on failure). */
typedef int (*VyxBodyOpenFn)(const VyxBodyHost* host);

#define VYX_BODY_OPEN_SYMBOL "vyx_body_open"

#ifdef __cplusplus
}
#endif

#endif
