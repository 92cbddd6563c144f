/* Records shared between the VYX host and its plug-ins.
 *
 * Plug-ins read and write several of these records directly, so their layouts are fixed: every
 * offset a plug-in relies on is pinned by a static_assert at the bottom of this file.
 * Fields marked "host-private" may change without notice; plug-ins never touch them. */
#ifndef VYX_ABI_H
#define VYX_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- value type codes ------------------------------------------------------------------- */
enum VyxValueType {
    VT_INT = 0,          /* int32 */
    VT_REAL = 1,         /* double; length word 160 marks a boolean */
    VT_STRING = 2,       /* narrow text (GB18030), length word = bytes + 1 */
    VT_TABLE = 5,        /* Hash* */
    VT_STRBLOCK = 6,     /* StringBlock*: the key form of string keys */
    VT_FUNCTION = 7,
    VT_GRAPH = 8,        /* GraphData* */
    VT_GRAPHGROUP = 9,   /* GraphGroupData* */
    VT_NIL = 10,
    VT_BINARY = 11,      /* length word = exact byte count; a hidden NUL follows the bytes */
    VT_EXPR = 13,        /* ExprRef*: an unevaluated argument expression */
    VT_OBJECT = 16,      /* AnyBox* */
    VT_MATRIX = 17,      /* MatrixData* */
    VT_INT64 = 20,
    VT_FIELDREF = 22,    /* class field reference; target pointer in bytes 9..16 */
    VT_SELF = 23,
    VT_WSTRING = 24,     /* UTF-16, length word = units + 1 */
    VT_TWOWORD = 25,
    VT_CLOSURE = 81,
    VT_FUNCPTR = 82
};

/* Length word of a real that carries a boolean. */
#define VYX_BOOL_MARK 160

/* Ownership byte values. */
enum VyxOwnership {
    VYX_BORROWED = 0, /* refers to a buffer owned elsewhere */
    VYX_OWNED = 1,    /* owns its buffer or reference and releases it */
    VYX_RAWCOPY = 2   /* copied byte for byte, never released */
};

/* ---- operator codes passed to AnyOperatorFn --------------------------------------------- */
enum VyxOperatorCode {
    OP_LE = 81,
    OP_GE = 82,
    OP_NE = 83,
    OP_LT = 84,
    OP_GT = 85,
    OP_EQ = 86,
    OP_ADD = 95,
    OP_SUB = 96,
    OP_MUL = 97,
    OP_DIV = 98,
    OP_MOD = 99,
    OP_INDEX = 101,
    OP_SUBSCRIPT_GET = 36865,
    OP_SUBSCRIPT_SET = 36866
};

#pragma pack(push, 1)

/* The host value record: 18 bytes, packed. The payload starts at byte 1, so it is unaligned:
 * read and write it through the accessors of vyx/value.h (memcpy), never through a pointer to
 * the member. */
typedef struct TObject {
    int8_t type;          /* 0  */
    uint8_t payload[8];   /* 1  int32 in the low 4 bytes, double, int64 or pointer */
    int32_t length;       /* 9  see VyxValueType; bytes 9..16 form the second payload word */
    uint8_t extra[4];     /* 13 upper half of the second payload word */
    uint8_t ownership;    /* 17 VyxOwnership */
} TObject;

/* One entry of a table's node array: key record, value record, then a host-private link. */
typedef struct HashNode {
    TObject key;          /* 0: type 6 string key, 0 integer key, 10 empty slot or tombstone */
    TObject value;        /* 18 */
    uint64_t link;        /* 36 host-private */
} HashNode;

#pragma pack(pop)

typedef struct VYX_State VYX_State;

/* Host table (type 5 payload). String-keyed entries are listed in insertion order in `order`;
 * every entry, of either key kind, lives in `nodes`. Integer-keyed entries appear in the node
 * array in ascending key order.
 *
 * Several holders may hold one table: a read of a table shares it rather than copying it, a
 * shallow VYX_DupObject and a reference guard hold it too. `extra_refs` counts every holder
 * beyond the first, whatever kind it is: what takes a hold adds one, what lets go takes one off,
 * and the holder that finds it at 0 is the last and frees the table. Holders may live on several
 * threads, so the count is changed only with atomic operations. While it is above 0 the table is
 * shared: the host gives a value a table of its own before it writes through that value.
 * Plug-ins write only into tables they made, or into the table of a record after VYX_ForceTable
 * on that record (which makes it the record's own); a table reached through an argument is for
 * reading. */
