#include "kernel/literal_printer.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/codepage.h"
#include "kernel/value_ops.h"

namespace vyx::kernel {
namespace {

// Nesting beyond this prints a marker instead: shared tables may contain themselves.
constexpr int kMaxDepth = 512;

void strip_trailing_zeros(std::string& s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
}

// 16 significant digits: plain notation for decimal exponents -1 to 15, otherwise a mantissa,
// "e", a sign and at least three exponent digits. Trailing fraction zeros go, the point stays.
std::string sixteen_digits(double x) {
    char raw[64];
    std::snprintf(raw, sizeof raw, "%.15e", x);
    std::string s(raw);
    std::string sign;
    if (s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    size_t e = s.find('e');
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);  // 16 digits, no point
    int exponent = std::atoi(s.c_str() + e + 1);
    if (exponent >= -1 && exponent <= 15) {
        std::string whole, fraction;
        if (exponent >= 0) {
            whole = digits.substr(0, static_cast<size_t>(exponent) + 1);
            fraction = digits.substr(static_cast<size_t>(exponent) + 1);
        } else {
            whole = "0";
            fraction = digits;
        }
        strip_trailing_zeros(fraction);
        return sign + whole + "." + fraction;
    }
    std::string fraction = digits.substr(1);
    strip_trailing_zeros(fraction);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return sign + digits.substr(0, 1) + "." + fraction + exp_text;
}

void quote_into(const char* bytes, size_t length, std::string& out) {
    out.push_back('"');
    out += escape_text(bytes, length);
    out.push_back('"');
}

void print_table(VYX_State* L, Hash* t, bool top_level, int precision, int depth, std::string& out);
void print_at(VYX_State* L, const TObject* v, bool top_level, int precision, int depth, std::string& out);

void print_table(VYX_State* L, Hash* t, bool top_level, int precision, int depth, std::string& out) {
    out += top_level ? "array(" : "(";
    size_t start = out.size();
    int32_t lo = -1, hi = -1;
    int32_t n = VYX_HashGetIntIndex(t, &lo, &hi, -1);
    if (n > 0 && lo == 0 && n == hi + 1) {
        for (int32_t i = 0; i < n; ++i) {
            print_at(L, VYX_HashGetInt(t, i), false, precision, depth + 1, out);
            out.push_back(',');
        }
    } else if (n > 0) {
        for (int32_t p = 0; p < t->node_count; ++p) {
            const HashNode& node = t->nodes[p];
            if (node.key.type != VT_INT) continue;
            print_at(L, &node.key, true, precision, depth + 1, out);
            out.push_back(':');
            print_at(L, &node.value, false, precision, depth + 1, out);
            out.push_back(',');
        }
    }
    for (int32_t i = 0; i < t->order_count; ++i) {
        const HashNode* node = t->order[i];
        if (node->key.type != VT_STRBLOCK) continue;
        print_at(L, &node->key, true, precision, depth + 1, out);
        out.push_back(':');
        print_at(L, &node->value, false, precision, depth + 1, out);
        out.push_back(',');
    }
    if (out.size() > start && out.back() == ',') out.pop_back();
    out.push_back(')');
}

void print_table_or_nil(VYX_State* L, Hash* t, int precision, int depth, std::string& out) {
    if (t) print_table(L, t, true, precision, depth, out);
    else out += "NIL";
}

void print_matrix(VYX_State* L, const MatrixData* m, int precision, int depth, std::string& out) {
    char head[64];
    std::snprintf(head, sizeof head, "CreateMatrix(%d,%d,", m->cols, m->rows);
    out += head;
    out += "array(";
    for (int32_t c = 0; c < m->cols; ++c) {
        if (c) out.push_back(',');
        print_at(L, &m->cells[c], true, precision, depth + 1, out);
    }
    out.push_back(')');
    int64_t cells = static_cast<int64_t>(m->rows) * m->cols;
    if (cells < 1) {
        out.push_back(')');
        return;
    }
    out += ",\r\n";
    for (int64_t i = 0; i < cells; ++i) {
        if (i) out.push_back(',');
        print_at(L, &m->cells[m->cols + i], true, precision, depth + 1, out);
    }
    out.push_back(')');
}

void print_at(VYX_State* L, const TObject* v, bool top_level, int precision, int depth, std::string& out) {
    if (depth > kMaxDepth) {
        out += "<...>";
        return;
    }
    char num[64];
    void* p = v ? vyx_payload_ptr(v) : nullptr;
    switch (vyx_type(v)) {
    case VT_INT:
        std::snprintf(num, sizeof num, "%d", vyx_payload_int(v));
        out += num;
        break;
    case VT_REAL: out += real_text(vyx_payload_real(v), precision); break;
    case VT_STRING:
    case VT_STRBLOCK: {
        size_t n = 0;
        const char* bytes = narrow_bytes(v, &n);
        quote_into(bytes, n, out);
        break;
    }
    case VT_TABLE:
        if (p) print_table(L, static_cast<Hash*>(p), top_level, precision, depth, out);
        else out += "NIL";
        break;
    case VT_FUNCTION: out += "<Function>"; break;
    case VT_GRAPH: {
        auto* g = static_cast<const GraphData*>(p);
        if (!g) {
            out += "NIL";
            break;
        }
        std::snprintf(num, sizeof num, "encodeGraph(%d,", g->number);
        out += num;
        quote_into(g->name, strnlen(g->name, sizeof g->name), out);
        out.push_back(',');
        print_table_or_nil(L, g->second_table, precision, depth + 1, out);
        out.push_back(',');
        print_table_or_nil(L, g->first_table, precision, depth + 1, out);
        out.push_back(')');
        break;
    }
    case VT_GRAPHGROUP: {
        auto* g = static_cast<const GraphGroupData*>(p);
        if (!g) {
            out += "NIL";
            break;
        }
        out += "encodeGraphGroup(";
        print_table_or_nil(L, g->second_table, precision, depth + 1, out);
        out.push_back(',');
        print_table_or_nil(L, g->first_table, precision, depth + 1, out);
        out.push_back(')');
        break;
    }
    case VT_NIL: out += "NIL"; break;
    case VT_BINARY: {
        size_t n = 0;
        const char* bytes = narrow_bytes(v, &n);
        out += "binary(";
        quote_into(bytes, n, out);
        out.push_back(')');
        break;
    }
    case VT_OBJECT: {
        auto* box = static_cast<const AnyBox*>(p);
        if (!box) {
            out += "<object:null>";
            break;
        }
        const char* name = box->manager && box->manager->type_name ? box->manager->type_name : "";
        std::snprintf(num, sizeof num, "#0x%" PRIxPTR ">", reinterpret_cast<uintptr_t>(box->data));
        out += "<object:";
        out += name;
        out += num;
        break;
    }
    case VT_MATRIX:
        if (p) print_matrix(L, static_cast<const MatrixData*>(p), precision, depth, out);
        else out += "NIL";
        break;
    case VT_INT64:
        std::snprintf(num, sizeof num, "%" PRId64 "L", vyx_payload_int64(v));
        out += num;
        break;
    case VT_FIELDREF: {
        out += "<ClassFieldRef:";
        const TObject* target;
        std::memcpy(&target, reinterpret_cast<const uint8_t*>(v) + 9, sizeof target);
        if (target) print_at(L, target, true, precision, depth + 1, out);
        out += "/>";
        break;
    }
    case VT_SELF: out += "<self>"; break;
    case VT_WSTRING: {
        std::string narrow = utf16_to_mbcs_lenient(VYX_AsWString(v), static_cast<size_t>(VYX_WStringLen(v)));
        out += "L\"";
        out += escape_text(narrow.data(), narrow.size());
        out.push_back('"');
        break;
    }
    case VT_CLOSURE: out += "<closure>"; break;
    case VT_FUNCPTR: out += "<funcptr>"; break;
    default: out += "\"N/A\""; break;
    }
}

}  // namespace

std::string real_text(double x, int precision) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    if (precision >= 0 && x - std::trunc(x) != 0.0) x = VYX_SimpleRoundTo(x, -precision);
    if ((x >= 1e-8 && x < 1) || (x > -1 && x <= -1e-8)) {
        char raw[64];
        std::snprintf(raw, sizeof raw, "%.16f", x);
        std::string s(raw);
        strip_trailing_zeros(s);
        return s;
    }
    std::string s = sixteen_digits(x);
    if (!s.empty() && s.back() == '.') s.push_back('0');
    size_t dot_e = s.find(".e");
    if (dot_e != std::string::npos) return s.substr(0, dot_e + 1) + "0" + s.substr(dot_e + 1);
    return s;
}

