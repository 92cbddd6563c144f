#include "element_type_names.h"

#include <unordered_map>

#include "element_types.h"

namespace vyx::array {
namespace {

// Filled during static initialisation, before the host can call PKG_Init; read-only afterwards.
const std::unordered_map<std::string, int> element_type_names = {
    {"bool", kCodeBool},   {"int", kCodeInt},       {"int64", kCodeInt64},
    {"float", kCodeFloat}, {"double", kCodeDouble},
};

}  // namespace

std::optional<int> element_type_code(const std::string& name) {
    auto it = element_type_names.find(name);
    if (it == element_type_names.end()) return std::nullopt;
    return it->second;
}

}  // namespace vyx::array
