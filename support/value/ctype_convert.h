// Conversion between host values and C scalars or C arrays described by a CTypeDescriptor.
#ifndef VYX_SUPPORT_VALUE_CTYPE_CONVERT_H
#define VYX_SUPPORT_VALUE_CTYPE_CONVERT_H

#include <cstdint>

#include "vyx/host.h"

namespace vyx {

// Type codes of CTypeDescriptor.
enum CTypeCode : uint16_t {
    CT_VOID = 0, CT_INT = 1, CT_FLOAT = 2, CT_DOUBLE = 3, CT_LONGDOUBLE = 4,
    CT_UINT8 = 5, CT_SINT8 = 6, CT_UINT16 = 7, CT_SINT16 = 8, CT_UINT32 = 9, CT_SINT32 = 10,
    CT_UINT64 = 11, CT_SINT64 = 12, CT_STRUCT = 13, CT_POINTER = 14
};

// One C scalar type: element size in bytes, alignment, type code.
struct CTypeDescriptor {
    uint64_t size;
    uint16_t alignment;
    uint16_t type;
};

// Static descriptors. ctype_char marks byte arrays that are text (recognised by address).
extern const CTypeDescriptor ctype_void, ctype_float, ctype_double, ctype_uint8, ctype_sint8,
    ctype_uint16, ctype_sint16, ctype_uint32, ctype_sint32, ctype_uint64, ctype_sint64,
    ctype_pointer, ctype_char;

// Writes the scalar at data into dst.
void ctype_to_value(VYX_State* L, TObject* dst, const void* data, const CTypeDescriptor* desc);
// count 1: a scalar; text (ctype_char): a narrow string of count bytes; else a table 0..count-1.
void carray_to_value(VYX_State* L, TObject* dst, const void* data, const CTypeDescriptor* desc,
                     int32_t count);
// Reads v as the scalar desc describes into out; always true.
bool value_to_ctype(void* out, const TObject* v, const CTypeDescriptor* desc);
// Fills count elements at out from a text (byte codes) or a table; false for any other value.
// Elements missing from the table are left unwritten.
bool value_to_carray(void* out, const TObject* v, const CTypeDescriptor* desc, int32_t count);

}  // namespace vyx

#endif
