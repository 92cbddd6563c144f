#include "textout/format_values.h"

#include <iterator>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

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

void format_values(VYX_State* L, std::string_view format, const TObject* values, int count,
                   std::string& out, const char* locale) {
    if (count <= 0) {
        out.append(format);
        return;
    }
    FormatArguments args(L);
    for (int i = 0; i < count; ++i) args.add(&values[i]);
    std::string protected_format = protect_double_byte_braces(format);
    fmt::string_view fs(protected_format.data(), protected_format.size());
    size_t start = out.size();
    try {
        if (locale)
            fmt::vformat_to(std::back_inserter(out), cached_locale(locale), fs, args.store());
        else
            fmt::vformat_to(std::back_inserter(out), fs, args.store());
    } catch (const std::runtime_error& e) {
        out.resize(start);
        fmt::format_to(std::back_inserter(out), "*** fmt {} error: {} ***", format, e.what());
    }
}

std::string format_join(VYX_State* L, std::string_view format, std::string_view separator,
                        const TObject* table, const char* locale) {
    std::string out;
    auto* t = static_cast<Hash*>(vyx_payload_ptr(table));
    if (!t) return out;
    bool first = true;
    auto piece = [&](const TObject* value) {
        if (!first) out.append(separator);
        first = false;
        format_values(L, format, value, 1, out, locale);
    };
    for (int32_t i = 0; i < t->order_count; ++i)
        if (t->order[i]) piece(&t->order[i]->value);
    for (int32_t i = 0; i < t->node_count; ++i) {
        int key_type = t->nodes[i].key.type;
        if (key_type != VT_STRBLOCK && key_type != VT_NIL) piece(&t->nodes[i].value);
    }
    return out;
}

}  // namespace vyx::text
