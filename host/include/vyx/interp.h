/* Entry points of the interpreter library (libVYXInterp.so), which plug-ins that run script
 * functions on their own threads bind by name at load time. */
#ifndef VYX_INTERP_H
#define VYX_INTERP_H

#include "vyx/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the named script function in state L; 1 on success, 0 on an unknown name, a script
 * error or a stop request. */
typedef int (*RawCallFn)(const char* fname, VYX_State* L, TObject* args, int argc,
                         TObject* result);
typedef void (*SetStateFn)(VYX_State* L);
typedef void* (*InterpNewGroupFn)(VYX_State* L);
typedef void (*InterpDeleteGroupFn)(void* group);
typedef void* (*InterpAddGroupFn)(void* group, VYX_State* L);
typedef const char* (*GetOrigUserIDFn)(VYX_State* L);
typedef void* (*NewInterpFn)(const char* user, void* group, void* reserved);

#define VYX_INTERP_LIBRARY "libVYXInterp.so"

#ifdef __cplusplus
}
#endif

#endif /* VYX_INTERP_H */
