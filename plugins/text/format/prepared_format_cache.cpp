#include "format/prepared_format_cache.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "format/direct_format.h"
#include "format/plain_fields.h"
#include "format/prepared_format_cache.h"


namespace vyx::text {
namespace {

// A hash of the format text, eight bytes at a time. Colliding formats only share probes.
size_t hash_text(std::string_view text) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ text.size();
    const char* p = text.data();
    size_t n = text.size();
    auto mix = [&h](uint64_t w) {
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 29;
    };
    for (; n > 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    // The last one to eight bytes: one word ending at the text's end (overlapping the bytes
    // already mixed) when the text is that long, else the bytes one by one.
    uint64_t w = 0;
    if (text.size() >= 8) {
        std::memcpy(&w, text.data() + text.size() - 8, 8);
    } else {
        for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    mix(w);
    return static_cast<size_t>(h ^ (h >> 31));
}

class PreparedFormatCache {
public:
    static constexpr size_t kMaxFormats = 1024;
    static constexpr size_t kMaxBytes = size_t{8} << 20;

    const PreparedFormat* find(std::string_view format, size_t hash) const {
        for (size_t i = 0; i < kProbes; ++i) {
            const PreparedFormat* f = slots_[(hash + i) & (kSlots - 1)].load(std::memory_order_acquire);
            if (!f) return nullptr;
            if (f->hash() == hash && f->text() == format) return f;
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
    // thread kept first), or null when there is no room for it: such formats are left to the
    // general path, without being read on every call.
    const PreparedFormat* keep(std::string_view format, size_t hash) {
        if (full_.load(std::memory_order_relaxed) || !free_place(hash)) return nullptr;
        auto prepared = std::make_unique<PreparedFormat>(format, hash);
        const size_t bytes = prepared->bytes();
        if (formats_.fetch_add(1, std::memory_order_relaxed) >= kMaxFormats) {
            formats_.fetch_sub(1, std::memory_order_relaxed);
            full_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        if (bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes > kMaxBytes) {
            release(bytes);
            full_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        for (size_t i = 0; i < kProbes; ++i) {
            std::atomic<const PreparedFormat*>& slot = slots_[(hash + i) & (kSlots - 1)];
            const PreparedFormat* found = nullptr;
            if (slot.compare_exchange_strong(found, prepared.get(), std::memory_order_acq_rel)) return prepared.release();
            if (found->hash() == hash && found->text() == format) {
                release(bytes);
                return found;
            }
        }
        release(bytes);  // the places near its hash were taken meanwhile
        return nullptr;
    }

private:
    static constexpr size_t kSlots = 2 * kMaxFormats;  // a power of two
    static constexpr size_t kProbes = 16;
    static constexpr size_t kSeen = 4096;  // a power of two

    void release(size_t bytes) {
        bytes_.fetch_sub(bytes, std::memory_order_relaxed);
        formats_.fetch_sub(1, std::memory_order_relaxed);
    }

    // Whether one of the places a format of this hash may take is free.
    bool free_place(size_t hash) const {
        for (size_t i = 0; i < kProbes; ++i)
            if (!slots_[(hash + i) & (kSlots - 1)].load(std::memory_order_relaxed)) return true;
        return false;
    }

    // Readings are published once and never replaced or freed, so a reader needs no lock.
    std::array<std::atomic<const PreparedFormat*>, kSlots> slots_{};
    std::atomic<size_t> formats_{0};
    std::atomic<size_t> bytes_{0};
    std::atomic<bool> full_{false};  // set once a bound is reached; readings are never dropped
    std::array<std::atomic<size_t>, kSeen> seen_{};
};

// Never destroyed: threads of other plug-ins may still format while the process exits. The
// plug-in is never unloaded, so its formats stay reachable until the end. Made when the plug-in
// is loaded, so that a look-up needs no check that it exists.
PreparedFormatCache* const kept_formats = new PreparedFormatCache();

}  // namespace

bool format_kept(VYX_State* L, std::string_view format, const TObject* values, int count, TextBuffer& out,
                 bool holds_specs) {
    const size_t hash = hash_text(format);
    if (const PreparedFormat* kept = kept_formats->find(format, hash)) return kept->write(L, values, count, out);
    // Formats of bare fields are not kept: they are written as fast as they are scanned.
    if (holds_specs && format_plain_fields(format, values, count, out)) return true;
    if (!kept_formats->seen_before(hash)) return false;
    const PreparedFormat* prepared = kept_formats->keep(format, hash);
    return prepared && prepared->write(L, values, count, out);
}

}  // namespace vyx::text
