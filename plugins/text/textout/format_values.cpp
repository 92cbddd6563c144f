#include "textout/format_values.h"

#include <iterator>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "format/direct_format.h"
#include "format/double_byte_braces.h"
#include "format/format_arguments.h"
#include "vyx/value.h"

namespace vyx::text {
namespace {

// Named locales are built once per name and shared by every thread (a std::locale is immutable).
// One map under a mutex rather than one per thread: thread-local storage in a loaded plug-in
// confuses the leak checker's exit scan.
const std::locale& cached_locale(const char* name) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::locale> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    return cache.emplace(name, std::locale(name)).first->second;
}

}  // namespace

namespace {

// Every format through fmt: the first call of a format, errors, a locale.
[[gnu::noinline]] void format_with_fmt(VYX_State* L, std::string_view format, const TObject* values, int count,
                                       TextBuffer& out, const char* locale) {
    FormatArguments args(L, format, values, count);
    args.set_output(&out);
    std::string storage;
    std::string_view protected_format = protect_double_byte_braces(format, storage);
    fmt::string_view fs(protected_format.data(), protected_format.size());
    size_t start = out.size();
    try {
        if (locale)
            fmt::vformat_to(fmt::appender(out), cached_locale(locale), fs, args.store());
        else
            fmt::vformat_to(fmt::appender(out), fs, args.store());
    } catch (const std::runtime_error& e) {
        out.resize(start);
        fmt::format_to(fmt::appender(out), "*** fmt {} error: {} ***", format, e.what());
    }
}

}  // namespace

void format_values(VYX_State* L, std::string_view format, const TObject* values, int count, TextBuffer& out,
                   const char* locale) {
    if (count <= 0) {
        append_text(out, format);
        return;
    }
    if (!locale && format_directly(L, format, values, count, out)) return;
    format_with_fmt(L, format, values, count, out, locale);
}

void format_join(VYX_State* L, std::string_view format, std::string_view separator, const TObject* table,
                 TextBuffer& out, const char* locale) {
    auto* t = static_cast<Hash*>(vyx_payload_ptr(table));
    if (!t) return;
    bool first = true;
    auto piece = [&](const TObject* value) {
        if (!first) append_text(out, separator);
        first = false;
        format_values(L, format, value, 1, out, locale);
    };
    for (int32_t i = 0; i < t->order_count; ++i)
        if (t->order[i]) piece(&t->order[i]->value);
    for (int32_t i = 0; i < t->node_count; ++i) {
        int key_type = t->nodes[i].key.type;
        if (key_type != VT_STRBLOCK && key_type != VT_NIL) piece(&t->nodes[i].value);
    }
}

}  // namespace vyx::text
