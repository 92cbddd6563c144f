// Element types of array values: tags, element types, object type names and type codes.
//
// Five element types are known; four of them (bool, int, int64, double) are object types of the
// host. The float type keeps its name and code, but no object type is ever registered for it, so
// no float array value can exist.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vyx::array {

// Empty tags that select a template instance.
struct XTBool {};
struct XTInt {};
struct XTInt64 {};
struct XTFloat {};
struct XTDouble {};

// Object type names. Each is one constant of the plug-in: the same pointer is registered with the
// host and later passed to VYX_NewAny.
inline constexpr char kBoolArrayTypeName[] = "$xboolarray";
inline constexpr char kIntArrayTypeName[] = "$xintarray";
inline constexpr char kInt64ArrayTypeName[] = "$xint64array";
inline constexpr char kFloatArrayTypeName[] = "$xfloatarray";
inline constexpr char kDoubleArrayTypeName[] = "$xdoublearray";

// Element type codes (see element_type_code).
enum ElementTypeCode : int {
    kCodeBool = 1,
    kCodeInt = 2,
    kCodeInt64 = 3,
    kCodeFloat = 4,
    kCodeDouble = 5,
};

template <class Tag>
struct ElementTraits;

template <>
struct ElementTraits<XTBool> {
    using value_type = bool;
    using buffer_type = bool;  // element type of XTArray::values
    static constexpr const char* type_name = kBoolArrayTypeName;
    static constexpr int code = kCodeBool;
    static constexpr bool registered = true;
};
template <>
struct ElementTraits<XTInt> {
    using value_type = std::int32_t;
    using buffer_type = std::int32_t;
    static constexpr const char* type_name = kIntArrayTypeName;
    static constexpr int code = kCodeInt;
    static constexpr bool registered = true;
};
template <>
struct ElementTraits<XTInt64> {
    using value_type = std::int64_t;
    using buffer_type = std::int64_t;
    static constexpr const char* type_name = kInt64ArrayTypeName;
    static constexpr int code = kCodeInt64;
    static constexpr bool registered = true;
};
template <>
struct ElementTraits<XTFloat> {
    using value_type = float;
    using buffer_type = double;  // float data is gathered in double precision
    static constexpr const char* type_name = kFloatArrayTypeName;
    static constexpr int code = kCodeFloat;
    static constexpr bool registered = false;
};
template <>
struct ElementTraits<XTDouble> {
    using value_type = double;
    using buffer_type = double;
    static constexpr const char* type_name = kDoubleArrayTypeName;
    static constexpr int code = kCodeDouble;
    static constexpr bool registered = true;
};

template <class Tag>
using element_t = typename ElementTraits<Tag>::value_type;

template <class Tag>
inline constexpr bool is_integer_tag_v =
    std::is_same_v<Tag, XTInt> || std::is_same_v<Tag, XTInt64>;

}  // namespace vyx::array
