/*
 * Runs a text on its own ODBC statement handle and gathers each result it answers into one
 * DataSets. The connector's preparator, binder and extractor share that handle: the text is
 * prepared first, the bindings are bound, and a callback then executes and reads. Reading walks
 * from result to result, turning those with columns into sets of names, types and rows and adding
 * the row counts of the others to one total. Each cell carries its own type code, because a cell
 * may end up with another type than its column.
 */
#include "routes/odbc_data_sets.h"

#include <sql.h>
#include <sqlext.h>

#include <Poco/Any.h>
#include <Poco/Data/DataException.h>
#include <Poco/Data/ODBC/Binder.h>
#include <Poco/Data/ODBC/Extractor.h>
#include <Poco/Data/ODBC/ODBCException.h>
#include <Poco/Data/ODBC/ODBCMetaColumn.h>
#include <Poco/Data/ODBC/Preparator.h>
#include <Poco/Data/ODBC/SessionImpl.h>
#include <Poco/Data/ODBC/TypeInfo.h>
#include <Poco/TextEncoding.h>

#include "routes/odbc_cells.h"

namespace vyx::database::odbc {
namespace {

using namespace Poco::Data::ODBC;
using Poco::Data::MetaColumn;
using Poco::Dynamic::Var;

// A NULL cell becomes an empty Var, so it stays distinct from a zero or an empty string.
template <class T>
Var typed(Extractor& ext, std::size_t pos) {
    T value{};
    if (!ext.extract(pos, value)) return Var();
    return Var(value);
}

// Read is one of the stateless cell readers. When it hands back text, the cell's code is changed
// along with its value, so this cell alone departs from the column's type.
template <class T, class Read>
Var read_with(Extractor& ext, std::size_t pos, DataSet::Cell& cell) {
    T value{};
    std::optional<std::string> text;
    if (!Read{}(ext, pos, value, text)) return Var();
    if (text) {
        cell.code = 11;  // the driver's text, the type could not hold the value
        return Var(*text);
    }
    return Var(value);
}

// One cell of the current row, read as the connector's record sets read its column type.
DataSet::Cell read_cell(Extractor& ext, std::size_t pos, int type) {
    DataSet::Cell cell;
    cell.code = type;
    switch (type) {
        case MetaColumn::FDT_BOOL: cell.value = typed<bool>(ext, pos); break;
        case MetaColumn::FDT_INT8: cell.value = typed<Poco::Int8>(ext, pos); break;
        case MetaColumn::FDT_UINT8: cell.value = typed<Poco::UInt8>(ext, pos); break;
        case MetaColumn::FDT_INT16: cell.value = typed<Poco::Int16>(ext, pos); break;
        case MetaColumn::FDT_UINT16: cell.value = typed<Poco::UInt16>(ext, pos); break;
        case MetaColumn::FDT_INT32: cell.value = typed<Poco::Int32>(ext, pos); break;
        case MetaColumn::FDT_UINT32: cell.value = typed<Poco::UInt32>(ext, pos); break;
        case MetaColumn::FDT_INT64: cell.value = typed<Poco::Int64>(ext, pos); break;
        case MetaColumn::FDT_UINT64: cell.value = typed<Poco::UInt64>(ext, pos); break;
        case MetaColumn::FDT_FLOAT: cell.value = typed<float>(ext, pos); break;
        case MetaColumn::FDT_DOUBLE: cell.value = typed<double>(ext, pos); break;
        case MetaColumn::FDT_WSTRING: cell.value = typed<Poco::UTF16String>(ext, pos); break;
        case MetaColumn::FDT_BLOB: cell.value = read_with<Poco::Data::BLOB, ReadChunkedBlob>(ext, pos, cell); break;
        case MetaColumn::FDT_CLOB: cell.value = typed<Poco::Data::CLOB>(ext, pos); break;
        case MetaColumn::FDT_DATE: cell.value = read_with<Poco::Data::Date, ReadDateOrNull>(ext, pos, cell); break;
        case MetaColumn::FDT_TIME: cell.value = read_with<Poco::Data::Time, ReadTimeOrText>(ext, pos, cell); break;
        case MetaColumn::FDT_TIMESTAMP: cell.value = read_with<Poco::DateTime, ReadDateOrNull>(ext, pos, cell); break;
        case MetaColumn::FDT_UUID: cell.value = read_with<Poco::UUID, ReadGuidInOrder>(ext, pos, cell); break;
        default:
            // A type without a case is read as a string, and the code follows so that it describes
            // the value really stored.
            cell.code = MetaColumn::FDT_STRING;
            cell.value = typed<std::string>(ext, pos);
    }
    return cell;
}

// SQL_NO_DATA passes because it is a regular answer: an update or delete that matches no row gives
// it from SQLExecute. The exception takes its details from the statement handle.
void check(SQLRETURN rc, const StatementHandle& stmt, const char* call) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw StatementException(stmt, call);
}

// Reads every result of the executed statement, in order.
void read_results(const StatementHandle& stmt, Extractor& ext, DataSets& out) {
    for (;;) {
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(stmt, &columns), stmt, "SQLNumResultCols()");
        if (columns > 0) {
            DataSet set;
            for (SQLSMALLINT c = 0; c < columns; ++c) {
                // Columns are described anew for each result, since the statements of one text may
                // answer different ones; positions count from zero here.
                const ODBCMetaColumn meta(stmt, static_cast<std::size_t>(c));
                set.names.push_back(meta.name());
                set.types.push_back(static_cast<int>(meta.type()));
            }
            for (;;) {
                const SQLRETURN rc = SQLFetch(stmt);
                if (rc == SQL_NO_DATA) break;
                check(rc, stmt, "SQLFetch()");
                // Drops the length and NULL marks the extractor remembers from the previous row,
                // which would otherwise be taken for this row's.
                ext.reset();
                std::vector<DataSet::Cell>& row = set.rows.emplace_back();
                row.reserve(static_cast<std::size_t>(columns));
                // Cells are fetched left to right, since many drivers let SQLGetData read columns
                // in ascending order only.
                for (SQLSMALLINT c = 0; c < columns; ++c)
                    row.push_back(read_cell(ext, static_cast<std::size_t>(c), set.types[static_cast<std::size_t>(c)]));
            }
            // A result without rows is still added, so its column names and types reach the
            // caller.
            out.sets.push_back(std::move(set));
        } else {
            SQLLEN written = 0;
            // Drivers answer -1 when the count is unknown, so only positive counts are added: an
            // insert of 3 rows, a select and an update of 2 give affected 5 and one set.
            if (SQL_SUCCEEDED(SQLRowCount(stmt, &written)) && written > 0) out.affected += written;
        }
        // Moves the same handle to the next result and discards what is left of the present one,
        // so it must come after the rows or the count are read.
        const SQLRETURN more = SQLMoreResults(stmt);
        if (more == SQL_NO_DATA) return;
        check(more, stmt, "SQLMoreResults()");
    }
}

}  // namespace

