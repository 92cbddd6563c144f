/*
 * Keeps three process-wide running totals that copying code on any thread adds to and
 * vyx_copy_counts reads. The additions are atomic but relaxed, so no count is lost, yet the three
 * values read together need not belong to the same moment.
 */
#include "kernel/copy_counters.h"

#include <atomic>

#include "vyx/hostctl.h"

namespace vyx::kernel {
namespace {

std::atomic<uint64_t> g_tables{0};
std::atomic<uint64_t> g_entries{0};
std::atomic<uint64_t> g_text_bytes{0};

}  // namespace

void count_table_copy(int32_t entries) {
    g_tables.fetch_add(1, std::memory_order_relaxed);
    g_entries.fetch_add(static_cast<uint64_t>(entries), std::memory_order_relaxed);
}

void count_text_copy(size_t bytes) { g_text_bytes.fetch_add(bytes, std::memory_order_relaxed); }

}  // namespace vyx::kernel

extern "C" VYX_API void vyx_copy_counts(uint64_t* tables, uint64_t* entries, uint64_t* text_bytes) {
    using namespace vyx::kernel;
    if (tables) *tables = g_tables.load(std::memory_order_relaxed);
    if (entries) *entries = g_entries.load(std::memory_order_relaxed);
    if (text_bytes) *text_bytes = g_text_bytes.load(std::memory_order_relaxed);
}
