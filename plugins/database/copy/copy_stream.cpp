/*
 * Writes column vectors as rows of COPY text and hands them to pg::copy_in. can_stream comes
 * first: it admits only the element codes that append_element can write, and asks the server for
 * the column types when bytes are involved. stream_column_vectors then keeps one ElementCursor per
 * column and builds each row by taking the next element from every cursor, so the vectors must
 * stay unchanged until it returns.
 */
#include "copy/copy_stream.h"

#include <algorithm>

#include <fmt/format.h>

#include "binding/binding_list.h"
#include "copy/copy_bind.h"
#include "copy/pg_copy.h"
#include "routes/pg_text.h"
#include "binding/readers.h"

namespace vyx::database {
namespace {

void append_bytes_field(std::string& out, const std::string& bytes) {
    pg::append_copy_field(out, bytes.data(), bytes.size());
}

void append_text_field(std::string& out, const TObject* v) {
    if (vyx_type(v) == VT_STRING) {
        const char* p = VYX_AsString(v);
        const int32_t n = VYX_StringLen(v);
        // An empty string appends nothing, and COPY's text format reads an empty field as an empty
        // string, not as NULL, which is \N by default.
        if (p && n > 0) pg::append_copy_field(out, p, static_cast<std::size_t>(n));
        return;
    }
    append_bytes_field(out, read_copy_text(v));
}

// One element in COPY's text form, read as bulk copy's vector binding of element type `code` reads it.
void append_element(std::string& out, int code, const TObject* v) {
    using pg::append_integer_text;
    switch (code) {
        case 0: case 5: append_integer_text(out, read_int<Poco::Int32>(v)); return;
        // The 8-bit types are character types in C++, so they are widened to int to be formatted
        // as numbers.
        case 1: append_integer_text(out, static_cast<int>(read_int<Poco::Int8>(v))); return;
        case 2: append_integer_text(out, static_cast<int>(read_int<Poco::UInt8>(v))); return;
        case 3: append_integer_text(out, read_int<Poco::Int16>(v)); return;
        case 4: append_integer_text(out, read_int<Poco::UInt16>(v)); return;
        case 6: append_integer_text(out, read_int<Poco::UInt32>(v)); return;
        case 7: append_integer_text(out, read_int<Poco::Int64>(v)); return;
        case 8: append_integer_text(out, read_int<Poco::UInt64>(v)); return;
        case 9: pg::append_real_text(out, read_real<float>(v)); return;
        case 10: pg::append_real_text(out, read_real<double>(v)); return;
        case 11: append_text_field(out, v); return;
        case 18: append_bytes_field(out, read_text(v)); return;
        case 12: append_bytes_field(out, utf8_of(read_copy_wide(v))); return;
        case 13: {
            const Blob b = read_copy_blob(v);
            // Code 13 goes out in bytea's hex form, whereas code 14 below sends the same kind of
            // bytes as escaped text.
            pg::append_copy_bytea(out, b.rawContent(), b.size());
            return;
        }
        case 14: {
            const Blob b = read_copy_blob(v);
            pg::append_copy_field(out, reinterpret_cast<const char*>(b.rawContent()), b.size());
            return;
        }
        case 15: pg::append_date_text(out, read_date_element(v)); return;
        case 16: pg::append_time_text(out, read_time_element(v)); return;
        case 17: pg::append_datetime_text(out, read_datetime_element(v)); return;
        // Not reached for columns that can_stream accepted; a new code needs a case here as well
        // as a wider range there.
        default: return;
    }
}

// The integer-keyed elements of a vector in key order.
class ElementCursor {
public:
    explicit ElementCursor(Hash* t) : t_(t) {}
    const TObject* next() {
        while (t_ && pos_ < t_->node_count) {
            // The position moves past every node looked at, so entries with other keys are skipped
            // for good. The key's value is not compared with the row number: a gap in the keys
            // would shift all later elements of that column up by a row.
            const HashNode& n = t_->nodes[pos_++];
            if (n.key.type == VT_INT) return &n.value;
        }
        return nullptr;
    }

private:
    Hash* t_;
    int32_t pos_ = 0;
};

std::string column_list(const std::vector<StreamColumn>& columns) {
    std::string names;
    for (const StreamColumn& c : columns) {
        if (!names.empty()) names += ',';
        // Identifiers are joined as they stand, so they must already be in their SQL form.
        names += c.identifier;
    }
    return names;
}

}  // namespace

bool can_stream(const pg::Connection& c, const std::string& target, const std::vector<StreamColumn>& columns) {
    bool bytes = false;
    for (const StreamColumn& col : columns) {
        if (col.code < 0 || col.code > 18) return false;
        bytes = bytes || col.code == 13;
    }
    // Without a code 13 column the answer needs no query to the server.
    if (!bytes) return true;
    // BLOB is how the library describes bytea and uuid alike; only bytea takes the bytes as they are
    const std::vector<unsigned> types =
        pg::result_column_types(c, fmt::format("SELECT {} FROM {} WHERE 1<>1", column_list(columns), target));
    // The query names the columns in the order of the vector, so types[i] belongs to columns[i]; a
    // differing count, such as no result at all, would break that pairing.
    if (types.size() != columns.size()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].code == 13 && types[i] != pg::kByteaType) return false;
    return true;
}

int64_t stream_column_vectors(const pg::Connection& c, const std::string& target,
                              const std::vector<StreamColumn>& columns, int32_t rows, int32_t batch) {
    const std::string sql = fmt::format("COPY {} ({}) FROM STDIN", target, column_list(columns));
    // The elements are read in key order straight from each vector's node array (integer keys
    // sit there in ascending order): lookups by key would cost a cache miss each.
    std::vector<ElementCursor> cursors;
    // The cursors live outside the batch loop, so each COPY goes on at the element where the last
    // one stopped.
    for (const StreamColumn& col : columns) cursors.emplace_back(col.values);
    int64_t total = 0;
    int32_t start = 0;
    do {
        // With rows 5 and batch 2 the COPYs take rows 0-1, 2-3 and 4; a batch of 0 or less takes
        // all rows in one.
        const int32_t end = batch > 0 ? std::min(rows, start + batch) : rows;
        int32_t row = start;
        total += pg::copy_in(c, sql, [&](std::string& out) {
            // Reached with no rows left only when rows is 0, since the loop body still runs once
            // and issues an empty COPY.
            if (row >= end) return false;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                if (k) out += '\t';
                append_element(out, columns[k].code, cursors[k].next());
            }
            out += '\n';
            // The last row answers false although its text was just appended; copy_in sends the
            // buffer regardless of the answer.
            return ++row < end;
        });
        start = end;
    } while (start < rows);
    return total;
}

}  // namespace vyx::database