typedef struct Hash {
    HashNode** order;        /* 0   string-keyed nodes in insertion order */
    int32_t order_count;     /* 8   0 when there is none */
    int32_t order_capacity;  /* 12  host-private */
    HashNode* nodes;         /* 16  node array */
    int32_t node_count;      /* 24  nodes in use, tombstones included */
    int32_t node_capacity;   /* 28  host-private */
    void* index;             /* 32  host-private lookup index */
    int32_t live_count;      /* 40  host-private: entries that are not tombstones */
    int32_t int_key_count;   /* 44  host-private */
    int32_t min_int_key;     /* 48  host-private */
    int32_t max_int_key;     /* 52  host-private */
    int32_t int_keys_sorted; /* 56  host-private */
    int32_t extra_refs;      /* 60  holders beyond the first (atomic; see above) */
    int32_t lock_count;      /* 64  while above 0 scripts may not write into the table */
    int32_t reserved0;       /* 68 */
    uint64_t list_truth;     /* 72  non-zero when the table holds integer-keyed entries */
    int32_t reserved2;       /* 80 */
    int32_t first_int_pos;   /* 84  host-private: node position of the lowest integer key */
    int32_t int_keys_indexed;/* 88  host-private: 0 while integer keys are found by position */
    uint8_t reserved1[12];   /* 92 */
    VYX_State* owner;        /* 104 the state that owns the table */
} Hash;

/* String block (type 6 payload): the key form of a string key. */
typedef struct StringBlock {
    uint64_t hash;           /* 0  host-private */
    int32_t refs;            /* 8  host-private */
    int32_t reserved0;       /* 12 */
    int32_t count;           /* 16 characters, without the terminator */
    uint8_t reserved1[16];   /* 20 */
    char text[];             /* 36 NUL-terminated */
} StringBlock;

/* Matrix (type 17 payload): `cols` header cells, then rows x cols data cells row by row. */
typedef struct MatrixData {
    int32_t rows;            /* 0  */
    int32_t cols;            /* 4  */
    TObject* cells;          /* 8  (rows + 1) * cols records */
    uint8_t reserved0[16];   /* 16 */
    int32_t extra_refs;      /* 32 holders beyond the first (atomic, as a table's) */
    int32_t lock_count;      /* 36 */
    VYX_State* owner;        /* 40 */
} MatrixData;

/* Graph (type 8) and graph group (type 9) payloads; the value printer shows them. */
typedef struct GraphData {
    int32_t number;          /* 0  */
    char name[36];           /* 4  NUL-terminated */
    struct Hash* first_table;  /* 40 */
    struct Hash* second_table; /* 48 */
} GraphData;

typedef struct GraphGroupData {
    struct Hash* first_table;  /* 0 */
    struct Hash* second_table; /* 8 */
} GraphGroupData;

/* ---- callbacks -------------------------------------------------------------------------- */
typedef int (*ScriptFunction)(VYX_State* L, TObject* args, int argc, TObject* result);

typedef struct FunctionEntry {
    const char* name;
    ScriptFunction fn;
} FunctionEntry;

typedef void (*RegisterFunctionsFn)(void* ctx, int count, const FunctionEntry* table);
typedef int (*PkgInitFn)(void* ctx, RegisterFunctionsFn reg, void* user);

typedef void* (*AnyCreateFn)(VYX_State* L, TObject* args, int argc);
typedef void (*AnyDestroyFn)(VYX_State* L, void* object);
/* A member read passes the call's arguments as an array of pointers; a write (`o.m := v`)
 * passes the new value in `result` with is_set = 1. */
typedef int (*AnyMemberFn)(VYX_State* L, TObject* self, const char* name, TObject** args,
                           int argc, TObject* result, int is_set);
/* For OP_SUBSCRIPT_GET and OP_SUBSCRIPT_SET `right` points to an IndexList. */
typedef int (*AnyOperatorFn)(VYX_State* L, int op, TObject* left, TObject* right,
                             TObject* result);

typedef int (*CallByNameFn)(const char* fname, VYX_State* L, TObject* args, int argc,
                            TObject* result);
