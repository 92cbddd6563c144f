/*
 * Gives script tests native functions that record, as lines of text, what the argument-expression
 * code makes of the arguments a script passes. Each probe runs inside guarded_call, hands its
 * arguments to the parser or the collector, evaluates them where needed, turns the results into
 * text and appends it to one log shared by the whole process. A test reads that log after its
 * script has run, so lines from several runs in one test add up until the log is cleared.
 */
#include "script_probe.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "value/boundary.h"
#include "value/expr_evaluator.h"
#include "value/table_selector.h"

namespace vyx::test {

ProbeLog& probe_log() {
    static ProbeLog log;
    return log;
}

namespace {

// Joins texts with appends (operator+ on a literal and a temporary trips a false -Wrestrict
// warning of g++ 12 in optimised sanitizer builds).
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

// Keeps six significant digits and drops trailing zeros: 2.5 gives "2.5" but 2.0 gives "2", which
// reads like an integer. Only the prefix added by describe_typed tells the two apart.
std::string number_text(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

}  // namespace

std::string describe_value(const TObject* v) {
    switch (VYX_GetType(v)) {
        case VT_INT:
        case VT_INT64:
            return std::to_string(VYX_AsInt64(v));
        case VT_REAL:
            return number_text(VYX_AsDouble(v));
        case VT_STRING:
        case VT_STRBLOCK:
        case VT_WSTRING:
        {
            std::string out(1, '"');
            out += VYX_AsString(v);
            out += '"';
            return out;
        }
        case VT_NIL:
            return "nil";
        case VT_TABLE: {
            std::string out = "{";
            TableSelector s;
            selector_parse(s, static_cast<Hash*>(vyx_payload_ptr(v)), nullptr);
            bool first = true;
            // A step has two levels: an empty step ends the walk, while a step holding a null node
            // stands for an absent element and is skipped. The comma flag changes only after that
            // check, so a skipped element leaves no stray comma.
            while (SelectorStep step = selector_next(s)) {
                if (!*step) continue;
                if (!first) out += ",";
                first = false;
                out += cat({describe_value(&(*step)->key), ":", describe_value(&(*step)->value)});
            }
            return out + "}";
        }
        default:
            return cat({"type", std::to_string(VYX_GetType(v))});
    }
}

// The index picks the case and std::get then asks by type, so the kTyped constants must follow the
// order of the variant's alternatives; a mismatch would throw std::bad_variant_access.
std::string describe_typed(const TypedValue& t) {
    switch (t.index()) {
        case kTypedInt32:
            return cat({"i:", std::to_string(std::get<int32_t>(t))});
        case kTypedInt64:
            return cat({"l:", std::to_string(std::get<int64_t>(t))});
        case kTypedDouble:
            return cat({"d:", number_text(std::get<double>(t))});
        case kTypedHostValue:
            return cat({"v:", describe_value(std::get<TObject*>(t))});
        case kTypedWide: {
            std::string out = "w:";
            for (char16_t c : std::get<std::u16string_view>(t)) out += c < 128 ? char(c) : '?';
            return out;
        }
        case kTypedNarrow:
            return cat({"s:", std::get<std::string_view>(t)});
        default:
            return "empty";
    }
}

std::string describe_info(const std::optional<ArgInfo>& info) {
    if (!info) return "none";
    return cat({info->name, "|", std::to_string(info->slot), "|", info->text, "|",
                info->value_ref ? "ref" : "noref"});
}

namespace {

int evalcall(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_call(L, [&] {
        for (int i = 0; i < argc; ++i) {
            std::optional<CallTarget> target = parse_call_target(&args[i]);
            if (!target) {
                // An argument that is no call still gets its line, so the log keeps one line per
                // argument, in order.
                probe_log().lines.push_back("none");
                continue;
            }
            // A fresh evaluator for each argument keeps the values of one call out of the next
            // line. For f with int32 5 and double 2.5 the line is "f: i:5; d:2.5;".
            ExprEvaluator e(L, target->base);
            evaluate_arguments(e, target->args);
            std::string line = target->function_name;
            line += ':';
            for (const TypedValue& v : e.values) line += cat({" ", describe_typed(v), ";"});
            probe_log().lines.push_back(line);
        }
        return 1;
    });
}

int argnames(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_call(L, [&] {
        for (int i = 0; i < argc; ++i)
            probe_log().lines.push_back(
                cat({"plain=", describe_info(arginfo_from_value(L, &args[i], ArgNaming::plain)),
                     " marked=", describe_info(arginfo_from_value(L, &args[i], ArgNaming::marked))}));
        std::string keys = "map:";
        for (const auto& [name, info] : collect_arg_infos(L, args, argc)) keys += cat({" ", name});
        probe_log().lines.push_back(keys);
        return 1;
    });
}

int option(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_call(L, [&] {
        // The first argument is the name to look for and the rest are searched, so the script must
        // pass at least the name.
        ArgInfoMap map = collect_arg_infos(L, args + 1, argc - 1);
        const ArgInfo* info = arg_info_map_find(map, VYX_AsString(&args[0]));
        if (!info) {
            probe_log().lines.push_back("absent");
            return 1;
        }
        ExprEvaluator e(L, info->base);
        evaluate_arguments(e, info->value_ref);
        // An option that was found but evaluates to nothing logs "novalue", which keeps it apart
        // from "absent" above.
        probe_log().lines.push_back(e.values.empty() ? "novalue" : describe_typed(e.values[0]));
        return 1;
    });
}

}  // namespace

void register_probes() {
    embed::register_function("evalcall", evalcall);
    embed::register_function("argnames", argnames);
    embed::register_function("option", option);
}

}  // namespace vyx::test
