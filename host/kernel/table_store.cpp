// Host tables.
//
// Layout rules plug-ins rely on:
// - every entry lives in `nodes`; deleted entries stay as tombstones (key type 10) until the
//   next insertion compacts them away;
// - string-keyed nodes are appended, so they sit in the node array in insertion order, and
//   `order` lists them in that same order;
// - integer-keyed nodes are kept in ascending key order: a key above the current highest is
//   appended and a key below the current lowest is prepended (both amortised O(1): the node
//   array keeps free room at both ends of its allocation); any other new key shifts the nodes
//   behind its place.
// Lookups go through a private open-addressing index (linear probing) of slot numbers counted
// from the start of the allocation, so prepending never renumbers the index.
//
// Small tables have no index: while at most kScanLimit entries would be in it, a lookup compares
// the keys one by one (string keys through `order`, integer keys through the node array), which
// is as fast for so few keys and saves the index's allocation in every small table (the rows of
// a result set are such tables). The index is built once an insertion takes the table past the
// limit; erasures never drop it, and compaction and copies build it again only when the table
// is still large.
//
// List-like tables skip the index for their integer keys: while the keys run without gaps and
// their nodes lie next to each other (`int_keys_indexed` 0), the node of key k is the one at
// first_int_pos + (k - lowest key). The first insertion or erasure that would break this puts
// the integer keys into the index for good.
//
// A table made with a small size hint (a row of a result, a result pair) is one allocation: the
// Hash record, then its node array, then its order list. Growing either past that room moves it
// into an allocation of its own; the record's block is freed with the record.
//
// Host-private fields: `reserved0` is the free room before `nodes`; `node_capacity` counts the
// slots from `nodes` to the end of the allocation; `int_keys_sorted` holds stale-bound flags;
// `first_int_pos` is where the lowest integer key sits; `reserved1[0]` tells whether the node
// array and the order list still lie in the record's block. The holders of a table are counted
// in `extra_refs` (vyx_hold_add / vyx_hold_drop; see table_detach).
#include "kernel/table_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/copy_counters.h"
#include "kernel/string_block.h"
#include "kernel/value_ops.h"