typedef TObject* (*SlotAccessorFn)(VYX_State* L, int32_t index);
typedef intptr_t (*HostRequestFn)(VYX_State* L, int code, intptr_t arg, intptr_t reserved);

/* Host request code that answers the user name as a const char*. */
#define VYX_REQUEST_USER_NAME 25

/* ---- objects ---------------------------------------------------------------------------- */
typedef struct AnyManager {
    const char* type_name;   /* 0  the host's own copy of the registered name */
    AnyCreateFn create;      /* 8  */
    AnyDestroyFn destroy;    /* 16 */
    AnyMemberFn member;      /* 24 */
    AnyOperatorFn op;        /* 32 may be null */
    void* reserved;          /* 40 */
} AnyManager;

typedef struct AnyBox {
    uint32_t tag;            /* 0  host-private */
    int32_t marker;          /* 4  a mark word plug-ins may set; the host never reads it */
    AnyManager* manager;     /* 8  */
    void* data;              /* 16 the plug-in object */
    int32_t refcount;        /* 24 host-private: holders of the box */
    int32_t reserved;        /* 28 */
} AnyBox;

/* ---- interpreter records ---------------------------------------------------------------- */
typedef struct CallFrame {
    int32_t base;            /* 0  absolute index of the frame's first variable cell */
    int32_t copy_strings;    /* 4  non-zero: literal texts must be copied, not referenced */
    struct CallFrame* prev;  /* 8  host-private */
    void* impl;              /* 16 host-private */
} CallFrame;

/* The interpreter state handed to every script function and callback. Plug-ins may embed it
 * by value (and ready it with VYX_SInit), so its size is part of the interface. */
struct VYX_State {
    void* interp;                 /* 0  interpreter handle */
    CallFrame* frame;             /* 8  current frame */
    CallByNameFn call_by_name;    /* 16 */
    SlotAccessorFn slot_accessor; /* 24 */
    HostRequestFn host_request;   /* 32 */
    void* host;                   /* 40 host-private */
    int32_t last_rc;              /* 48 host-private: return code of the last native call */
    int32_t flags;                /* 52 host-private */
    void* reserved[2];            /* 56 */
};

typedef struct RunControl {
    volatile int32_t stop_request; /* non-zero asks the interpreter to end the running call */
} RunControl;

typedef struct InterpWrapper {
    VYX_State* L;            /* 0  the wrapper's state */
    RunControl* run_control; /* 8  */
    void* impl;              /* 16 host-private */
} InterpWrapper;

/* Right operand of OP_SUBSCRIPT_GET / OP_SUBSCRIPT_SET. */
typedef struct IndexItem {
    TObject* value;          /* 0 the index value */
    uint64_t reserved;       /* 8 */
} IndexItem;

typedef struct IndexList {
    uint64_t size_word;      /* items << 1; bit 0 set: `block` points at the items */
    union {
        IndexItem inline_items[1]; /* when bit 0 is clear: the items follow directly */
        IndexItem* block;
    } u;
} IndexList;

/* ---- parse-tree records of unevaluated argument expressions ------------------------------ */
enum VyxOperandTag {
    OPND_NODE = 0,   /* payload: ExprNode* (may be null) */
    OPND_NONE = 1,   /* no value; also "no key" and "end of chain" */
    OPND_TEXT = 2,   /* payload: const char*, length = chars + 1 or 0 */
    OPND_INT = 3,    /* int32 in the low 4 bytes */
    OPND_REAL = 4,   /* double */
    OPND_SLOT = 5,   /* int32 variable slot relative to the capturing frame */
    OPND_INT64 = 7,  /* int64 */
    OPND_WTEXT = 10  /* payload: const char16_t*, length = units + 1 or 0 */
};

