/*
 * Turns a call's values into the argument list fmt formats from. The constructor works in two
 * passes: each value first becomes a slot tagged with its kind, then each slot yields one fmt
 * argument. Strings are not copied, so the caller's values must outlive the object, while text
 * printed for other types is freed in the destructor.
 */
#include "format/format_arguments.h"

#include <cstring>
#include <stdexcept>

#include "printer/host_text.h"
#include "util/codepage.h"
#include "vyx/host.h"

namespace vyx::text {

std::string printer_wide_to_narrow(const char16_t* text, size_t units) {
    // The converter takes a signed 32-bit length: 0x7fffffff units still fit, and one more yields
    // empty text rather than a negative count.
    if (!text || units == 0 || units > 0x7fffffff) return {};
    return wide_to_mbcs(text, static_cast<int32_t>(units));
}

namespace {

// fmt's argument for one value, made through its public interface; a custom value is referred to
// by its address.
template <class T>
fmt::basic_format_arg<fmt::format_context> arg_of(T& value) {
    // The argument store is a temporary; get(0) copies the argument out before it dies, so only
    // value itself must stay alive.
    return fmt::basic_format_args<fmt::format_context>(fmt::make_format_args(value)).get(0);
}

}  // namespace

// One colon anywhere, even in the literal text of "a: {}", switches all integers and texts to the
// host kinds. A negative count is taken as 0.
FormatArguments::FormatArguments(VYX_State* L, std::string_view format, const TObject* values, int count)
    : state_(L), context_{values, count > 0 ? count : 0, nullptr}, with_specs_(format_has_specs(format)) {
    for (int i = 0; i < context_.count; ++i) add(&context_.values[i]);
    for (Slot& slot : slots_) args_.push_back(format_arg(slot));
}

fmt::basic_format_arg<fmt::format_context> FormatArguments::format_arg(Slot& slot) {
    switch (slot.kind) {
    case Kind::int32: return arg_of(slot.int32);
    case Kind::int64: return arg_of(slot.int64);
    case Kind::text: return arg_of(slot.text);
    case Kind::real: return arg_of(slot.object.real);
    case Kind::host_integer: return arg_of(slot.object.integer);
    case Kind::host_text: return arg_of(slot.object.text);
    }
    return {};
}

FormatArguments::~FormatArguments() {
    for (char* p : printed_) VYX_Free(p);
}

void FormatArguments::add_text(std::string_view text) {
    Slot slot;
    if (with_specs_) {
        slot.kind = Kind::host_text;
        // The context goes by address, so a buffer given later to set_output reaches this slot
        // too.
        slot.object.text = HostText{text, &context_};
    } else {
        slot.kind = Kind::text;
        slot.text = text;
    }
    slots_.push_back(slot);
}

void FormatArguments::add_integer(long long n, bool int64) {
    Slot slot;
    if (with_specs_) {
        slot.kind = Kind::host_integer;
        slot.object.integer = HostInteger{n, &context_};
    } else if (int64) {
        slot.kind = Kind::int64;
        slot.int64 = n;
    } else {
        slot.kind = Kind::int32;
        // Lossless, since add passes int64 as false only for VT_INT payloads.
        slot.int32 = static_cast<int32_t>(n);
    }
    slots_.push_back(slot);
}

void FormatArguments::add(const TObject* v) {
    Slot slot;
    switch (vyx_type(v)) {
    case VT_INT: add_integer(vyx_payload_int(v), false); return;
    case VT_INT64: add_integer(static_cast<long long>(vyx_payload_int64(v)), true); return;
    case VT_REAL:
        slot.kind = Kind::real;
        slot.object.real = DoubleOrDatetime{vyx_payload_real(v), &context_};
        slots_.push_back(slot);
        return;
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
    // The entry is made before the text exists, so a failure to grow the list cannot strand a
    // printed block.
    printed_.push_back(nullptr);
    char* text = value_to_host_text(state_, v, printer_wide_to_narrow);
    printed_[printed_.size() - 1] = text;
    add_text({text, std::strlen(text)});
}

}  // namespace vyx::text
