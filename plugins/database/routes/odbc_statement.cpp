#include "routes/odbc_statement.h"

#include "routes/odbc_cells.h"

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <Poco/Data/Column.h>
#include <Poco/Data/DataException.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/LOB.h>
#include <Poco/Data/ODBC/Extractor.h>
#include <Poco/Data/ODBC/ODBCStatementImpl.h>
#include <Poco/Data/ODBC/SessionImpl.h>
#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/UUID.h>

#include "sessions/dbwrap.h"

namespace vyx::database {
namespace {

using Poco::Data::AbstractExtraction;
using Poco::Data::Column;
using Poco::Data::InternalExtraction;
using Poco::Data::MetaColumn;

// True when the driver, asked on a statement handle of its own, describes text as a statement
// without result columns; false when it can't describe it (the server refused it).
bool described_without_columns(SQLHDBC dbc, const std::string& text) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return false;
    SQLSMALLINT columns = -1;
    std::string copy = text;  // the driver takes a text it may write
    const bool described =
        SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(copy.data()), static_cast<SQLINTEGER>(copy.size()))) &&
        SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return described && columns == 0;
}

// A result column read by Read instead of the connector's own extraction. It is still the
// internal extraction that record sets look for, so rows read through it as before. A cell the
// column's type cannot hold is NULL there, and its text is held here.
template <class C, class Read>
class ColumnReader final : public InternalExtraction<C>, public HeldTexts {
public:
    ColumnReader(C* values, const MetaColumn& meta, Poco::UInt32 data_set)
        : InternalExtraction<C>(*values, new Column<C>(meta, values), Poco::Data::Position(data_set)),
          values_(*values) {}

    std::size_t extract(std::size_t pos) override {
        typename C::value_type value{};
        std::optional<std::string> text;
        const bool present = Read{}(*this->getExtractor(), pos, value, text);
        if (text) texts_.emplace(nulls_.size(), std::move(*text));
        values_.push_back(std::move(value));
        nulls_.push_back(!present || texts_.count(nulls_.size()) > 0);
        return 1u;
    }

    bool isNull(std::size_t row) const override {
        if (row >= nulls_.size()) throw Poco::RangeException("row of a result column");
        return nulls_[row];
    }

    void reset() override {
        InternalExtraction<C>::reset();
        nulls_.clear();
        texts_.clear();
    }

    const std::string* held_text(std::size_t row) const override {
        const auto it = texts_.find(row);
        return it == texts_.end() ? nullptr : &it->second;
    }

private:
    C& values_;
    std::deque<bool> nulls_;
    std::map<std::size_t, std::string> texts_;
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
    OdbcStatementImpl(Poco::Data::ODBC::SessionImpl& session, ColumnCheck check)
        : ODBCStatementImpl(session), dbc_(const_cast<SQLHDBC>(session.dbc().handle())), check_(std::move(check)) {}

protected:
    // The library asks the driver for the count of result columns twice: when it makes its
    // column readers and again when it has made them. A driver that could not describe the
    // statement (psqlODBC after its server refused the statement's preparation) may answer 0 and
    // then more, and the library would read column descriptions it never made (the process ended
    // there). Such a statement fails instead. (A procedure call, "{call ...}", has its columns
    // described later, as its results come.)
    void compileImpl() override {
        ODBCStatementImpl::compileImpl();
        if (extractions().empty() && !procedure_call() && columnsReturned() > 0)
            throw Poco::Data::DataException("[ODBC]: the driver could not describe the statement's result columns");
        // (a procedure call's columns come with its results)
        if (check_ && !procedure_call()) {
            const std::size_t columns = columnsReturned();
            // The library answers no columns also for a statement the driver could not describe
            // (psqlODBC when its server refused the preparation): such a statement runs and fails
            // with the server's message.
            if (columns > 0 || described_without_columns(dbc_, toString())) check_(columns);
        }
    }

    // Rows are read here, one call per row, after the result columns of the current data set
    // have been set up: the columns the connector reads wrongly get their own readers first.
    std::size_t next() override {
        repair_columns();
        return ODBCStatementImpl::next();
    }

private:
    SQLHDBC dbc_;
    ColumnCheck check_;

    // The text in braces, as the library tells a procedure call.
    bool procedure_call() const {
        const std::string text = Poco::trim(toString());
        return text.size() >= 2 && text.front() == '{' && text.back() == '}';
    }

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
            else if (fetched_by_value && is_internal_column_of<Poco::Data::Time>(*slot))
                replace_column<Poco::Data::Time, ReadTimeOrText>(slot, metaColumn(c));
            else if (is_internal_column_of<Poco::Data::Date>(*slot))
                replace_column<Poco::Data::Date, ReadDateOrNull>(slot, metaColumn(c));
            else if (is_internal_column_of<Poco::DateTime>(*slot))
                replace_column<Poco::DateTime, ReadDateOrNull>(slot, metaColumn(c));
        }
    }
};

}  // namespace

namespace {

// The extractions of a statement, which the library keeps to the statement and its record sets.
struct ExtractionsOf : Poco::Data::Statement {
    static const Poco::Data::AbstractExtractionVec& of(const Poco::Data::Statement& st) {
        return (st.*&ExtractionsOf::extractions)();
    }
};

}  // namespace

const HeldTexts* held_texts(const Poco::Data::RecordSet& rs, std::size_t column) {
    // A record set is its statement (a base the library keeps private, which only this form of
    // conversion reaches).
    const auto& statement = (const Poco::Data::Statement&)rs;
    const Poco::Data::AbstractExtractionVec& columns = ExtractionsOf::of(statement);
    if (column >= columns.size() || !columns[column]) return nullptr;
    return dynamic_cast<const HeldTexts*>(columns[column].get());
}

Poco::Data::Statement new_statement(Poco::Data::Session& session, const ColumnCheck& check) {
    if (auto* odbc = dynamic_cast<Poco::Data::ODBC::SessionImpl*>(dbwrap::connector_session(session)))
        return Poco::Data::Statement(new OdbcStatementImpl(*odbc, check));
    return Poco::Data::Statement(session);
}

}  // namespace vyx::database
