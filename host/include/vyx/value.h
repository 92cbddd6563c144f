/* Inline accessors for the unaligned fields of TObject. */
#ifndef VYX_VALUE_H
#define VYX_VALUE_H

#include <string.h>

#include "vyx/abi.h"

#ifdef __cplusplus
extern "C" {
#endif

static inline int vyx_type(const TObject* v) { return v ? (int)v->type : VT_NIL; }

static inline uint64_t vyx_payload_word(const TObject* v) {
    uint64_t w;
    memcpy(&w, v->payload, 8);
    return w;
}
static inline void vyx_set_payload_word(TObject* v, uint64_t w) { memcpy(v->payload, &w, 8); }

static inline void* vyx_payload_ptr(const TObject* v) {
    void* p;
    memcpy(&p, v->payload, sizeof p);
    return p;
}
static inline void vyx_set_payload_ptr(TObject* v, const void* p) {
    memcpy(v->payload, &p, sizeof p);
}

static inline int32_t vyx_payload_int(const TObject* v) {
    int32_t i;
    memcpy(&i, v->payload, 4);
    return i;
}
static inline void vyx_set_payload_int(TObject* v, int32_t i) { memcpy(v->payload, &i, 4); }

static inline int64_t vyx_payload_int64(const TObject* v) {
    int64_t i;
    memcpy(&i, v->payload, 8);
    return i;
}
static inline void vyx_set_payload_int64(TObject* v, int64_t i) { memcpy(v->payload, &i, 8); }

static inline double vyx_payload_real(const TObject* v) {
    double d;
    memcpy(&d, v->payload, 8);
    return d;
}
static inline void vyx_set_payload_real(TObject* v, double d) { memcpy(v->payload, &d, 8); }

/* A fresh temporary: {type 10, ownership 1, length 0}. */
static inline void vyx_init_nil(TObject* v) {
    memset(v, 0, sizeof *v);
    v->type = VT_NIL;
    v->ownership = VYX_OWNED;
}

/* Item i of a subscript list, whichever way the items are stored. */
static inline uint64_t vyx_index_count(const IndexList* l) { return l->size_word >> 1; }
static inline const IndexItem* vyx_index_items(const IndexList* l) {
    return (l->size_word & 1u) ? l->u.block : l->u.inline_items;
}

/* The holder count of a table or matrix (Hash::extra_refs, MatrixData::extra_refs): every holder
 * beyond the first adds one when it takes its hold and takes one off when it lets go; the holder
 * that finds the count at 0 is the last. Holders may live on several threads. */
static inline void vyx_hold_add(int32_t* extra_refs) {
    __atomic_add_fetch(extra_refs, 1, __ATOMIC_RELAXED);
}
/* One holder lets go: 1 when it was the last (the count was 0, nothing changed), 0 after taking
 * one off. */
static inline int vyx_hold_drop(int32_t* extra_refs) {
    int32_t n = __atomic_load_n(extra_refs, __ATOMIC_ACQUIRE);
    while (n > 0)
        if (__atomic_compare_exchange_n(extra_refs, &n, n - 1, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return 0;
    return 1;
}
/* Whether other holders hold it too. */
static inline int vyx_hold_shared(const int32_t* extra_refs) {
    return __atomic_load_n(extra_refs, __ATOMIC_ACQUIRE) > 0;
}

#ifdef __cplusplus
}
#endif

#endif /* VYX_VALUE_H */