DataSets execute_data_sets(DBSession& s, const std::string& text, BindingList& bindings) {
    auto* impl = dynamic_cast<SessionImpl*>(dbwrap::connector_session(*s.session));
    if (!impl) throw Poco::Data::DataException("not an ODBC session");
    const auto field_size = Poco::AnyCast<std::size_t>(s.session->getProperty("maxFieldSize"));
    // Stays null when the session has no such property, and the binder is then made without type
    // information; a failure to read maxFieldSize above is not caught and ends the call.
    const TypeInfo* types = nullptr;
    try {
        types = Poco::AnyCast<TypeInfo*>(s.session->getProperty("dataTypeInfo"));
    } catch (const Poco::Exception&) {
    }
    // Declared before the preparator, binder and extractor that use it, so it is destroyed after
    // the extractor and outlives this function's own references to the others.
    const StatementHandle stmt(impl->dbc());
    // prepares the text on the handle; values are fetched one by one
    Preparator::Ptr preparator(new Preparator(stmt, text, field_size, Preparator::DE_MANUAL));
    // Immediate binding gives the driver the values before execution, so SQLExecute does not ask
    // for them with SQL_NEED_DATA, which check would throw on.
    Poco::SharedPtr<Binder> binder(new Binder(stmt, field_size, Binder::PB_IMMEDIATE, types));
    Poco::TextEncoding::Ptr db_encoding;  // the text of the session's data, as its statements read it
    try {
        db_encoding = Poco::TextEncoding::find(Poco::AnyCast<std::string>(s.session->getProperty("dbEncoding")));
    } catch (const Poco::Exception&) {
    }
    Extractor ext(stmt, preparator, db_encoding);
    DataSets out;
    // Execution and reading share one callback, so a run's results are read to the end before the
    // handle can be executed again.
    bindings.bind_rows(binder, 0, [&] {
        check(SQLExecute(stmt), stmt, "SQLExecute()");
        read_results(stmt, ext, out);
    });
    return out;
}

}  // namespace vyx::database::odbc