namespace vyx::kernel {
namespace {

constexpr uint32_t kEmpty = 0;
constexpr uint32_t kDeleted = UINT32_MAX;

// Most entries a table without an index holds (beyond integer keys found by position).
constexpr int32_t kScanLimit = 8;

// Largest size hint whose nodes and order list come in the record's own block.
constexpr int32_t kInlineLimit = 16;
// Flags in Hash::reserved1[0]: the node array / order list lies in the record's block.
constexpr uint8_t kNodesInline = 1;
constexpr uint8_t kOrderInline = 2;

uint8_t& inline_flags(Hash* t) { return t->reserved1[0]; }
bool nodes_inline(const Hash* t) { return (t->reserved1[0] & kNodesInline) != 0; }
bool order_inline(const Hash* t) { return (t->reserved1[0] & kOrderInline) != 0; }

// Flags kept in Hash::int_keys_sorted: the cached lowest/highest integer key is stale.
constexpr int32_t kMinStale = 1;
constexpr int32_t kMaxStale = 2;

struct Index {
    uint32_t capacity;  // a power of two
    uint32_t used;      // occupied and deleted slots
    uint32_t slots[];   // node position + 1, kEmpty or kDeleted
};

[[noreturn]] void out_of_memory() {
    std::fprintf(stderr, "vyx: out of memory while growing a table\n");
    std::abort();
}

void* must_realloc(void* p, size_t n) {
    void* q = std::realloc(p, n ? n : 1);
    if (!q) out_of_memory();
    return q;
}

uint64_t int_hash(int32_t key) {
    uint64_t x = static_cast<uint32_t>(key) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

Index* index_of(const Hash* t) { return static_cast<Index*>(t->index); }

// Start of the node allocation, and the slot number (allocation index + 1) of a node position.
HashNode* alloc_base(const Hash* t) { return t->nodes - t->reserved0; }
uint32_t slot_of(const Hash* t, int32_t pos) { return static_cast<uint32_t>(pos + t->reserved0) + 1; }
HashNode& node_of_slot(const Hash* t, uint32_t s) { return alloc_base(t)[s - 1]; }

int32_t node_int_key(const HashNode& n) { return vyx_payload_int(&n.key); }
const StringBlock* node_block(const HashNode& n) {
    return static_cast<const StringBlock*>(vyx_payload_ptr(&n.key));
}

uint64_t node_hash(const HashNode& n) {
    return n.key.type == VT_INT ? int_hash(node_int_key(n)) : node_block(n)->hash;
}

bool is_live(const HashNode& n) { return n.key.type == VT_INT || n.key.type == VT_STRBLOCK; }

// Integer keys found by position rather than through the index.
bool ints_by_position(const Hash* t) { return t->int_keys_indexed == 0; }

bool in_index(const Hash* t, const HashNode& n) {
    return n.key.type == VT_STRBLOCK || (n.key.type == VT_INT && !ints_by_position(t));
}

int32_t indexed_count(const Hash* t) {
    return t->live_count - (ints_by_position(t) ? t->int_key_count : 0);
}

void index_place(Index* ix, uint64_t hash, uint32_t slot) {
    uint32_t mask = ix->capacity - 1;
    uint32_t i = static_cast<uint32_t>(hash) & mask;
    while (ix->slots[i] != kEmpty && ix->slots[i] != kDeleted) i = (i + 1) & mask;
    if (ix->slots[i] == kEmpty) ++ix->used;
    ix->slots[i] = slot;
}

// Builds the index afresh, or drops it when the table is small enough to be scanned.
void index_rebuild(Hash* t, uint32_t min_entries) {
    uint32_t want = static_cast<uint32_t>(indexed_count(t)) + 1;
    if (want < min_entries) want = min_entries;
    if (want <= static_cast<uint32_t>(kScanLimit) + 1) {
        std::free(t->index);
        t->index = nullptr;
        return;
    }
    uint32_t capacity = 16;
    while (capacity < want * 2) capacity <<= 1;
    std::free(t->index);
    auto* ix = static_cast<Index*>(std::calloc(1, sizeof(Index) + capacity * sizeof(uint32_t)));
    if (!ix) out_of_memory();
    ix->capacity = capacity;
    t->index = ix;
    for (int32_t p = 0; p < t->node_count; ++p)
        if (in_index(t, t->nodes[p])) index_place(ix, node_hash(t->nodes[p]), slot_of(t, p));
}

// From now on integer keys are found through the index.
void index_ints(Hash* t) {
    if (!ints_by_position(t)) return;
    t->int_keys_indexed = 1;
    index_rebuild(t, 0);
}

// Makes room for one more indexed entry: the index is built when the table grows past the scan
// limit, and grown when it is half full.
void index_reserve_one(Hash* t) {
    Index* ix = index_of(t);
    if (ix ? (ix->used + 1) * 2 > ix->capacity : indexed_count(t) + 1 > kScanLimit)
        index_rebuild(t, static_cast<uint32_t>(indexed_count(t)) + 2);
}

// Records a new node in the index, when the table has one.
void index_add(Hash* t, uint64_t hash, int32_t pos) {
    if (Index* ix = index_of(t)) index_place(ix, hash, slot_of(t, pos));
}

// Where an entry lives: its node position and, in a table with an index, its index slot.
struct Place {
    int32_t pos = -1;
    uint32_t* slot = nullptr;
    explicit operator bool() const { return pos >= 0; }
};

// Finds the entry whose key matches, through the index or, in a small table, by comparing keys:
// string keys through the order list, integer keys through the node array (few besides them).
template <typename Match>
Place find_place(const Hash* t, uint64_t hash, bool text_key, Match match) {
    if (Index* ix = index_of(t)) {
        uint32_t mask = ix->capacity - 1;
        uint32_t i = static_cast<uint32_t>(hash) & mask;
        while (ix->slots[i] != kEmpty) {
            uint32_t s = ix->slots[i];
            if (s != kDeleted && match(node_of_slot(t, s)))
                return {static_cast<int32_t>(s - 1) - t->reserved0, &ix->slots[i]};
            i = (i + 1) & mask;
        }
        return {};
    }
    if (text_key) {
        for (int32_t i = 0; i < t->order_count; ++i)
            if (match(*t->order[i])) return {static_cast<int32_t>(t->order[i] - t->nodes), nullptr};
        return {};
    }
    for (int32_t p = 0; p < t->node_count; ++p)
        if (match(t->nodes[p])) return {p, nullptr};
    return {};
}

Place find_int_place(const Hash* t, int32_t key) {
    return find_place(t, int_hash(key), false, [key](const HashNode& n) {
        return n.key.type == VT_INT && node_int_key(n) == key;
    });
}

Place find_text_place(const Hash* t, const char* text, size_t length, uint64_t hash) {
    return find_place(t, hash, true, [&](const HashNode& n) {
        if (n.key.type != VT_STRBLOCK) return false;
        const StringBlock* b = node_block(n);
        return b->hash == hash && static_cast<size_t>(b->count) == length &&
               std::memcmp(b->text, text, length) == 0;
    });
}

// Gives the order list room for `capacity` entries (out of the record's block when it is there).
void order_grow(Hash* t, int32_t capacity) {
    if (order_inline(t)) {
        auto* list = static_cast<HashNode**>(std::malloc(sizeof(HashNode*) * static_cast<size_t>(capacity)));
        if (!list) out_of_memory();
        if (t->order_count) std::memcpy(list, t->order, sizeof(HashNode*) * static_cast<size_t>(t->order_count));
        t->order = list;
        inline_flags(t) &= static_cast<uint8_t>(~kOrderInline);
    } else {
        t->order = static_cast<HashNode**>(must_realloc(t->order, sizeof(HashNode*) * static_cast<size_t>(capacity)));
    }
    t->order_capacity = capacity;
}

// The order list names the string-keyed nodes in node order; rebuild it after nodes moved.
void order_rebuild(Hash* t) {
    int32_t n = 0;
    for (int32_t p = 0; p < t->node_count; ++p)
        if (t->nodes[p].key.type == VT_STRBLOCK) {
            if (n == t->order_capacity) {
                t->order_count = n;
                order_grow(t, t->order_capacity ? t->order_capacity * 2 : 8);
            }
            t->order[n++] = &t->nodes[p];
        }
    t->order_count = n;
}

void order_append(Hash* t, HashNode* node) {
    if (t->order_count == t->order_capacity)
        // a table made with a size hint (its first node allocation) lists that many keys first
        order_grow(t, t->order_capacity ? t->order_capacity * 2
                                        : (t->node_capacity > 0 && t->node_capacity < 8 ? t->node_capacity : 8));
    t->order[t->order_count++] = node;
}

void order_remove(Hash* t, HashNode* node) {
    // The list is in node order, so it is sorted by address.
    int32_t lo = 0, hi = t->order_count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (t->order[mid] < node) lo = mid + 1;
        else hi = mid;
    }
    if (lo < t->order_count && t->order[lo] == node) {
        std::memmove(&t->order[lo], &t->order[lo + 1],
                     sizeof(HashNode*) * static_cast<size_t>(t->order_count - lo - 1));
        --t->order_count;
    }
}

// Drops tombstones, keeping the order of the rest.
void compact(Hash* t) {
    int32_t w = 0;
    for (int32_t r = 0; r < t->node_count; ++r)
        if (is_live(t->nodes[r])) {
            if (w != r) t->nodes[w] = t->nodes[r];
            ++w;
        }
    t->node_count = w;
    for (int32_t p = 0; p < t->node_count; ++p)
        if (t->nodes[p].key.type == VT_INT) {
            t->first_int_pos = p;
            break;
        }
    index_rebuild(t, 0);
    order_rebuild(t);
}

// Drops tombstones first when they are many.
void maybe_compact(Hash* t) {
    int32_t dead = t->node_count - t->live_count;
    if (dead > 16 && dead > t->live_count) compact(t);
}

// Reallocates the node array with `front` free slots before the nodes and `capacity` slots
// from the first node on; nodes, index and order list follow.
void reshape(Hash* t, int32_t front, int32_t capacity) {
    if (static_cast<int64_t>(front) + capacity > INT32_MAX / 2) out_of_memory();
    HashNode* old_base = t->nodes ? alloc_base(t) : nullptr;
    int32_t old_front = t->reserved0;
    HashNode* base = old_base;
    if (front == old_front && !nodes_inline(t)) {
        base = static_cast<HashNode*>(
            must_realloc(old_base, sizeof(HashNode) * static_cast<size_t>(front + capacity)));
    } else {
        base = static_cast<HashNode*>(std::malloc(sizeof(HashNode) * static_cast<size_t>(front + capacity)));
        if (!base) out_of_memory();
        if (t->node_count) std::memcpy(base + front, t->nodes, sizeof(HashNode) * static_cast<size_t>(t->node_count));
        if (nodes_inline(t)) inline_flags(t) &= static_cast<uint8_t>(~kNodesInline);  // the room stays unused
        else std::free(old_base);
    }
    HashNode* old_nodes = t->nodes;
    t->nodes = base + front;
    t->reserved0 = front;
    t->node_capacity = capacity;
    // slot numbers count from the allocation's start: a new front renumbers them (room for the
    // node about to be added, so a table at the limit keeps its index)
    if (front != old_front && t->index) index_rebuild(t, static_cast<uint32_t>(indexed_count(t)) + 2);
    if (t->nodes != old_nodes) order_rebuild(t);
}

// Room for one more node at the end.
void reserve_back(Hash* t) {
    if (t->node_count < t->node_capacity) return;
    reshape(t, t->reserved0, t->node_capacity ? t->node_capacity * 2 : 8);
}

// Room for one more node before the first.
void reserve_front(Hash* t) {
    if (t->reserved0 > 0) return;
    int32_t front = t->node_count > 8 ? t->node_count : 8;
    reshape(t, front, t->node_capacity > t->node_count ? t->node_capacity : t->node_count + 1);
}

void refresh_bounds(Hash* t) {
    if (t->int_key_count == 0) {
        t->int_keys_sorted = 0;
        return;
    }
    if (t->int_keys_sorted & kMinStale)
        for (int32_t p = 0; p < t->node_count; ++p)
            if (t->nodes[p].key.type == VT_INT) {
                t->min_int_key = node_int_key(t->nodes[p]);
                t->first_int_pos = p;
                break;
            }
    if (t->int_keys_sorted & kMaxStale)
        for (int32_t p = t->node_count - 1; p >= 0; --p)
            if (t->nodes[p].key.type == VT_INT) {
                t->max_int_key = node_int_key(t->nodes[p]);
                break;
            }
    t->int_keys_sorted = 0;
}

void init_node(HashNode& node) {
    std::memset(&node, 0, sizeof node);
    vyx_init_nil(&node.value);
}

}  // namespace

namespace {

constexpr size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// A table of `hint` entries in one block: record, nodes, order list.
Hash* create_inline(int32_t hint) {
    const size_t nodes_at = align8(sizeof(Hash));
    const size_t order_at = align8(nodes_at + sizeof(HashNode) * static_cast<size_t>(hint));
    auto* block = static_cast<char*>(std::malloc(order_at + sizeof(HashNode*) * static_cast<size_t>(hint)));
    if (!block) return nullptr;
    auto* t = reinterpret_cast<Hash*>(block);
    std::memset(t, 0, sizeof(Hash));
    t->nodes = reinterpret_cast<HashNode*>(block + nodes_at);
    t->node_capacity = hint;
    t->order = reinterpret_cast<HashNode**>(block + order_at);
    t->order_capacity = hint;
    inline_flags(t) = kNodesInline | kOrderInline;
    return t;
}

}  // namespace

Hash* table_create(VYX_State* owner, int32_t hint) {
    Hash* t = hint > 0 && hint <= kInlineLimit ? create_inline(hint)
                                               : static_cast<Hash*>(std::calloc(1, sizeof(Hash)));
    if (!t) return nullptr;
    t->owner = owner;
    t->min_int_key = -1;
    t->max_int_key = -1;
    if (hint > kInlineLimit) {
        // A hint only sizes the first allocation; growth covers the rest.
        int32_t capacity = hint < (1 << 20) ? hint : (1 << 20);
        t->nodes = static_cast<HashNode*>(std::malloc(sizeof(HashNode) * static_cast<size_t>(capacity)));
        if (t->nodes) t->node_capacity = capacity;  // no room in front yet
    }
    return t;
}

namespace {

// Drops one hold on t; true when it was the last, so that t is to be destroyed.
bool drop_reference(Hash* t) { return vyx_hold_drop(&t->extra_refs) != 0; }

}  // namespace

// Tables nested inside the one destroyed are destroyed from a list rather than by recursion, so
// that any depth of nesting is freed without exhausting the stack.
void table_destroy(VYX_State* L, Hash* t) {
    if (!t) return;
    std::vector<Hash*> pending;
    for (Hash* h = t; h;) {
        // Detach everything first: destroy callbacks run by the values must find a consistent,
        // empty table should they reach it.
        HashNode* nodes = h->nodes;
        HashNode* base = nodes && !nodes_inline(h) ? alloc_base(h) : nullptr;
        int32_t count = h->node_count;
        if (!order_inline(h)) std::free(h->order);
        std::free(h->index);
        // A record whose block holds the nodes goes after them; until then it is an empty table.
        Hash* record_after = nodes_inline(h) ? h : nullptr;
        if (record_after) {
            h->nodes = nullptr;
            h->order = nullptr;
            h->index = nullptr;
            h->node_count = h->live_count = h->order_count = h->int_key_count = 0;
            h->node_capacity = h->order_capacity = 0;
            h->list_truth = 0;
            inline_flags(h) = 0;
        } else {
            std::free(h);
        }
        for (int32_t p = 0; p < count; ++p) {
            HashNode& n = nodes[p];
            if (n.key.type == VT_STRBLOCK) string_block_free(static_cast<StringBlock*>(vyx_payload_ptr(&n.key)));
            if (!is_live(n)) continue;
            if (n.value.type == VT_TABLE && n.value.ownership == VYX_OWNED) {
                auto* inner = static_cast<Hash*>(vyx_payload_ptr(&n.value));
                if (inner && drop_reference(inner)) pending.push_back(inner);
                continue;
            }
            release_content(L, &n.value);
        }
        std::free(base);
        std::free(record_after);
        if (pending.empty()) break;
        h = pending.back();
        pending.pop_back();
    }
}

void table_release(VYX_State* L, Hash* t) {
    if (t && drop_reference(t)) table_destroy(L, t);
}

void table_share(Hash* t) { vyx_hold_add(&t->extra_refs); }

bool table_is_shared(const Hash* t) { return vyx_hold_shared(&t->extra_refs) != 0; }

namespace {

// A nested table still to be copied, and the record of the copy that is to hold it.
struct PendingCopy {
    const Hash* from;
    TObject* to;
};

// A copy of the live entries of t, tombstones dropped, owned by `owner`. For a copy made before a
// write (`deferred` null) nested tables are shared; for a deep copy they are left nil here and
// listed in `deferred`, for the caller to copy without recursion.
Hash* clone_entries(VYX_State* owner, const Hash* t, std::vector<PendingCopy>* deferred) {
    const int32_t live = t->live_count;
    Hash* copy = table_create(owner, live <= kInlineLimit ? live : 0);
    if (!copy) return nullptr;
    if (live == 0) return copy;
    if (live > kInlineLimit) {
        copy->nodes = static_cast<HashNode*>(std::malloc(sizeof(HashNode) * static_cast<size_t>(live)));
        if (!copy->nodes) {
            std::free(copy);
            return nullptr;
        }
        copy->node_capacity = live;
    }
    int32_t n = 0;
    for (int32_t p = 0; p < t->node_count && n < live; ++p) {
        const HashNode& from = t->nodes[p];
        if (!is_live(from)) continue;
        HashNode& to = copy->nodes[n];
        init_node(to);
        if (from.key.type == VT_INT) {
            to.key = from.key;
        } else {
            // the copy's key holds the same block (a key's text never changes)
            StringBlock* block = string_block_share(const_cast<StringBlock*>(node_block(from)));
            write_record(&to.key, VT_STRBLOCK, pointer_word(block), 0, VYX_BORROWED);
        }
        ++n;
        copy->node_count = n;
        copy->live_count = n;
        if (to.key.type == VT_INT) {
            // Integer keys come in ascending order: the first is the lowest, the last the highest.
            if (copy->int_key_count++ == 0) {
                copy->min_int_key = node_int_key(to);
                copy->first_int_pos = n - 1;
            }
            copy->max_int_key = node_int_key(to);
        }
        if (!deferred) share_into_fresh(owner, &to.value, &from.value);
        else if (from.value.type == VT_TABLE && vyx_payload_ptr(&from.value))
            deferred->push_back({static_cast<const Hash*>(vyx_payload_ptr(&from.value)), &to.value});
        else copy_into_fresh(owner, &to.value, &from.value, true);
    }
    count_table_copy(n);
    copy->list_truth = static_cast<uint64_t>(copy->int_key_count);
    copy->int_keys_indexed = ints_by_position(t) ? 0 : 1;
    index_rebuild(copy, 0);
    order_rebuild(copy);
    return copy;
}

}  // namespace

// The node arrays of the copies never grow while they are filled, so the records listed in
// `pending` stay where they are.
Hash* table_clone(VYX_State* owner, const Hash* t) {
    std::vector<PendingCopy> pending;
    Hash* root = clone_entries(owner, t, &pending);
    if (!root) return nullptr;
    while (!pending.empty()) {
        const PendingCopy next = pending.back();
        pending.pop_back();
        if (Hash* copy = clone_entries(owner, next.from, &pending))
            write_record(next.to, VT_TABLE, pointer_word(copy), 0);
    }
    return root;
}

Hash* table_detach(VYX_State* L, TObject* v) {
    auto* t = static_cast<Hash*>(vyx_payload_ptr(v));
    if (!t || !table_is_shared(t)) return t;
    Hash* copy = clone_entries(state_or_current(L), t, nullptr);
    if (!copy) out_of_memory();
    if (v->ownership == VYX_OWNED) table_release(L, t);
    write_record(v, VT_TABLE, pointer_word(copy), 0);
    return copy;
}

TObject* table_find_int(const Hash* t, int32_t key) {
    // Stale bounds (after the lowest or highest key was erased) still enclose every key.
    if (!t || t->int_key_count == 0 || key < t->min_int_key || key > t->max_int_key) return nullptr;
    if (ints_by_position(t))
        return &t->nodes[t->first_int_pos + (static_cast<int64_t>(key) - t->min_int_key)].value;
    const Place at = find_int_place(t, key);
    return at ? &t->nodes[at.pos].value : nullptr;
}

TObject* table_find_text(const Hash* t, const char* text, size_t length) {
    if (!t || t->order_count == 0) return nullptr;
    const Place at = find_text_place(t, text, length, text_hash(text, length));
    return at ? &t->nodes[at.pos].value : nullptr;
}

TObject* table_insert_int(Hash* t, int32_t key) {
    if (!t) return nullptr;
    if (TObject* found = table_find_int(t, key)) return found;
    maybe_compact(t);
    refresh_bounds(t);
    if (ints_by_position(t)) {
        // The keys keep running without gaps only when the new one extends the run at either end
        // with its node right next to theirs.
        const bool extends =
            t->int_key_count == 0 ||
            (key == static_cast<int64_t>(t->max_int_key) + 1 &&
             t->first_int_pos + t->int_key_count == t->node_count) ||
            (key == static_cast<int64_t>(t->min_int_key) - 1 && t->first_int_pos == 0);
        if (!extends) index_ints(t);
    }
    if (!ints_by_position(t)) index_reserve_one(t);
    int32_t pos;
    if (t->int_key_count == 0 || key > t->max_int_key) {
        reserve_back(t);
        pos = t->node_count;
    } else if (key < t->min_int_key) {
        // Below every integer key: the new node goes first, into the room before the nodes.
        reserve_front(t);
        --t->nodes;
        --t->reserved0;
        ++t->node_capacity;
        pos = 0;
    } else {
        // Between existing keys: the new node goes before the first larger one.
        reserve_back(t);
        for (pos = 0; pos < t->node_count; ++pos)
            if (t->nodes[pos].key.type == VT_INT && node_int_key(t->nodes[pos]) > key) break;
        std::memmove(&t->nodes[pos + 1], &t->nodes[pos],
                     sizeof(HashNode) * static_cast<size_t>(t->node_count - pos));
        uint32_t moved_from = slot_of(t, pos);
        if (Index* ix = index_of(t))
            for (uint32_t i = 0; i < ix->capacity; ++i)
                if (ix->slots[i] != kEmpty && ix->slots[i] != kDeleted && ix->slots[i] >= moved_from) ++ix->slots[i];
    }
    if (t->int_key_count == 0 || key < t->min_int_key) t->first_int_pos = pos;
    HashNode& node = t->nodes[pos];
    init_node(node);
    write_record(&node.key, VT_INT, static_cast<uint32_t>(key), 0);
    ++t->node_count;
    ++t->live_count;
    if (t->int_key_count == 0 || key < t->min_int_key) t->min_int_key = key;
    if (t->int_key_count == 0 || key > t->max_int_key) t->max_int_key = key;
    ++t->int_key_count;
    t->list_truth = static_cast<uint64_t>(t->int_key_count);
    if (!ints_by_position(t)) index_add(t, int_hash(key), pos);
    if (pos != 0 && pos != t->node_count - 1) order_rebuild(t);
    return &node.value;
}

namespace {

// Find or create the entry of a text key; a created entry takes `shared` (one more holder) when
// given, else a new block of the text.
TObject* insert_text_key(Hash* t, const char* text, size_t length, uint64_t hash, StringBlock* shared) {
    if (t->order_count > 0)
        if (const Place at = find_text_place(t, text, length, hash)) return &t->nodes[at.pos].value;
    StringBlock* block = shared ? string_block_share(shared) : string_block_new(text, length);
    if (!block) out_of_memory();
    maybe_compact(t);
    index_reserve_one(t);
    reserve_back(t);
    int32_t pos = t->node_count;
    HashNode& node = t->nodes[pos];
    init_node(node);
    // The table holds the block; the key record itself is marked borrowed so that a byte copy
    // of it never frees the block.
    write_record(&node.key, VT_STRBLOCK, pointer_word(block), 0, VYX_BORROWED);
    ++t->node_count;
    ++t->live_count;
    order_append(t, &node);
    index_add(t, hash, pos);
    return &node.value;
}

}  // namespace

TObject* table_insert_text(Hash* t, const char* text, size_t length) {
    if (!t) return nullptr;
    if (!text) {
        text = "";
        length = 0;
    }
    return insert_text_key(t, text, length, text_hash(text, length), nullptr);
}

TObject* table_insert_block(Hash* t, StringBlock* block) {
    if (!t || !block) return nullptr;
    return insert_text_key(t, block->text, static_cast<size_t>(block->count), block->hash, block);
}

namespace {

void erase_at(VYX_State* L, Hash* t, const Place& at) {
    HashNode& node = t->nodes[at.pos];
    if (at.slot) *at.slot = kDeleted;
    TObject value = node.value;
    if (node.key.type == VT_STRBLOCK) {
        order_remove(t, &node);
        string_block_free(static_cast<StringBlock*>(vyx_payload_ptr(&node.key)));
    } else {
        int32_t key = node_int_key(node);
        --t->int_key_count;
        t->list_truth = static_cast<uint64_t>(t->int_key_count);
        if (key == t->min_int_key) t->int_keys_sorted |= kMinStale;
        if (key == t->max_int_key) t->int_keys_sorted |= kMaxStale;
        if (t->int_key_count == 0) {
            t->min_int_key = t->max_int_key = -1;
            t->int_keys_sorted = 0;
        }
    }
    init_node(node);
    node.key.type = VT_NIL;
    --t->live_count;
    // Released last: a destroy callback may reach this table again.
    release_content(L, &value);
}

}  // namespace

bool table_erase_int(VYX_State* L, Hash* t, int32_t key) {
    if (!t || t->int_key_count == 0 || !table_find_int(t, key)) return false;
    index_ints(t);  // a gap is about to open
    const Place at = find_int_place(t, key);
    if (!at) return false;
    erase_at(L, t, at);
    return true;
}

bool table_erase_text(VYX_State* L, Hash* t, const char* text, size_t length) {
    if (!t || t->order_count == 0) return false;
    const Place at = find_text_place(t, text, length, text_hash(text, length));
    if (!at) return false;
    erase_at(L, t, at);
    return true;
}

int32_t table_int_bounds(Hash* t, int32_t* low, int32_t* high) {
    int32_t lo = -1, hi = -1, n = 0;
    if (t && t->int_key_count > 0) {
        refresh_bounds(t);
        lo = t->min_int_key;
        hi = t->max_int_key;
        n = t->int_key_count;
    }
    if (low) *low = lo;
    if (high) *high = hi;
    return n;
}

}  // namespace vyx::kernel
