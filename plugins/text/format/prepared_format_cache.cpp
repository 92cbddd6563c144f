#include "format/prepared_format_cache.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "format/prepared_format.h"

namespace vyx::text {
namespace {

// A hash of the format text, eight bytes at a time. Colliding formats only share probes.
size_t hash_text(std::string_view text) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ text.size();
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 29;
    }
    if (n) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0x94d049bb133111ebull;
    }
    return static_cast<size_t>(h ^ (h >> 31));
}

class PreparedFormatCache {
public:
    static constexpr size_t kMaxFormats = 1024;
    static constexpr size_t kMaxBytes = size_t{8} << 20;

    struct Entry {
        Entry(size_t h, std::string_view text) : hash(h), format(text) {}
        size_t hash;
        PreparedFormat format;
    };

    // The kept reading of the format, or null.
    const PreparedFormat* find(std::string_view format, size_t hash) const {
        for (size_t i = 0; i < kProbes; ++i) {
            const Entry* e = slots_[(hash + i) & (kSlots - 1)].load(std::memory_order_acquire);
            if (!e) return nullptr;
            if (e->hash == hash && e->format.text() == format) return &e->format;
        }
        return nullptr;
    }

    // Whether the format was met before; remembers it otherwise. Formats whose hashes share a
    // place push each other out, which only delays their reading.
    bool seen_before(size_t hash) {
        std::atomic<size_t>& place = seen_[hash & (kSeen - 1)];
        if (place.load(std::memory_order_relaxed) == hash) return true;
        place.store(hash, std::memory_order_relaxed);
        return false;
    }

    // Reads the format and keeps it; answers the kept reading (this one, or the one another
    // thread kept first), or, when the cache is full, this reading, left in `unkept`.
    const PreparedFormat* keep(std::string_view format, size_t hash, std::unique_ptr<Entry>& unkept) {
        auto entry = std::make_unique<Entry>(hash, format);
        size_t bytes = sizeof(Entry) + entry->format.bytes();
        if (formats_.fetch_add(1, std::memory_order_relaxed) >= kMaxFormats) {
            formats_.fetch_sub(1, std::memory_order_relaxed);
            return set_aside(std::move(entry), unkept);
        }
        if (bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes > kMaxBytes) {
            release(bytes);
            return set_aside(std::move(entry), unkept);
        }
        for (size_t i = 0; i < kProbes; ++i) {
            std::atomic<const Entry*>& slot = slots_[(hash + i) & (kSlots - 1)];
            const Entry* found = nullptr;
            if (slot.compare_exchange_strong(found, entry.get(), std::memory_order_acq_rel)) {
                return &entry.release()->format;
            }
            if (found->hash == hash && found->format.text() == format) {
                release(bytes);
                return &found->format;
            }
        }
        release(bytes);
        return set_aside(std::move(entry), unkept);
    }

private:
    static constexpr size_t kSlots = 2 * kMaxFormats;  // a power of two
    static constexpr size_t kProbes = 16;
    static constexpr size_t kSeen = 4096;  // a power of two

    void release(size_t bytes) {
        bytes_.fetch_sub(bytes, std::memory_order_relaxed);
        formats_.fetch_sub(1, std::memory_order_relaxed);
    }

    static const PreparedFormat* set_aside(std::unique_ptr<Entry> entry, std::unique_ptr<Entry>& unkept) {
        unkept = std::move(entry);
        return &unkept->format;
    }

    // Entries are published once and never replaced or freed, so a reader needs no lock.
    std::array<std::atomic<const Entry*>, kSlots> slots_{};
    std::atomic<size_t> formats_{0};
    std::atomic<size_t> bytes_{0};
    std::array<std::atomic<size_t>, kSeen> seen_{};
};

PreparedFormatCache& cache() {
    // Never destroyed: threads of other plug-ins may still format while the process exits. The
    // plug-in is never unloaded, so its formats stay reachable until the end.
    static PreparedFormatCache* instance = new PreparedFormatCache();
    return *instance;
}

}  // namespace

bool format_prepared(VYX_State* L, std::string_view format, const TObject* values, int count, TextBuffer& out) {
    PreparedFormatCache& formats = cache();
    size_t hash = hash_text(format);
    if (const PreparedFormat* kept = formats.find(format, hash)) return kept->write(L, values, count, out);
    if (!formats.seen_before(hash)) return false;
    std::unique_ptr<PreparedFormatCache::Entry> unkept;
    return formats.keep(format, hash, unkept)->write(L, values, count, out);
}

}  // namespace vyx::text
