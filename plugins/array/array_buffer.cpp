#include "array_buffer.h"

#include "util/codepage.h"

namespace ndarray {
namespace {

[[noreturn]] void throw_host_text(const char* utf8) {
    throw std::invalid_argument(vyx::utf8_string_to_mbcs(utf8));
}

}  // namespace

template <>
void throw_bad_element<bool>() {
    throw_host_text("初始化数组类型不对，必须是bool类型");
}
template <>
void throw_bad_element<std::int32_t>() {
    throw_host_text("初始化数据数组不对，必须是int类型");
}
template <>
void throw_bad_element<std::int64_t>() {
    throw_host_text("初始化数据数组不对，必须是int64类型");
}
template <>
void throw_bad_element<double>() {
    throw_host_text("初始化数据数组不对，必须是double类型");
}

void throw_too_deep() {
    throw std::invalid_argument("array data nested too deeply");
}

}  // namespace ndarray