enum VyxNodeKind {
    NK_NAMED = 3,        /* named reference or call: first = name, second = argument chain */
    NK_SUBSCRIPT = 4,    /* first = variable slot, second = index chain */
    NK_TBL_OPEN = 7,     /* table constructor token: open a nested table */
    NK_TBL_CLOSE = 8,    /* table constructor token: close it */
    NK_TBL_ELEM = 9,     /* table constructor token: an element */
    NK_MEMBER = 10,      /* member call: first = object slot, second = kind 108 */
    NK_WRAP = 11,        /* wrapper around a constant */
    NK_CONSTRUCTOR = 45, /* table constructor: second = token chain */
    NK_TEXT = 77,        /* text constant: both operands hold the text */
    NK_EVALSLOT = 86,    /* evaluated expression held in a temporary slot (second operand) */
    NK_CHAIN = 105,      /* chain cell */
    NK_LIST = 106,       /* list literal head */
    NK_MEMBER_CALL = 108,/* member name and argument chain */
    NK_CAPTURE = 109,    /* captured expression */
    NK_RANGE = 112,      /* range: first = lower, second = upper, tag 1 for an open end */
    NK_ANNOTATED = 388   /* expression with an "as" text: first = expression, second = text */
};

typedef struct ExprOperand {
    int32_t tag;             /* 0  VyxOperandTag */
    int32_t reserved0;       /* 4  */
    uint64_t payload;        /* 8  */
    int32_t length;          /* 16 */
    int32_t reserved1;       /* 20 */
} ExprOperand;

typedef struct ExprNode {
    uint32_t line;           /* 0  host-private: source position */
    uint32_t column;         /* 4  host-private */
    int32_t kind;            /* 8  VyxNodeKind */
    int32_t reserved;        /* 12 */
    ExprOperand first;       /* 16 */
    ExprOperand second;      /* 40 */
} ExprNode;

typedef struct ExprRef {
    ExprOperand top;         /* 0  tag 0, payload: the kind-109 top node */
    uint64_t reserved;       /* 24 host-private */
    int32_t base;            /* 32 frame base of the frame the expression was written in */
    int32_t reserved1;       /* 36 */
} ExprRef;

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(TObject) == 18, "TObject is 18 bytes");
static_assert(offsetof(TObject, payload) == 1 && offsetof(TObject, length) == 9 &&
              offsetof(TObject, ownership) == 17, "TObject layout");
static_assert(sizeof(HashNode) == 44 && offsetof(HashNode, value) == 18, "HashNode layout");
static_assert(offsetof(Hash, order) == 0 && offsetof(Hash, order_count) == 8 &&
              offsetof(Hash, nodes) == 16 && offsetof(Hash, node_count) == 24 &&
              offsetof(Hash, extra_refs) == 60 && offsetof(Hash, lock_count) == 64 &&
              offsetof(Hash, list_truth) == 72 && offsetof(Hash, owner) == 104,
              "Hash layout");
static_assert(offsetof(StringBlock, count) == 16 && offsetof(StringBlock, text) == 36,
              "StringBlock layout");
static_assert(offsetof(MatrixData, rows) == 0 && offsetof(MatrixData, cols) == 4 &&
              offsetof(MatrixData, extra_refs) == 32 && offsetof(MatrixData, lock_count) == 36 &&
              offsetof(MatrixData, owner) == 40, "MatrixData layout");
static_assert(offsetof(GraphData, name) == 4 && offsetof(GraphData, first_table) == 40 &&
              offsetof(GraphData, second_table) == 48, "GraphData layout");
static_assert(offsetof(AnyManager, type_name) == 0, "AnyManager starts with its type name");
static_assert(offsetof(AnyBox, marker) == 4 && offsetof(AnyBox, manager) == 8 &&
              offsetof(AnyBox, data) == 16, "AnyBox layout");
static_assert(offsetof(CallFrame, base) == 0 && offsetof(CallFrame, copy_strings) == 4,
              "CallFrame layout");
static_assert(offsetof(InterpWrapper, L) == 0, "InterpWrapper starts with its state");
static_assert(offsetof(IndexList, u) == 8 && sizeof(IndexItem) == 16, "IndexList layout");
static_assert(sizeof(ExprOperand) == 24 && offsetof(ExprOperand, payload) == 8 &&
              offsetof(ExprOperand, length) == 16, "ExprOperand layout");
static_assert(offsetof(ExprNode, kind) == 8 && offsetof(ExprNode, first) == 16 &&
              offsetof(ExprNode, second) == 40 && sizeof(ExprNode) == 64, "ExprNode layout");
static_assert(offsetof(ExprRef, top) == 0 && offsetof(ExprRef, base) == 32, "ExprRef layout");
#endif

#endif /* VYX_ABI_H */
