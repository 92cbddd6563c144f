/* The host value interface: every function the host kernel offers to plug-ins.
 *
 * Conventions:
 * - Readers and tests accept a null value and treat it as nil.
 * - Setters first release what the value owns, then write the new content with ownership 1,
 *   and return the value.
 * - Text is narrow GB18030 (type 2) or UTF-16 (type 24).
 * - Pointers to table slots returned by VYX_HashSet* / VYX_HashGet* stay valid only until the
 *   next insertion into the same table. */
#ifndef VYX_HOST_H
#define VYX_HOST_H

#include "vyx/abi.h"
#include "vyx/value.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VYX_API __attribute__((visibility("default")))
#else
#define VYX_API
#endif

/* ---- type tests ------------------------------------------------------------------------- */
VYX_API int VYX_NumberCheck(const TObject* v);           /* int32, real, int64 */
VYX_API int VYX_StringCheckAll(const TObject* v);        /* narrow, string block, wide */
VYX_API int VYX_StringCheck(const TObject* v);           /* narrow or string block */
VYX_API int VYX_StringCheck2(const TObject* v);          /* narrow rather than wide */
VYX_API int VYX_StringCheckCompatible(const TObject* v); /* readable as narrow text */
VYX_API int VYX_AnyCheck(const TObject* v);              /* object */
VYX_API int VYX_NilCheck(const TObject* v);              /* nil or null */

/* ---- readers ---------------------------------------------------------------------------- */
VYX_API int VYX_GetType(const TObject* v);
VYX_API int32_t VYX_AsInt(const TObject* v);
VYX_API int64_t VYX_AsInt64(const TObject* v);
VYX_API double VYX_AsDouble(const TObject* v);
VYX_API int VYX_AsBool(const TObject* v);
/* Narrow text of the value, never null ("" for non-text). A wide string answers a GB18030
 * conversion held by the calling thread until the current top-level native call returns. */
VYX_API const char* VYX_AsString(const TObject* v);
/* Narrow: bytes; string block: characters; binary: bytes; wide: UTF-16 units. */
VYX_API int32_t VYX_StringLen(const TObject* v);
VYX_API const char16_t* VYX_AsWString(const TObject* v);
VYX_API int32_t VYX_WStringLen(const TObject* v);

/* ---- setters ---------------------------------------------------------------------------- */
VYX_API TObject* VYX_SetNil(VYX_State* L, TObject* v);
VYX_API TObject* VYX_SetInt(VYX_State* L, TObject* v, int32_t i);
VYX_API TObject* VYX_SetInt64(VYX_State* L, TObject* v, int64_t i);
VYX_API TObject* VYX_SetReal(VYX_State* L, TObject* v, double d);
VYX_API TObject* VYX_SetBool(VYX_State* L, TObject* v, int b); /* real 0/1 marked boolean */
VYX_API TObject* VYX_SetString(VYX_State* L, TObject* v, const char* s);
VYX_API TObject* VYX_SetStringEx(VYX_State* L, TObject* v, const char* s, int32_t n);
VYX_API TObject* VYX_SetWString(VYX_State* L, TObject* v, const char16_t* s);
VYX_API TObject* VYX_SetWStringEx(VYX_State* L, TObject* v, const char16_t* s, int32_t n);
VYX_API TObject* VYX_SetBin(VYX_State* L, TObject* v, const void* p, int32_t n);
/* adopt = 1 takes over a VYX_Malloc block */
VYX_API TObject* VYX_SetBin2(VYX_State* L, TObject* v, void* p, int32_t n, int adopt);
/* Borrowed (ownership 0) text; n < 0 measures to the NUL. */
VYX_API TObject* VYX_SetConstStringEx(VYX_State* L, TObject* v, const char* s, int32_t n);
VYX_API TObject* VYX_SetConstWStringEx(VYX_State* L, TObject* v, const char16_t* s, int32_t n);
/* Stores an object box (reference count + 1); a null box makes the value nil. */
VYX_API TObject* VYX_SetTypeAny(VYX_State* L, TObject* v, AnyBox* box);
/* Makes a string-block value (type 6) holding a copy of the text. */
VYX_API TObject* VYX_SetStringBlock(VYX_State* L, TObject* v, const char* s, int32_t n);

