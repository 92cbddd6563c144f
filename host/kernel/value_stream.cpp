/*
 * Turns a value into a self-contained byte string and back. The stream is a magic, a version byte
 * and one tagged value; tables, matrices and graphs nest further tagged values, which Writer and
 * Reader walk by recursion under the same depth limit. Both sides must agree on tags, field order
 * and number layout, so a change to one needs the same change in the other. The reader checks each
 * size against the bytes left before it uses them, and Building holds a half-built container so
 * that a failure at any point releases it.
 */
#include "kernel/value_stream.h"

#include <cstring>

#include "kernel/matrix_store.h"
#include "kernel/string_block.h"
#include "kernel/table_store.h"
#include "kernel/value_ops.h"
#include "vyx/hostctl.h"

namespace vyx::kernel {
namespace {

constexpr char kMagic[4] = {'V', 'Y', 'X', 'S'};
// The decoder accepts this number only, so streams with another layout need another number.
constexpr uint8_t kVersion = 1;
// Stands in the tag byte beside the type codes, so it must differ from each code the reader
// handles. The tag is needed because the length, where a boolean has its mark, isn't written for
// numbers.
constexpr uint8_t kTagBool = 3;
// Low enough that count + 1 still fits an int32 length, and that twice the count, 0xffffffe0,
// still fits 32 bits.
constexpr uint32_t kMaxCount = 0x7ffffff0u;

// ---- encoder ------------------------------------------------------------------------------

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
    // Numbers are written little-endian, each with one append.
    void u32(uint32_t v) { little_endian(v); }
    void u64(uint64_t v) { little_endian(v); }
    // Tests the size before writing, so a refused run leaves no bytes behind.
    bool counted(const void* p, size_t n) {
        if (n > kMaxCount) return false;
        u32(static_cast<uint32_t>(n));
        out_.append(static_cast<const char*>(p), n);
        return true;
    }
    bool value(const TObject* v, int depth);

private:
    template <class U>
    void little_endian(U v) {
        char bytes[sizeof(U)];
        // The lowest byte goes first whatever the byte order of the host: 0x01020304 becomes 04 03
        // 02 01.
        for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<char>(v >> (8 * i));
        out_.append(bytes, sizeof bytes);
    }
    bool table(const Hash* t, int depth);
    // Graph tables may be absent; a nil tag marks the gap so that the reader still finds two
    // entries.
    bool table_or_nil(const Hash* t, int depth) {
        if (!t) {
            byte(VT_NIL);
            return true;
        }
        byte(VT_TABLE);
        return table(t, depth);
    }
    std::string& out_;
};

// Writes the entry count, then the text keys in insertion order, then the integer keys in node
// order. Going through the order list keeps the insertion order, because the reader inserts the
// keys as they come.
bool Writer::table(const Hash* t, int depth) {
    u32(static_cast<uint32_t>(t->live_count));
    uint32_t written = 0;
    for (int32_t i = 0; i < t->order_count; ++i) {
        const HashNode* n = t->order[i];
        auto* b = static_cast<const StringBlock*>(vyx_payload_ptr(&n->key));
        byte(VT_STRBLOCK);
        counted(b->text, static_cast<size_t>(b->count));
        if (!value(&n->value, depth + 1)) return false;
        ++written;
    }
    for (int32_t p = 0; p < t->node_count; ++p) {
        const HashNode& n = t->nodes[p];
        // Nodes with text keys were already written from the order list.
        if (n.key.type != VT_INT) continue;
        byte(VT_INT);
        u32(static_cast<uint32_t>(vyx_payload_int(&n.key)));
        if (!value(&n.value, depth + 1)) return false;
        ++written;
    }
    // The count went out before the entries, so a table whose entries don't add up to it would
    // give an unreadable stream; the encoding fails instead.
    return written == static_cast<uint32_t>(t->live_count);
}

// Writes the tag and then the content, descending one level for each table entry or matrix cell. A
// false answer can leave part of the value in the output, so the whole stream must then be
// dropped.
bool Writer::value(const TObject* v, int depth) {
    if (depth > kStreamMaxDepth) return false;
    const int type = vyx_type(v);
    void* p = v ? vyx_payload_ptr(v) : nullptr;
    switch (type) {
    case VT_NIL: byte(VT_NIL); return true;
    case VT_INT:
        byte(VT_INT);
        u32(static_cast<uint32_t>(vyx_payload_int(v)));
        return true;
    case VT_REAL:
        // The tag is the only trace of the mark; the eight payload bytes are those of an ordinary
        // real.
        byte(v->length == VYX_BOOL_MARK ? kTagBool : static_cast<uint8_t>(VT_REAL));
        u64(vyx_payload_word(v));
        return true;
    case VT_INT64:
        byte(VT_INT64);
        u64(vyx_payload_word(v));
        return true;
    case VT_STRING:
    case VT_STRBLOCK:
    case VT_BINARY: {
        size_t n = 0;
        const char* bytes = narrow_bytes(v, &n);
        // The three narrow types share a layout but keep their own tags, so each comes back as the
        // type it was.
        byte(static_cast<uint8_t>(type));
        return counted(bytes, n);
    }
    case VT_WSTRING: {
        const char16_t* w = VYX_AsWString(v);
        size_t units = static_cast<size_t>(VYX_WStringLen(v));
        // The count is in units of two bytes, so halving the limit keeps the byte size under it
        // too.
        if (units > kMaxCount / 2) return false;
        byte(VT_WSTRING);
        u32(static_cast<uint32_t>(units));
        const size_t at = out_.size();
        // Grows once for all units and then fills in place, low byte first; "abc" takes six bytes
        // after its count.
        out_.resize(at + 2 * units);
        char* d = out_.data() + at;
        for (size_t i = 0; i < units; ++i) {
            d[2 * i] = static_cast<char>(w[i]);
            d[2 * i + 1] = static_cast<char>(w[i] >> 8);
        }
        return true;
    }
    case VT_TABLE:
        if (!p) {
            byte(VT_NIL);
            return true;
        }
        byte(VT_TABLE);
        return table(static_cast<const Hash*>(p), depth);
    case VT_MATRIX: {
        if (!p) {
            byte(VT_NIL);
            return true;
        }
        auto* m = static_cast<const MatrixData*>(p);
        byte(VT_MATRIX);
        u32(static_cast<uint32_t>(m->rows));
        u32(static_cast<uint32_t>(m->cols));
        // The cell array has one row more than `rows`: 2 rows by 3 columns make 9 cells. The
        // reader computes the same number.
        size_t cells = (static_cast<size_t>(m->rows) + 1) * static_cast<size_t>(m->cols);
        for (size_t i = 0; i < cells; ++i)
            if (!value(&m->cells[i], depth + 1)) return false;
        return true;
    }
    case VT_GRAPH: {
        if (!p) {
            byte(VT_NIL);
            return true;
        }
        auto* g = static_cast<const GraphData*>(p);
        byte(VT_GRAPH);
        u32(static_cast<uint32_t>(g->number));
        counted(g->name, strnlen(g->name, sizeof g->name));
        // The second table goes first, and the reader takes them in this order.
        return table_or_nil(g->second_table, depth + 1) && table_or_nil(g->first_table, depth + 1);
    }
    case VT_GRAPHGROUP: {
        if (!p) {
            byte(VT_NIL);
            return true;
        }
        auto* g = static_cast<const GraphGroupData*>(p);
        byte(VT_GRAPHGROUP);
        return table_or_nil(g->second_table, depth + 1) && table_or_nil(g->first_table, depth + 1);
    }
    default: return false;  // carries process pointers, or unknown
    }
}

// ---- decoder ------------------------------------------------------------------------------

// Owns a record while it is being built, and releases it unless the build finished.
struct Building {
    VYX_State* L;
    TObject v;
    explicit Building(VYX_State* state) : L(state) { vyx_init_nil(&v); }
    ~Building() { release_content(L, &v); }
    // Overwrites `out` without releasing it, so it must hold nothing yet. Turning v nil afterwards
    // keeps the destructor from freeing what was just handed over.
    void hand_to(TObject* out) {
        std::memcpy(out, &v, sizeof v);
        vyx_init_nil(&v);
    }
    // A copied record would own the same payload, and both destructors would release it.
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;
};

class Reader {
public:
    // Reads in place: the bytes must stay valid while the reader and the pointers it gives out are
    // in use.
    Reader(VYX_State* L, const uint8_t* p, size_t n) : L_(L), p_(p), left_(n) {}
    size_t left() const { return left_; }
    bool byte(uint8_t& b) {
        if (left_ < 1) return false;
        b = *p_++;
        --left_;
        return true;
    }
    // Takes nothing when fewer than four bytes are left. Building the number by shifts needs no
    // alignment and no particular byte order.
    bool u32(uint32_t& v) {
        if (left_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p_[i]) << (8 * i);
        p_ += 4;
        left_ -= 4;
        return true;
    }
    bool u64(uint64_t& v) {
        if (left_ < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p_[i]) << (8 * i);
        p_ += 8;
        left_ -= 8;
        return true;
    }
    // A counted run of `unit`-byte items, proven present before anything is allocated.
    bool counted(const uint8_t*& bytes, uint32_t& count, size_t unit) {
        // The order matters: the limit on count is tested before the multiplication, so with units
        // of one or two bytes the product can't overflow even a 32-bit size_t.
        if (!u32(count) || count > kMaxCount || static_cast<size_t>(count) * unit > left_) return false;
        // Points into the input; callers copy what they keep.
        bytes = p_;
        p_ += static_cast<size_t>(count) * unit;
        left_ -= static_cast<size_t>(count) * unit;
        return true;
    }
    bool value(TObject* out, int depth);

private:
    bool table(TObject* out, int depth);
    bool table_or_nil(Hash** out, int depth);
    VYX_State* L_;
    const uint8_t* p_;
    size_t left_;
};

// Builds the table inside a Building and hands it over after the last entry, so `out` stays
// untouched on failure.
bool Reader::table(TObject* out, int depth) {
    uint32_t count = 0;
    // Every entry takes at least six bytes (key tag, int32, value tag).
    if (!u32(count) || count > left_ / 6) return false;
    Building b(L_);
    Hash* t = table_create(state_or_current(L_), static_cast<int32_t>(count));
    if (!t) return false;
    // Done before the first entry, so that each early return below releases the table with all it
    // has gathered.
    write_record(&b.v, VT_TABLE, pointer_word(t), 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t key_tag = 0;
        if (!byte(key_tag)) return false;
        TObject* slot = nullptr;
        if (key_tag == VT_INT) {
            uint32_t k = 0;
            if (!u32(k)) return false;
            // Restores the sign: 0xFFFFFFFF becomes the key -1.
            auto key = static_cast<int32_t>(k);
            if (table_find_int(t, key)) return false;  // a repeated key is corruption
            slot = table_insert_int(t, key);
        } else if (key_tag == VT_STRBLOCK) {
            const uint8_t* text = nullptr;
            uint32_t n = 0;
            if (!counted(text, n, 1)) return false;
            auto* chars = reinterpret_cast<const char*>(text);
            if (table_find_text(t, chars, n)) return false;
            slot = table_insert_text(t, chars, n);
        } else {
            return false;
        }
        // The new slot is nil, so the value can be written over it without a release. Nested
        // tables are separate objects, so this table doesn't grow while the slot is in use.
        if (!slot || !value(slot, depth + 1)) return false;
    }
    b.hand_to(out);
    return true;
}

// Stays at null for both a nil tag and a failure; the return value tells them apart. Any tag other
// than nil or table is refused.
bool Reader::table_or_nil(Hash** out, int depth) {
    *out = nullptr;
    Building b(L_);
    uint8_t tag = 0;
    if (!byte(tag)) return false;
    if (tag == VT_NIL) return true;
    if (tag != VT_TABLE || !table(&b.v, depth)) return false;
    *out = static_cast<Hash*>(vyx_payload_ptr(&b.v));
    vyx_init_nil(&b.v);  // the caller takes the table over
    return true;
}

// `out` must own nothing, because the record is written over it without a release. It is written
// only on success, so on false it is as the caller left it.
bool Reader::value(TObject* out, int depth) {
    if (depth > kStreamMaxDepth) return false;
    uint8_t tag = 0;
    if (!byte(tag)) return false;
    switch (tag) {
    case VT_NIL: vyx_init_nil(out); return true;
    case VT_INT: {
        uint32_t i = 0;
        if (!u32(i)) return false;
        write_record(out, VT_INT, i, 0);
        return true;
    }
    case VT_REAL:
    case kTagBool:
    case VT_INT64: {
        uint64_t w = 0;
        if (!u64(w)) return false;
        // Puts the boolean mark back into the length; the other two types get 0.
        write_record(out, tag == VT_INT64 ? VT_INT64 : VT_REAL, w, tag == kTagBool ? VYX_BOOL_MARK : 0);
        return true;
    }
    case VT_STRING:
    case VT_BINARY: {
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        if (!counted(bytes, n, 1)) return false;
        char* copy = copy_bytes(bytes, n);
        if (!copy) return false;
        // A string's length counts the terminator and a binary's doesn't, as in the setters: three
        // bytes give 4 or 3.
        write_record(out, tag, pointer_word(copy), tag == VT_STRING ? static_cast<int32_t>(n) + 1 : static_cast<int32_t>(n));
        return true;
    }
    case VT_STRBLOCK: {
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        if (!counted(bytes, n, 1)) return false;
        StringBlock* block = string_block_new(reinterpret_cast<const char*>(bytes), n);
        if (!block) return false;
        write_record(out, VT_STRBLOCK, pointer_word(block), 0);
        return true;
    }
    case VT_WSTRING: {
        const uint8_t* bytes = nullptr;
        uint32_t units = 0;
        if (!counted(bytes, units, 2)) return false;
        auto* w = static_cast<char16_t*>(VYX_Malloc((static_cast<size_t>(units) + 1) * 2));
        if (!w) return false;
        // Units are put together from single bytes, since the input may start at an odd address:
        // 41 00 gives 0x0041.
        for (uint32_t i = 0; i < units; ++i)
            w[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        w[units] = u'\0';
        write_record(out, VT_WSTRING, pointer_word(w), static_cast<int32_t>(units) + 1);
        return true;
    }
    case VT_TABLE: return table(out, depth);
    case VT_MATRIX: {
        uint32_t rows = 0, cols = 0;
        // The limits keep rows + 1 and cols within int32, and the cell count below within 64 bits.
        if (!u32(rows) || !u32(cols) || rows > INT32_MAX - 1 || cols > INT32_MAX) return false;
        uint64_t cells = (static_cast<uint64_t>(rows) + 1) * cols;
        if (cells > left_) return false;  // every cell takes at least its tag byte
        Building b(L_);
        MatrixData* m = matrix_create(state_or_current(L_), static_cast<int32_t>(rows), static_cast<int32_t>(cols));
        if (!m) return false;
        write_record(&b.v, VT_MATRIX, pointer_word(m), 0);
        for (uint64_t i = 0; i < cells; ++i)
            if (!value(&m->cells[i], depth + 1)) return false;
        b.hand_to(out);
        return true;
    }
    case VT_GRAPH: {
        uint32_t number = 0;
        const uint8_t* name = nullptr;
        uint32_t n = 0;
        // A name must be shorter than its array, so that at least one zero byte remains as its
        // terminator.
        if (!u32(number) || !counted(name, n, 1) || n >= sizeof(GraphData::name)) return false;
        Building b(L_);
        auto* g = static_cast<GraphData*>(VYX_Malloc(sizeof(GraphData)));
        if (!g) return false;
        // The zeros end the name and make both table pointers null, which matters when b releases
        // the graph before its tables have been read.
        std::memset(g, 0, sizeof *g);
        g->number = static_cast<int32_t>(number);
        std::memcpy(g->name, name, n);
        write_record(&b.v, VT_GRAPH, pointer_word(g), 0);
        if (!table_or_nil(&g->second_table, depth + 1) || !table_or_nil(&g->first_table, depth + 1)) return false;
        b.hand_to(out);
        return true;
    }
    case VT_GRAPHGROUP: {
        Building b(L_);
        auto* g = static_cast<GraphGroupData*>(VYX_Malloc(sizeof(GraphGroupData)));
        if (!g) return false;
        // Both pointers must be null before b takes the group over, because a failure while
        // reading the first one releases the group as it stands.
        g->first_table = g->second_table = nullptr;
        write_record(&b.v, VT_GRAPHGROUP, pointer_word(g), 0);
        if (!table_or_nil(&g->second_table, depth + 1) || !table_or_nil(&g->first_table, depth + 1)) return false;
        b.hand_to(out);
        return true;
    }
    default: return false;  // includes every type that would carry a process pointer
    }
}

}  // namespace

// Replaces whatever `out` held. On false it may contain an incomplete stream, which must not be
// used.
bool encode_value(const TObject* v, std::string& out) {
    out.reserve(256);  // a typical call's parameters or result, without growing on the way
    out.assign(kMagic, sizeof kMagic);
    out.push_back(static_cast<char>(kVersion));
    Writer w(out);
    // The limit on single runs doesn't bound their sum, so the total size is tested at the end.
    return w.value(v, 0) && out.size() <= kMaxCount;
}

// `out` is made nil at once without a release, so it must be a fresh record; it stays nil on any
// failure.
bool decode_value(VYX_State* L, const void* bytes, size_t length, TObject* out) {
    vyx_init_nil(out);
    // The header takes five bytes. The shortest stream that decodes has six, the last being the
    // tag of a nil.
    if (!bytes || length < sizeof kMagic + 1) return false;
    auto* p = static_cast<const uint8_t*>(bytes);
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || p[sizeof kMagic] != kVersion) return false;
    Reader r(L, p + sizeof kMagic + 1, length - sizeof kMagic - 1);
    Building b(L);
    // Bytes left over after the value mean the stream isn't what the encoder wrote, so the
    // finished value is dropped and released by b.
    if (!r.value(&b.v, 0) || r.left() != 0) return false;
    b.hand_to(out);
    return true;
}

}  // namespace vyx::kernel
