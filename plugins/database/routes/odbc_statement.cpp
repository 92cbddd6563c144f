#include "routes/odbc_statement.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <list>
#include <typeinfo>
#include <vector>

#include <Poco/Data/Column.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/LOB.h>
#include <Poco/Data/ODBC/Extractor.h>
#include <Poco/Data/ODBC/ODBCStatementImpl.h>
#include <Poco/Data/ODBC/SessionImpl.h>
#include <Poco/Exception.h>
#include <Poco/UUID.h>

namespace sqldb {
namespace {

using Poco::Data::AbstractExtraction;
using Poco::Data::AbstractExtractor;
using Poco::Data::Column;
using Poco::Data::InternalExtraction;
using Poco::Data::MetaColumn;

// Binary large objects read with the chunked reader of character large objects, which asks the
// driver for raw bytes (SQL_C_BINARY) until the value is complete: embedded zero bytes and
// every length up to the session's maximum field size come through.
struct ReadChunkedBlob {
    bool operator()(AbstractExtractor& ext, std::size_t pos, Poco::Data::BLOB& value) const {
        Poco::Data::CLOB bytes;
        if (!ext.extract(pos, bytes)) return false;
        const std::vector<char>& raw = bytes.content();
        value = Poco::Data::BLOB(std::vector<unsigned char>(raw.begin(), raw.end()));
        return true;
    }
};

// GUID columns arrive as the driver's SQLGUID structure, whose first three fields are in the
// host's byte order; the connector reads all sixteen bytes in network order. Turning those fields
// back gives the value the server holds.
struct ReadGuidInOrder {
    bool operator()(AbstractExtractor& ext, std::size_t pos, Poco::UUID& value) const {
        if (!ext.extract(pos, value)) return false;
        if constexpr (std::endian::native == std::endian::little) {
            char bytes[16];
            value.copyTo(bytes);
            std::reverse(bytes, bytes + 4);
            std::reverse(bytes + 4, bytes + 6);
            std::reverse(bytes + 6, bytes + 8);
            value.copyFrom(bytes);
        }
        return true;
    }
};

// A result column read by Read instead of the connector's own extraction. It is still the
// internal extraction that record sets look for, so rows read through it as before.
template <class C, class Read>
class ColumnReader final : public InternalExtraction<C> {
public:
    ColumnReader(C* values, const MetaColumn& meta, Poco::UInt32 data_set)
        : InternalExtraction<C>(*values, new Column<C>(meta, values), Poco::Data::Position(data_set)),
          values_(*values) {}

    std::size_t extract(std::size_t pos) override {
        typename C::value_type value{};
        const bool present = Read{}(*this->getExtractor(), pos, value);
        values_.push_back(std::move(value));
        nulls_.push_back(!present);
        return 1u;
    }

    bool isNull(std::size_t row) const override {
        if (row >= nulls_.size()) throw Poco::RangeException("row of a result column");
        return nulls_[row];
    }

    void reset() override {
        InternalExtraction<C>::reset();
        nulls_.clear();
    }

private:
    C& values_;
    std::deque<bool> nulls_;
};

// True for the connector's internal extraction of a result column of T, in whichever container
// the session keeps rows (not for the caller's own output targets, say).
template <class T>
bool is_internal_column_of(const AbstractExtraction& e) {
    const std::type_info& type = typeid(e);
    return type == typeid(InternalExtraction<std::deque<T>>) || type == typeid(InternalExtraction<std::vector<T>>) ||
           type == typeid(InternalExtraction<std::list<T>>);
}

// Replaces the internal extraction at slot, the result column described by meta, by a
// ColumnReader keeping its rows in the same kind of container.
template <class T, class Read>
void replace_column(AbstractExtraction::Ptr& slot, const MetaColumn& meta) {
    const AbstractExtraction& old = *slot;
    AbstractExtraction::Ptr reader;
    if (typeid(old) == typeid(InternalExtraction<std::deque<T>>))
        reader = new ColumnReader<std::deque<T>, Read>(new std::deque<T>, meta, old.position());
    else if (typeid(old) == typeid(InternalExtraction<std::vector<T>>))
        reader = new ColumnReader<std::vector<T>, Read>(new std::vector<T>, meta, old.position());
    else
        reader = new ColumnReader<std::list<T>, Read>(new std::list<T>, meta, old.position());
    reader->setExtractor(old.getExtractor());
    reader->setLimit(old.getLimit());
    reader->setEmptyStringIsNull(old.getEmptyStringIsNull());
    reader->setForceEmptyString(old.getForceEmptyString());
    slot = reader;
}

class OdbcStatementImpl final : public Poco::Data::ODBC::ODBCStatementImpl {
public:
    explicit OdbcStatementImpl(Poco::Data::ODBC::SessionImpl& session) : ODBCStatementImpl(session) {}

protected:
    // Rows are read here, one call per row, after the result columns of the current data set
    // have been set up: the columns the connector reads wrongly get their own readers first.
    std::size_t next() override {
        repair_columns();
        return ODBCStatementImpl::next();
    }

private:
    void repair_columns() {
        Poco::Data::AbstractExtractionVec& columns = extractions();
        const auto* odbc = dynamic_cast<const Poco::Data::ODBC::Extractor*>(extractor().get());
        const bool fetched_by_value = odbc && odbc->getDataExtraction() == Poco::Data::ODBC::Preparator::DE_MANUAL;
        // Internal extractions are made one per result column, in column order, and only when
        // the caller gave no output targets of its own.
        for (std::size_t c = 0; c < columns.size(); ++c) {
            AbstractExtraction::Ptr& slot = columns[c];
            if (!slot || !slot->getExtractor()) continue;
            if (fetched_by_value && is_internal_column_of<Poco::Data::BLOB>(*slot))
                replace_column<Poco::Data::BLOB, ReadChunkedBlob>(slot, metaColumn(c));
            else if (is_internal_column_of<Poco::UUID>(*slot))
                replace_column<Poco::UUID, ReadGuidInOrder>(slot, metaColumn(c));
        }
    }
};

}  // namespace

Poco::Data::Statement new_statement(Poco::Data::Session& session) {
    if (auto* odbc = dynamic_cast<Poco::Data::ODBC::SessionImpl*>(session.impl()))
        return Poco::Data::Statement(new OdbcStatementImpl(*odbc));
    return Poco::Data::Statement(session);
}

}  // namespace sqldb