/* ---- heap values, copy and release ------------------------------------------------------ */
VYX_API TObject* VYX_NewObject(VYX_State* L);
VYX_API TObject* VYX_NewObjects(int n);
VYX_API void VYX_FreeObj(VYX_State* L, TObject* v);
VYX_API void VYX_FreeObjs(VYX_State* L, TObject* arr, int n);
/* Releases owned content; the value becomes nil, length word and ownership byte unchanged.
 * Owned payloads: strings, wide strings, binaries and expressions (type 13, an ExprRef) are
 * VYX_Malloc blocks; tables and matrices drop one hold (extra_refs; the last frees them);
 * objects drop one box reference (the last runs the type's destroy callback). Types 7, 22, 23,
 * 25, 81 and 82 belong to the interpreter and are never released here. */
VYX_API void VYX_FreeObjectContent(VYX_State* L, TObject* v);
/* Copies `from` into `to` (releasing `to` first). deep: strings, tables (all levels), matrices
 * and expressions are duplicated, so the copy shares nothing a write could reach; objects are
 * shared by reference count. Not deep: a table or matrix is held once more (extra_refs, see
 * Hash in vyx/abi.h): the copy and the original share it, and a write through either value
 * gives that value a copy of its own first. */
VYX_API TObject* VYX_DupObject(VYX_State* L, TObject* to, const TObject* from, int deep);
VYX_API TObject* VYX_GetGlobalNilObj(void);

/* ---- tables ----------------------------------------------------------------------------- */
/* The record's table, made its own first when other values share it (see Hash in vyx/abi.h);
 * a record of any other type is released and gets a new empty table. */
VYX_API Hash* VYX_ForceTable(VYX_State* L, TObject* v, int32_t hint);
VYX_API Hash* VYX_NewHash(VYX_State* L, int32_t hint);
VYX_API TObject* VYX_HashSetInt(VYX_State* L, Hash* t, int32_t key);
VYX_API TObject* VYX_HashSetSZString(VYX_State* L, Hash* t, const char* key);
VYX_API TObject* VYX_HashSet(VYX_State* L, Hash* t, const TObject* key);
VYX_API TObject* VYX_HashGetInt(Hash* t, int32_t key);
VYX_API TObject* VYX_HashGetSZString(VYX_State* L, Hash* t, const char* key);
VYX_API TObject* VYX_HashGet(VYX_State* L, Hash* t, const TObject* key);
VYX_API int VYX_HashDelete(VYX_State* L, Hash* t, const TObject* key);
/* Keys: int32, integral reals and int64 within int32 range (stored as int32 keys), narrow or
 * wide strings and string blocks (stored as string keys). Other keys find nothing and make no
 * slot (null). A string-block key (VYX_SetStringBlock) that makes a new entry is shared with
 * the table rather than copied: code that fills many tables with the same keys makes each key
 * once. */
/* Count of integer keys with the lowest and highest; none: 0 and -1, -1. */
VYX_API int32_t VYX_HashGetBounds(Hash* t, int32_t* low, int32_t* high);
VYX_API int32_t VYX_HashGetIntIndex(Hash* t, int32_t* low, int32_t* high, int32_t reserved);
VYX_API int32_t VYX_HashCount(Hash* t); /* live entries */
VYX_API void VYX_GCFreeTable(VYX_State* L, Hash* t);

/* ---- matrices --------------------------------------------------------------------------- */
VYX_API MatrixData* VYX_NewMatrix(VYX_State* L, int32_t rows, int32_t cols);
VYX_API TObject* VYX_Matrix_Get2(VYX_State* L, const TObject* matrix, int32_t row, int32_t col);
VYX_API void VYX_FreeMatrix(VYX_State* L, MatrixData* m);

/* ---- objects and object types ----------------------------------------------------------- */
VYX_API AnyManager* VYX_NewAnyMan(const char* name, AnyCreateFn create, AnyDestroyFn destroy,
                                  AnyMemberFn member, AnyOperatorFn op, void* reserved);
VYX_API int VYX_RegisterAnyMan(const char* name, AnyManager* man);
VYX_API AnyManager* VYX_FindAnyMan(const char* name);
VYX_API AnyBox* VYX_NewAny(VYX_State* L, const char* name, TObject* args, int argc);
VYX_API AnyBox* VYX_GetAny(const TObject* v);
VYX_API void* VYX_GetDataFromAny(const AnyBox* box);

