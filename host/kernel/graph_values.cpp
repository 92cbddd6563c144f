// Graph (type 8) and graph group (type 9) payloads. They own their two tables.
#include <cstring>

#include "kernel/table_store.h"
#include "kernel/value_ops.h"
#include "vyx/hostctl.h"

namespace vyx::kernel {

namespace {

// A null table stays null, so the clone of a graph that lacks a table lacks it too.
Hash* clone_or_null(VYX_State* L, const Hash* t) { return t ? table_clone(state_or_current(L), t) : nullptr; }

}  // namespace

// Frees the graph and gives up both of its tables; a null graph is ignored.
void graph_free(VYX_State* L, GraphData* g) {
    if (!g) return;
    // Both table pointers are read out before the block goes, because g can't be read after
    // VYX_Free.
    Hash* first = g->first_table;
    Hash* second = g->second_table;
    VYX_Free(g);
    table_release(L, first);
    table_release(L, second);
}

void graph_group_free(VYX_State* L, GraphGroupData* g) {
    if (!g) return;
    Hash* first = g->first_table;
    Hash* second = g->second_table;
    VYX_Free(g);
    table_release(L, first);
    table_release(L, second);
}

// Deep copy: the clone gets tables of its own, so either graph can be freed without touching the
// other. g must not be null.
GraphData* graph_clone(VYX_State* L, const GraphData* g) {
    auto* copy = static_cast<GraphData*>(VYX_Malloc(sizeof(GraphData)));
    if (!copy) return nullptr;
    // This also copies the source's table pointers. Both are replaced below before the copy is
    // returned; otherwise two graphs would release the same tables.
    std::memcpy(copy, g, sizeof(GraphData));
    copy->name[sizeof copy->name - 1] = '\0';
    copy->first_table = clone_or_null(L, g->first_table);
    copy->second_table = clone_or_null(L, g->second_table);
    return copy;
}

// The block comes uncleared from VYX_Malloc and nothing is copied wholesale, so a field added to
// GraphGroupData must be set here too.
GraphGroupData* graph_group_clone(VYX_State* L, const GraphGroupData* g) {
    auto* copy = static_cast<GraphGroupData*>(VYX_Malloc(sizeof(GraphGroupData)));
    if (!copy) return nullptr;
    copy->first_table = clone_or_null(L, g->first_table);
    copy->second_table = clone_or_null(L, g->second_table);
    return copy;
}

}  // namespace vyx::kernel

extern "C" {

VYX_API TObject* vyx_set_graph(VYX_State* L, TObject* v, int32_t number, const char* name,
                               Hash* first, Hash* second) {
    if (!v) return v;
    auto* g = static_cast<GraphData*>(VYX_Malloc(sizeof(GraphData)));
    if (!g) {
        // The tables were handed over: without a graph to hold them they are freed here.
        if (first) VYX_GCFreeTable(L, first);
        if (second) VYX_GCFreeTable(L, second);
        return VYX_SetNil(L, v);
    }
    // The cleared block keeps the name terminated: strncpy writes at most all but the last byte,
    // so a longer name is cut and still ends in a zero.
    std::memset(g, 0, sizeof *g);
    g->number = number;
    if (name) std::strncpy(g->name, name, sizeof g->name - 1);
    g->first_table = first;
    g->second_table = second;
    // The old content must be released before write_record replaces the record, which holds the
    // pointer to it.
    vyx::kernel::release_content(L, v);
    vyx::kernel::write_record(v, VT_GRAPH, vyx::kernel::pointer_word(g), 0);
    return v;
}

// Takes ownership of both tables, either of which may be null; from here on graph_group_free
// releases them.
VYX_API TObject* vyx_set_graph_group(VYX_State* L, TObject* v, Hash* first, Hash* second) {
    if (!v) return v;
    auto* g = static_cast<GraphGroupData*>(VYX_Malloc(sizeof(GraphGroupData)));
    if (!g) {
        // The tables were handed over: without a graph to hold them they are freed here.
        if (first) VYX_GCFreeTable(L, first);
        if (second) VYX_GCFreeTable(L, second);
        return VYX_SetNil(L, v);
    }
    g->first_table = first;
    g->second_table = second;
    vyx::kernel::release_content(L, v);
    vyx::kernel::write_record(v, VT_GRAPHGROUP, vyx::kernel::pointer_word(g), 0);
    return v;
}

}  // extern "C"
