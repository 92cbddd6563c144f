// Walks over one host table, chosen by a pair of key values, and multi-level selection into a
// new result table.
#ifndef VYX_SUPPORT_VALUE_TABLE_SELECTOR_H
#define VYX_SUPPORT_VALUE_TABLE_SELECTOR_H

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "vyx/host.h"

namespace vyx {

// Raised by select_into_table when a level that is not the last meets something that is not a
// table.
class invalid_array_object : public std::exception {
public:
    const char* what() const noexcept override { return "\"object is not array\""; }
};

// Either key may be null (not given).
struct SelectorKeys {
    const TObject* first = nullptr;
    const TObject* second = nullptr;
};

enum SelectorMode : int32_t {
    SEL_NONE = 0,
    SEL_ALL = 1,
    SEL_RANGE = 2,
    SEL_TEXT_KEY = 3,
    SEL_NUMBER_KEY = 4,
    SEL_KEY_TABLE = 5,
};

// One walk. The table must live while the selector walks it; the selector holds no reference.
struct TableSelector {
    int32_t mode = SEL_NONE;
    int32_t order_cursor = -1;
    int64_t cursor = -1;  // 64 bits so that a range ending at the largest int32 key ends
    int32_t first = -1;
    int32_t last = -1;
    const TObject* key = nullptr;
    HashNode* found = nullptr;
    Hash* table = nullptr;
    std::unique_ptr<TableSelector> sub;
    bool key_done = false;
    // Ranges wider than the table are walked over the table's own integer-keyed nodes.
    std::vector<HashNode*> range_nodes;
    bool range_by_nodes = false;
    int64_t range_end = -1;  // last key a range walk looks up
};

// A step of a walk: engaged with a node, engaged with null (a key that is absent), or empty
// (the walk is over).
using SelectorStep = std::optional<HashNode*>;

HashNode* table_get_by_key(Hash* table, const TObject* key);
HashNode* table_get_by_index(Hash* table, int32_t key);

TableSelector& selector_parse(TableSelector& s, Hash* table, const SelectorKeys* keys);
std::unique_ptr<TableSelector> selector_make(Hash* table, const SelectorKeys* keys);
SelectorStep selector_next(TableSelector& s);
bool selector_is_range(const TableSelector& s);
// Size hint only (a range 2..4 gives 2); never negative.
int32_t selector_count(const TableSelector& s);
void selector_destroy(TableSelector& s);

// Applies one key pair per level to nested tables and copies what they select into out.
// May throw invalid_array_object; what was filled before stays in out.
void select_into_table(VYX_State* L, Hash* table, TObject* out, const SelectorKeys* keys_first,
                       const SelectorKeys* keys_end);

}  // namespace vyx

#endif
