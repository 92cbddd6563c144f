// Small owners of host values and value streams, and readers of record members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vyx/host.h"

namespace vyx::remote {

// The calling thread's stand-alone host state, readied on first use and never torn down. The
// network thread, the batch thread and script threads build and read records through it.
VYX_State* thread_host_state();

// A heap host value released with VYX_FreeObj through the state it was made with.
class HostValue {
public:
    explicit HostValue(VYX_State* L) : L_(L), v_(VYX_NewObject(L)) {}
    ~HostValue() { reset(); }
    HostValue(const HostValue&) = delete;
    HostValue& operator=(const HostValue&) = delete;
    TObject* get() const { return v_; }
    TObject* release() {
        TObject* v = v_;
        v_ = nullptr;
        return v;
    }
    void reset() {
        if (v_) VYX_FreeObj(L_, v_);
        v_ = nullptr;
    }

private:
    VYX_State* L_;
    TObject* v_;
};

// A value stream released with VYX_DelStrm.
class Stream {
public:
    explicit Stream(VYX_Stream* s = nullptr) : s_(s) {}
    ~Stream() {
        if (s_) VYX_DelStrm(s_);
    }
    Stream(Stream&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Stream& operator=(Stream&& o) noexcept {
        if (this != &o) {
            if (s_) VYX_DelStrm(s_);
            s_ = o.s_;
            o.s_ = nullptr;
        }
        return *this;
    }
    explicit operator bool() const { return s_ != nullptr; }
    const void* data() const {
        const void* p = nullptr;
        int32_t n = 0;
        if (s_) VYX_StrmInfo(s_, &p, &n);
        return p;
    }
    std::size_t size() const {
        const void* p = nullptr;
        int32_t n = 0;
        if (s_) VYX_StrmInfo(s_, &p, &n);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::string_view view() const { return {static_cast<const char*>(data()), size()}; }

private:
    VYX_Stream* s_;
};

// The table of a table value, or null.
Hash* table_of(const TObject* v);
// Element i of a list (a table keyed 0, 1, 2...); null when missing or nil.
TObject* list_element(const TObject* list, int32_t i);
// table[key] = a string of the text's bytes.
void put_text(VYX_State* L, Hash* t, const char* key, std::string_view text);
// table[key] = a binary that refers to the bytes without owning them; they must outlive the
// table's serialisation.
void put_borrowed_binary(VYX_State* L, Hash* t, const char* key, std::string_view bytes);

// Member of a table value; null when missing or nil.
TObject* member(VYX_State* L, const TObject* table_value, const char* key);
// A member's int32 value when it is an int32.
std::optional<int32_t> member_int(VYX_State* L, const TObject* table_value, const char* key);
// A member's text when it is a narrow string (all its bytes).
std::optional<std::string> member_string(VYX_State* L, const TObject* table_value, const char* key);
// Bytes of a binary or narrow string value.
std::string_view value_bytes(const TObject* v);
// Number reading of records: int32, int64 as double, real; anything else 0.
double record_number(const TObject* v);

}  // namespace vyx::remote