std::string escape_text(const char* bytes, size_t length) {
    std::string out;
    if (!bytes) return out;
    if (length == 0) length = std::strlen(bytes);
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        switch (b) {
        case 0: out += "\\0"; continue;
        case 7: out += "\\a"; continue;
        case 8: out += "\\b"; continue;
        case 9: out += "\\t"; continue;
        case 10: out += "\\n"; continue;
        case 11: out += "\\v"; continue;
        case 12: out += "\\f"; continue;
        case 13: out += "\\r"; continue;
        case '"':
        case '\'':
        case '\\':
            out.push_back('\\');
            out.push_back(static_cast<char>(b));
            continue;
        default: break;
        }
        if (b < 32) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
            continue;
        }
        out.push_back(static_cast<char>(b));
        if (b >= 0x81 && b <= 0xFE && i + 1 < length) {
            auto next = static_cast<unsigned char>(bytes[i + 1]);
            if ((next >= 0x30 && next <= 0x39) || (next >= 0x40 && next <= 0x7E) ||
                (next >= 0x80 && next <= 0xFE)) {
                out.push_back(static_cast<char>(next));
                ++i;
            }
        }
    }
    return out;
}

void print_value(VYX_State* L, const TObject* v, bool top_level, int precision, std::string& out) {
    print_at(L, v, top_level, precision, 0, out);
}

}  // namespace vyx::kernel

extern "C" VYX_API char* VYX_ObjToStr(VYX_State* L, const TObject* v, int32_t) {
    try {
        std::string text;
        vyx::kernel::print_value(L, v, true, -1, text);
        return VYX_StrdupEx(text.data(), text.size());
    } catch (...) {
        return nullptr;
    }
}
