// Subscripts and members on tables and objects.
#pragma once

#include <string>

#include "script/runtime.hpp"
#include "script/small_vector.hpp"

namespace vyx::script {

// A plain index sits in lo. For a range, whoever fills in a bound must also set has_lo or has_hi,
// because select_range ignores a bound whose flag is false.
struct IndexValue {
    explicit IndexValue(VYX_State* L, bool r) : lo(L), hi(L), range(r) {}
    Val lo, hi;
    bool range;
    bool has_lo = false, has_hi = false;
};

class IndexValues {
public:
    // count is the most that add may be called for: up to two items lie inline, more in one block
    // that never grows, which keeps references from add valid.
    IndexValues(VYX_State* L, size_t count) : items(count), L_(L) {}
    IndexValue& add(bool range) { return items.emplace_back(L_, range); }
    SmallVector<IndexValue, 2> items;  // stable addresses

private:
    VYX_State* L_;
};

void subscript_get(StateImpl& S, TObject* base, IndexValues& idx, Val& out);
void subscript_set(StateImpl& S, TObject* container, IndexValues& idx, Val& v);
TObject* subscript_cell(StateImpl& S, TObject* container, IndexValues& idx);

void member_get(StateImpl& S, TObject* base, const std::string& name, TObject* args, int argc,
                bool is_call, Val& out);
void member_set(StateImpl& S, TObject* container, const std::string& name, Val& v);
TObject* member_cell(StateImpl& S, TObject* container, const std::string& name);

}  // namespace vyx::script
