#include "format/format_arguments.h"

#include <cstring>
#include <stdexcept>

#include "printer/host_text.h"
#include "util/codepage.h"
#include "vyx/host.h"

namespace vyx::text {

std::string printer_wide_to_narrow(const char16_t* text, size_t units) {
    if (!text || units == 0 || units > 0x7fffffff) return {};
    return wide_to_mbcs(text, static_cast<int32_t>(units));
}

FormatArguments::FormatArguments(VYX_State* L, std::string_view format, const TObject* values, int count)
    : state_(L), values_(values), count_(count > 0 ? count : 0), with_specs_(format_has_specs(format)) {
    for (int i = 0; i < count_; ++i) add(&values_[i]);
}

void FormatArguments::make_room(size_t bytes) const {
    size_t used = output_ ? output_->size() : 0;
    if (bytes > kMaxHostText - used) throw std::length_error("formatted text longer than the largest host string");
    if (output_) output_->reserve(used + bytes);
}

FormatArguments::~FormatArguments() {
    for (char* p : printed_) VYX_Free(p);
}

void FormatArguments::add_text(std::string_view text) {
    if (with_specs_) args_.push_back(HostText{text, this});
    else args_.push_back(fmt::string_view(text.data(), text.size()));
}

void FormatArguments::add(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT:
        if (with_specs_) args_.push_back(HostInteger{vyx_payload_int(v), this});
        else args_.push_back(vyx_payload_int(v));
        return;
    case VT_INT64: {
        auto n = static_cast<long long>(vyx_payload_int64(v));
        if (with_specs_) args_.push_back(HostInteger{n, this});
        else args_.push_back(n);
        return;
    }
    case VT_REAL: args_.push_back(DoubleOrDatetime{vyx_payload_real(v), this}); return;
    case VT_STRING: {
        const char* s = VYX_AsString(v);
        add_text({s, std::strlen(s)});
        return;
    }
    case VT_STRBLOCK: {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        const char* s = block ? block->text : "";
        add_text({s, std::strlen(s)});
        return;
    }
    default: break;
    }
    printed_.push_back(nullptr);
    char* text = value_to_host_text(state_, v, printer_wide_to_narrow);
    printed_[printed_.size() - 1] = text;
    add_text({text, std::strlen(text)});
}

}  // namespace vyx::text