/* ---- memory ----------------------------------------------------------------------------- */
VYX_API void* VYX_Malloc(size_t n);
VYX_API void* VYX_Realloc2(void* p, size_t n);      /* ends the process when memory is out */
VYX_API void* VYX_ReallocNoLeak(void* p, size_t n); /* null on failure, block kept */
VYX_API void VYX_Free(void* p);
VYX_API char* VYX_Strdup(const char* s);
VYX_API char* VYX_StrdupEx(const char* p, size_t n);

/* ---- value streams ---------------------------------------------------------------------- */
typedef struct VYX_Stream VYX_Stream;
/* Serialises a value; null when it holds something that cannot cross a process boundary. */
VYX_API VYX_Stream* VYX_ObjToStrm(VYX_State* L, const TObject* v, int32_t a, int32_t b);
VYX_API void VYX_StrmInfo(const VYX_Stream* s, const void** bytes, int32_t* length);
VYX_API void VYX_DelStrm(VYX_Stream* s);
/* Decodes a stream into v; on failure v is left nil and 0 is answered. */
VYX_API int VYX_MemToObj(VYX_State* L, TObject* v, const void* bytes, int32_t n);
/* The value in literal notation, in host memory (free with VYX_Free). */
VYX_API char* VYX_ObjToStr(VYX_State* L, const TObject* v, int32_t flags);

/* ---- rounding and number text ----------------------------------------------------------- */
VYX_API double VYX_RoundTo(double x, int32_t digit);       /* half to even at 10^digit */
VYX_API double VYX_SimpleRoundTo(double x, int32_t digit); /* half away from zero */
VYX_API int FloatToTextA(char* buf, double x, int format, int precision_kind, int precision,
                         int digits, void* reserved);

/* ---- dates: serial days since 1899-12-30 ------------------------------------------------ */
VYX_API double KQ_EncodeDate(uint16_t y, uint16_t m, uint16_t d);
VYX_API double KQ_EncodeTime(uint16_t h, uint16_t mi, uint16_t s, uint16_t ms);
VYX_API double KQ_EncodeDateTime(uint16_t y, uint16_t m, uint16_t d, uint16_t h, uint16_t mi,
                                 uint16_t s, uint16_t ms);
VYX_API void KQ_DecodeDateTime(double serial, uint16_t* y, uint16_t* m, uint16_t* d,
                               uint16_t* h, uint16_t* mi, uint16_t* s, uint16_t* ms);

/* ---- states, threads and interpreters --------------------------------------------------- */
VYX_API void VYX_SInit(VYX_State* L);
VYX_API void VYXThreadInitial(int begin);
VYX_API InterpWrapper* VYX_InterpNewLWrap(void);
VYX_API void VYX_InterpFreeLWrap(InterpWrapper* w);
/* 1 when the interpreter has been asked to end the call running in state L (the stop request
 * of its RunControl is set: a canceled task, or task groups ending at process exit), else 0;
 * 0 for a null or stand-alone state. A plug-in call that may block for long polls it and gives
 * up, so that the call can end. */
VYX_API int VYX_StopRequested(VYX_State* L);

/* ---- script errors ----------------------------------------------------------------------- */
/* Raises a script error from inside a plug-in call: exceptions never cross into the host, so a
 * plug-in catches them at its boundary and reports the message here. The host turns it into a
 * script error (message and line) once the plug-in call returns. */
VYX_API void VYX_SetError(VYX_State* L, const char* message);

/* ---- output, cipher, sandbox ------------------------------------------------------------ */
/* Appends text to the host's output; (null, 0) flushes. */
VYX_API void VyxCgiWrite(const char* p, int n);
typedef void (*VyxReleaseFn)(void* buffer, int reserved);
VYX_API int ConvertDataEx(int kind, const void* key, int direction, void** data, int* length,
                          VyxReleaseFn* release);
/* Grants a path inside the configured sandbox root: 1 and a host-allocated path, else 0. */
VYX_API int VYX_FileSandBox(char** path_out, void** handle_out, int mode, intptr_t p1,
                            intptr_t p2, intptr_t p3, int reserved);

#ifdef __cplusplus
}
#endif

#endif /* VYX_HOST_H */
