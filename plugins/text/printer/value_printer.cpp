/*
 * Writes a host value as literal text into a sink. value_to_text makes a Printer for the one call
 * and starts it at depth 0; Printer::value chooses the form by type and comes back to itself
 * through tables, matrices, graph values and field references, adding to the depth on the way
 * down. That depth is what ends the printing of a table that contains itself. Text goes to the
 * sink in order, and the one thing taken back is a table's last comma. Reals and strings are built
 * by the free functions at the end, which keep no state.
 */
#include "printer/value_printer.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vyx/host.h"

namespace vyx::text {
namespace {

void strip_trailing_zeros(std::string& s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
}

// 16 significant digits: plain notation for decimal exponents -1 to 15, otherwise a mantissa,
// "e", a sign and at least three exponent digits. Trailing fraction zeros go, the point stays.
std::string sixteen_digits(double x) {
    // One digit before the point and 15 after it make the 16 significant digits; the plain form
    // below just moves the point within them.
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
    // 1234.5 arrives as 1.234500000000000e+03: exponent 3 puts four digits in whole, and the
    // fraction 500000000000 is stripped to 5, giving "1234.5". For 3 the fraction becomes empty
    // and "3." is returned; real_text adds the missing zero.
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
    // 1e20 leaves here as "1.e+020"; real_text puts the zero after the point.
    std::snprintf(exp_text, sizeof exp_text, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return sign + digits.substr(0, 1) + "." + fraction + exp_text;
}

// Narrow bytes of a string (type 2) or string block (type 6) with the host's length.
const char* narrow_bytes(const TObject* v, size_t& n) {
    int32_t len = VYX_StringLen(v);
    // A negative length counts as empty, so the cast cannot turn it into a huge size.
    n = len > 0 ? static_cast<size_t>(len) : 0;
    if (vyx_type(v) == VT_STRBLOCK) {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        return block ? block->text : "";
    }
    return VYX_AsString(v);
}

// Holds what stays the same during one print. The nesting depth is passed as an argument instead,
// so it falls back by itself when a branch returns. The sink is held by reference and must outlive
// the printer.
class Printer {
public:
    Printer(VYX_State* state, TextSink& sink, int digits, WideToNarrowFn converter)
        : L(state), out(sink), precision(digits), wide_to_narrow(converter) {}

    void value(const TObject* v, bool top_level, int depth);

private:
    // An empty text prints two quotes; length 0 never means "measure" here.
    void quoted(const char* bytes, size_t n) {
        if (n == 0) out.append("\"\"");
        else out.append(quote_text(bytes, n));
    }
    void table(Hash* t, bool top_level, int depth);
    // Passes top_level as true, so a table inside a graph value prints the word "array", unlike a
    // table that is an element of another table.
    void table_or_nil(Hash* t, int depth) {
        if (t) table(t, true, depth);
        else out.append("NIL");
    }
    void matrix(const MatrixData* m, int depth);
    // Writes key:value and a comma; table removes the comma after the last element. The value is
    // not top level, so a nested table prints as "(...)" without the word "array".
    void entry(const TObject* key, const TObject* val, int depth) {
        value(key, true, depth + 1);
        out.append_char(':');
        value(val, false, depth + 1);
        out.append_char(',');
    }

    VYX_State* L;
    TextSink& out;
    int precision;
    WideToNarrowFn wide_to_narrow;
};

// Prints integer keys first and string block keys after them. Values 10 and 20 under 0 and 1 plus
// 30 under "a" give array(10,20,"a":30).
void Printer::table(Hash* t, bool top_level, int depth) {
    out.append(top_level ? "array(" : "(");
    size_t start = out.size();
    int32_t lo = -1, hi = -1;
    int32_t n = VYX_HashGetIntIndex(t, &lo, &hi, -1);
    // Keys that start at 0 and number hi + 1 have no gaps, so their positions say enough and the
    // keys are left out. Keys 1 and 2 fail the test with lo 1, and print as array(1:10,2:20).
    if (n > 0 && lo == 0 && n == hi + 1) {
        for (int32_t i = 0; i < n; ++i) {
            value(VYX_HashGetInt(t, i), false, depth + 1);
            out.append_char(',');
        }
    } else if (n > 0) {
        for (int32_t p = 0; p < t->node_count; ++p) {
            const HashNode& node = t->nodes[p];
            if (node.key.type == VT_INT) entry(&node.key, &node.value, depth);
        }
    }
    // The order list settles the sequence of the string keys; its entries may be null. Integer
    // keys are passed over here because they have been printed above.
    for (int32_t i = 0; i < t->order_count; ++i) {
        const HashNode* node = t->order[i];
        if (node && node->key.type == VT_STRBLOCK) entry(&node->key, &node->value, depth);
    }
    // An element writes its comma after itself, so one is left over at the end. An empty table has
    // written nothing since start and stays "array()".
    if (out.size() > start && out.last_char() == ',') out.drop_last();
    out.append_char(')');
}

// cells holds the cols column heads first and then the values row by row. Heads "a" and "b" with
// one row 1, 2 print as CreateMatrix(2,1,array("a","b"), then a line break and 1,2).
void Printer::matrix(const MatrixData* m, int depth) {
    char head[64];
    std::snprintf(head, sizeof head, "CreateMatrix(%d,%d,", m->cols, m->rows);
    out.append(head);
    out.append("array(");
    for (int32_t c = 0; c < m->cols; ++c) {
        if (c) out.append_char(',');
        value(&m->cells[c], true, depth + 1);
    }
    out.append_char(')');
    // Widened before multiplying, since the product of two 32-bit counts can exceed 32 bits.
    int64_t cells = static_cast<int64_t>(m->rows) * m->cols;
    // Without values the literal ends after the heads, with no comma:
    // CreateMatrix(2,0,array("a","b")).
    if (cells < 1) {
        out.append_char(')');
        return;
    }
    out.append(",\r\n");
    for (int64_t i = 0; i < cells; ++i) {
        if (i) out.append_char(',');
        value(&m->cells[m->cols + i], true, depth + 1);
    }
    out.append_char(')');
}

void Printer::value(const TObject* v, bool top_level, int depth) {
    // Tested before the value is looked at. Depth 512 still prints; 513 gives the marker and goes
    // no deeper.
    if (depth > kMaxPrintDepth) {
        out.append("<...>");
        return;
    }
    char num[64];
    void* p = v ? vyx_payload_ptr(v) : nullptr;
    switch (vyx_type(v)) {
    case VT_INT:
        std::snprintf(num, sizeof num, "%d", vyx_payload_int(v));
        out.append(num);
        break;
    case VT_REAL: out.append(real_text(vyx_payload_real(v), precision)); break;
    case VT_STRING:
    case VT_STRBLOCK: {
        size_t n = 0;
        const char* bytes = narrow_bytes(v, n);
        quoted(bytes, n);
        break;
    }
    case VT_TABLE:
        if (p) table(static_cast<Hash*>(p), top_level, depth);
        else out.append("NIL");
        break;
    case VT_FUNCTION: out.append("<Function>"); break;
    case VT_GRAPH: {
        auto* g = static_cast<const GraphData*>(p);
        if (!g) {
            out.append("NIL");
            break;
        }
        std::snprintf(num, sizeof num, "encodeGraph(%d,", g->number);
        out.append(num);
        // The name is read up to its NUL, but never past its 36 bytes of room.
        quoted(g->name, strnlen(g->name, sizeof g->name));
        out.append_char(',');
        // second_table is written before first_table, here and for graph groups; the order is part
        // of the literal.
        table_or_nil(g->second_table, depth + 1);
        out.append_char(',');
        table_or_nil(g->first_table, depth + 1);
        out.append_char(')');
        break;
    }
    case VT_GRAPHGROUP: {
        auto* g = static_cast<const GraphGroupData*>(p);
        if (!g) {
            out.append("NIL");
            break;
        }
        out.append("encodeGraphGroup(");
        table_or_nil(g->second_table, depth + 1);
        out.append_char(',');
        table_or_nil(g->first_table, depth + 1);
        out.append_char(')');
        break;
    }
    case VT_NIL: out.append("NIL"); break;
    case VT_BINARY: {
        // The bytes are escaped like a string, so a zero byte prints as \0. A missing payload or a
        // length below 1 prints binary("").
        int32_t len = v->length;
        out.append("binary(");
        quoted(static_cast<const char*>(p) ? static_cast<const char*>(p) : "",
               p && len > 0 ? static_cast<size_t>(len) : 0);
        out.append_char(')');
        break;
    }
    case VT_OBJECT: {
        auto* box = static_cast<const AnyBox*>(p);
        if (!box) {
            out.append("<object:null>");
            break;
        }
        const char* name = box->manager && box->manager->type_name ? box->manager->type_name : "";
        // The name is appended on its own because its length has no limit here, while the address
        // always fits in num.
        std::snprintf(num, sizeof num, "#0x%" PRIxPTR ">", reinterpret_cast<uintptr_t>(box->data));
        out.append("<object:");
        out.append(name);
        out.append(num);
        break;
    }
    case VT_MATRIX:
        if (p) matrix(static_cast<const MatrixData*>(p), depth);
        else out.append("NIL");
        break;
    case VT_INT64:
        // The L suffix tells a 64-bit 5, printed "5L", from a 32-bit "5".
        std::snprintf(num, sizeof num, "%" PRId64 "L", vyx_payload_int64(v));
        out.append(num);
        break;
    case VT_FIELDREF: {
        out.append("<ClassFieldRef:");
        const TObject* target;
        // The target's address lies 9 bytes into the value, where a pointer need not be aligned,
        // so it is copied out bytewise. A null target prints "<ClassFieldRef:/>".
        std::memcpy(&target, reinterpret_cast<const uint8_t*>(v) + 9, sizeof target);
        if (target) value(target, true, depth + 1);
        out.append("/>");
        break;
    }
    case VT_SELF: out.append("<self>"); break;
    case VT_WSTRING: {
        int32_t units = VYX_WStringLen(v);
        out.append(quote_wide_text(VYX_AsWString(v), units > 0 ? static_cast<size_t>(units) : 0,
                                   wide_to_narrow));
        break;
    }
    case VT_CLOSURE: out.append("<closure>"); break;
    case VT_FUNCPTR: out.append("<funcptr>"); break;
    default: out.append("\"N/A\""); break;
    }
}

}  // namespace

void value_to_text(VYX_State* L, const TObject* v, bool top_level, TextSink& out, int precision,
                   WideToNarrowFn wide_to_narrow) {
    Printer(L, out, precision, wide_to_narrow).value(v, top_level, 0);
}

// Gives a real a point with a digit after it, so that it does not read back as an integer: 3
// becomes "3.0" and 1e20 becomes "1.0e+020".
std::string real_text(double x, int precision) {
    // NaN and the infinities leave first; the range tests and digit handling below expect a finite
    // number.
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    if (precision >= 0 && x - std::trunc(x) != 0.0) x = VYX_SimpleRoundTo(x, -precision);
    // Keeps small fractions out of exponent form: 0.001 prints "0.001", where sixteen_digits would
    // give an exponent. Below 1e-8 the exponent form is used, so 1e-9 prints "1.0e-009". The range
    // is tested after rounding, and a value rounded to 0 goes on to print "0.0".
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
    // Length 0 asks for a NUL-terminated text, so a caller with a counted, possibly empty text
    // must deal with 0 itself, as Printer::quoted does.
    if (length == 0) length = std::strlen(bytes);
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, because a plain char may be signed and bytes from 0x80 up would then fall
        // under the control character test.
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
        // Control characters without a short escape: 27 becomes \x1b.
        if (b < 32) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
            continue;
        }
        out.push_back(static_cast<char>(b));
        // The host code page is double-byte: a lead byte takes its trail byte along unescaped.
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

std::string quote_text(const char* bytes, size_t length) {
    std::string out = "\"";
    out += escape_text(bytes, length);
    out.push_back('"');
    return out;
}

std::string quote_wide_text(const char16_t* text, size_t units, WideToNarrowFn wide_to_narrow) {
    // Null text, zero units, a null converter and a failed conversion all end as L"".
    std::string narrow = text && units && wide_to_narrow ? wide_to_narrow(text, units) : std::string();
    std::string out = "L\"";
    if (!narrow.empty()) out += escape_text(narrow.data(), narrow.size());
    out.push_back('"');
    return out;
}

}  // namespace vyx::text
