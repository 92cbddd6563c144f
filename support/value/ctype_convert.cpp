/*
 * Moves scalars and arrays between raw C memory and host values, choosing the C type at run time
 * from a descriptor's type code. The array functions handle text themselves and pass the other
 * elements one by one to the scalar functions, stepping by the descriptor's size. The buffers
 * carry no length of their own, so the caller must supply memory that covers count elements of
 * that size.
 */
#include "value/ctype_convert.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "value/typed_value.h"

namespace vyx {

const CTypeDescriptor ctype_void{1, 1, CT_VOID};
const CTypeDescriptor ctype_float{4, 4, CT_FLOAT};
const CTypeDescriptor ctype_double{8, 8, CT_DOUBLE};
const CTypeDescriptor ctype_uint8{1, 1, CT_UINT8};
const CTypeDescriptor ctype_sint8{1, 1, CT_SINT8};
const CTypeDescriptor ctype_uint16{2, 2, CT_UINT16};
const CTypeDescriptor ctype_sint16{2, 2, CT_SINT16};
const CTypeDescriptor ctype_uint32{4, 4, CT_UINT32};
const CTypeDescriptor ctype_sint32{4, 4, CT_SINT32};
const CTypeDescriptor ctype_uint64{8, 8, CT_UINT64};
const CTypeDescriptor ctype_sint64{8, 8, CT_SINT64};
const CTypeDescriptor ctype_pointer{8, 8, CT_POINTER};
// Shares size and type code with ctype_sint8, so only its address tells it apart; a copy of this
// descriptor would read as plain signed bytes.
const CTypeDescriptor ctype_char{1, 1, CT_SINT8};

namespace {

// Copying through memcpy lets data sit at an unaligned address, as fields inside a packed buffer
// may.
template <class T>
T load(const void* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

// T alone decides how many bytes are written, so callers cast to the exact width of the target
// first.
template <class T>
void store(void* out, T v) {
    std::memcpy(out, &v, sizeof v);
}

}  // namespace

void ctype_to_value(VYX_State* L, TObject* dst, const void* data, const CTypeDescriptor* desc) {
    switch (desc->type) {
        case CT_VOID:
            VYX_FreeObjectContent(L, dst);
            dst->type = VT_NIL;
            break;
        case CT_FLOAT:
            VYX_SetReal(L, dst, static_cast<double>(load<float>(data)));
            break;
        case CT_DOUBLE:
            VYX_SetReal(L, dst, load<double>(data));
            break;
        case CT_UINT8:
            VYX_SetInt(L, dst, load<uint8_t>(data));
            break;
        case CT_SINT8:
            VYX_SetInt(L, dst, load<int8_t>(data));
            break;
        case CT_UINT16:
            VYX_SetInt(L, dst, load<uint16_t>(data));
            break;
        case CT_SINT16:
            VYX_SetInt(L, dst, load<int16_t>(data));
            break;
        // Both signs share the signed load, so the unsigned value 4294967295 arrives as -1.
        case CT_UINT32:
        case CT_SINT32:
            VYX_SetInt(L, dst, load<int32_t>(data));
            break;
        case CT_UINT64:
        case CT_SINT64:
        case CT_POINTER:
            VYX_SetInt64(L, dst, load<int64_t>(data));
            break;
        default:  // int, long double and struct are not converted
            break;
    }
}

void carray_to_value(VYX_State* L, TObject* dst, const void* data, const CTypeDescriptor* desc,
                     int32_t count) {
    // Tested before the text case, so a single ctype_char becomes an integer, not a one-character
    // string.
    if (count == 1) {
        ctype_to_value(L, dst, data, desc);
        return;
    }
    if (desc == &ctype_char) {
        VYX_SetStringEx(L, dst, static_cast<const char*>(data), std::max<int32_t>(count, 0));
        return;
    }
    // A negative count is clamped to 0 and the loop below does not run, which leaves an empty
    // table.
    Hash* table = VYX_ForceTable(L, dst, std::max<int32_t>(count, 0));
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int32_t i = 0; i < count; ++i)
        ctype_to_value(L, VYX_HashSetInt(L, table, i), bytes + static_cast<uint64_t>(i) * desc->size,
                       desc);
}

bool value_to_ctype(void* out, const TObject* v, const CTypeDescriptor* desc) {
    switch (desc->type) {
        case CT_FLOAT:
            store(out, static_cast<float>(VYX_AsDouble(v)));
            break;
        case CT_DOUBLE:
            store(out, VYX_AsDouble(v));
            break;
        case CT_UINT8:
        case CT_SINT8:
            // Text gives the code of its first byte, so "A" stores 65; a number keeps its low 8
            // bits, so 300 stores 44.
            if (vyx_type(v) == VT_STRING)
                store(out, static_cast<uint8_t>(VYX_AsString(v)[0]));
            else
                store(out, static_cast<uint8_t>(VYX_AsInt(v)));
            break;
        case CT_UINT16:
        case CT_SINT16:
            // Keeps the low 16 bits: 70000 stores 4464. The same bits serve the signed and the
            // unsigned type.
            store(out, static_cast<uint16_t>(VYX_AsInt(v)));
            break;
        case CT_UINT32:
        case CT_SINT32:
            store(out, VYX_AsInt(v));
            break;
        case CT_UINT64:
        case CT_SINT64:
        case CT_POINTER:
            store(out, VYX_AsInt64(v));
            break;
        // Void, struct and the other codes without a case write nothing, yet the answer is still
        // true.
        default:
            break;
    }
    return true;
}

bool value_to_carray(void* out, const TObject* v, const CTypeDescriptor* desc, int32_t count) {
    // Tests the type code, not the address, so ctype_char, ctype_sint8 and ctype_uint8 all accept
    // text here.
    if ((desc->type == CT_UINT8 || desc->type == CT_SINT8) && VYX_StringCheckAll(v)) {
        // Wide text is converted to the multibyte code page first, as everywhere narrow text
        // is wanted; its unit count is not a byte count.
        const std::optional<std::string> text = value_to_optional_string(v);
        // Copies the shorter of the two lengths and adds no terminator: "abc" into 8 elements
        // writes 3 bytes and leaves 5 as they were, into 2 elements it writes "ab". A negative
        // count fails the n > 0 test.
        const int32_t n = std::min<int64_t>(count, text ? static_cast<int64_t>(text->size()) : 0);
        if (n > 0) std::memcpy(out, text->data(), static_cast<std::size_t>(n));
        return true;
    }
    if (vyx_type(v) != VT_TABLE) return false;
    Hash* table = static_cast<Hash*>(vyx_payload_ptr(v));
    auto* bytes = static_cast<unsigned char*>(out);
    for (int32_t i = 0; i < count; ++i) {
        const TObject* element = VYX_HashGetInt(table, i);
        if (!element || element == VYX_GetGlobalNilObj()) continue;  // missing: left unwritten
        value_to_ctype(bytes + static_cast<uint64_t>(i) * desc->size, element, desc);
    }
    return true;
}

}  // namespace vyx
