/*
 * Copies each captured row into a BindingList of its own, runs the text with it as a new statement
 * and adds up the counts.
 */
#include "row_route.h"

#include <Poco/Data/Statement.h>

namespace sqldb {

int64_t execute_each_row(Poco::Data::Session& session, const std::string& text, BindingList& bindings) {
    int64_t total = 0;
    bindings.for_each_row([&](const CapturedRow& row) {
        BindingList one;
        one.wide_text_as_utf8 = true;  // the connectors this serves have no UTF-16 binder
        for (const CapturedValue& v : row) bind_captured(one, v);
        // Made after one, so it is destroyed first and the bound values outlive it.
        Poco::Data::Statement st(session);
        st << text;
        one.apply(st);
        total += static_cast<int64_t>(st.execute(true));
    });
    return total;
}

}  // namespace sqldb
