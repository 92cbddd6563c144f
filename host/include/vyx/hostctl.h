/* Host-internal controls shared by the kernel, the interpreter, the host program and the tests.
 * Plug-ins never include this header. */
#ifndef VYX_HOSTCTL_H
#define VYX_HOSTCTL_H

#include <stddef.h>

#include "vyx/abi.h"
#include "vyx/host.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest text a string value can hold: a length word counts the terminator in 32 bits (narrow
 * bytes), and a wide buffer of units plus terminator stays within the same byte bound. The setters
 * give nil beyond these, and the interpreter reports "string too long" from the same limits. */
#define VYX_MAX_NARROW_TEXT 2147483646
#define VYX_MAX_WIDE_TEXT 1073741823

/* The calling thread's current state (used where a caller passes a null state, e.g. when a
 * destroy callback must run). Falls back to a process-wide state that is never torn down. */
VYX_API void vyx_set_current_state(VYX_State* L);
VYX_API VYX_State* vyx_current_state(void);

/* Releases the texts that VYX_AsString / VYX_AsWString made for the calling thread by
 * conversion; the interpreter calls it when a top-level native call returns. */
VYX_API void vyx_release_thread_arena(void);
/* Non-zero while the arena of any thread holds texts (a cheap first test before releasing). */
VYX_API int vyx_arena_holds_texts(void);

/* Non-zero while an error raised with VYX_SetError waits on any thread (a cheap first test before
 * vyx_take_error). */
VYX_API int vyx_error_pending(void);

/* Takes the error a plug-in raised with VYX_SetError on the calling thread: 1 and a VYX_Malloc
 * copy of the message in *message (free with VYX_Free), or 0 when none is pending. */
VYX_API int vyx_take_error(char** message);

/* Root directory that VYX_FileSandBox grants paths under; null or "" grants nothing. */
VYX_API void vyx_set_sandbox_root(const char* root);

/* Where VyxCgiWrite output goes: null restores standard output (converted to UTF-8). */
typedef void (*VyxOutputSink)(const char* text, int length, void* user);
VYX_API void vyx_set_output_sink(VyxOutputSink sink, void* user);

/* Graph values (type 8 and 9) for the printer's literal forms; they take over both tables
 * (either may be null). */
VYX_API TObject* vyx_set_graph(VYX_State* L, TObject* v, int32_t number, const char* name,
                               Hash* first, Hash* second);
VYX_API TObject* vyx_set_graph_group(VYX_State* L, TObject* v, Hash* first, Hash* second);

/* What value copies have copied since the process started: tables made by copying (deep copies
 * and the copies a write into a shared table makes), the entries copied into them, and the bytes
 * of narrow strings and binaries copied. Any pointer may be null. */
VYX_API void vyx_copy_counts(uint64_t* tables, uint64_t* entries, uint64_t* text_bytes);

/* Code-page conversion between UTF-8 (the outside world) and the host's narrow GB18030 text.
 * Results are VYX_Malloc blocks, NUL-terminated, length in *out_length; null on failure. */
VYX_API char* vyx_utf8_to_mbcs(const char* text, size_t length, size_t* out_length);
VYX_API char* vyx_mbcs_to_utf8(const char* text, size_t length, size_t* out_length);
VYX_API char16_t* vyx_mbcs_to_utf16(const char* text, size_t length, size_t* out_units);
VYX_API char* vyx_utf16_to_mbcs(const char16_t* text, size_t units, size_t* out_length);

#ifdef __cplusplus
}
#endif

#endif /* VYX_HOSTCTL_H */
