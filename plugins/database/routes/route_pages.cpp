#include "routes/route_pages.h"

#include <algorithm>

#include <Poco/Data/DataException.h>

namespace vyx::database {

RoutePages::RoutePages(RouteOutcome outcome) : outcome_(std::move(outcome)) {
    if (const auto* p = std::get_if<pg::Outcome>(&outcome_)) {
        has_columns_ = !p->row_sets.empty();
        affected_ = p->affected;
        total_ = pg::row_count(*p);
    } else if (const auto* q = std::get_if<sqlite::Outcome>(&outcome_)) {
        has_columns_ = q->has_columns;
        affected_ = q->affected;
        total_ = q->rows.rows.size();
    } else {
        const auto& m = std::get<my::Outcome>(outcome_);
        has_columns_ = m.has_columns;
        affected_ = m.affected;
        total_ = m.unread ? my::unread_rows(m) : m.rows.size();
    }
    if (!has_columns_) total_ = 0;
}

bool RoutePages::done() const {
    // rows left on a SQLite statement are read as they are handed out (a failed read ends them)
    if (const auto* q = std::get_if<sqlite::Outcome>(&outcome_); q && q->unread) return !sqlite::rows_left(*q);
    return next_ >= total_;
}

DataSet RoutePages::next(const RowLimits& limits) {
    DataSet page;
    if (!has_columns_) return page;
    columns_of(outcome_, page.names, page.types);
    if (auto* q = std::get_if<sqlite::Outcome>(&outcome_); q && q->unread) {
        // rows read from the statement as they are handed out
        sqlite::read_unread(*q, limits.upper, page.rows);
        // a limit of no rows ends the statement, as in the library
        if (limits.upper == 0) sqlite::finish_unread(*q);
        if (page.rows.size() < limits.lower) throw Poco::Data::LimitException("Did not receive enough data.");
        return page;
    }
    const std::size_t count = std::min(limits.upper, total_ - std::min(next_, total_));
    if (auto* p = std::get_if<pg::Outcome>(&outcome_)) {
        pg::append_cells(*p, next_, count, page.rows);
    } else if (auto* q = std::get_if<sqlite::Outcome>(&outcome_)) {
        for (std::size_t i = next_; i < next_ + count; ++i) page.rows.push_back(std::move(q->rows.rows[i]));
    } else {
        auto& m = std::get<my::Outcome>(outcome_);
        std::vector<std::vector<Poco::Dynamic::Var>> unread;
        if (m.unread) my::read_unread(m, count, unread);
        std::vector<std::vector<Poco::Dynamic::Var>>& rows = m.unread ? unread : m.rows;
        const std::size_t first = m.unread ? 0 : next_;
        for (std::size_t i = first; i < first + count && i < rows.size(); ++i) {
            std::vector<DataSet::Cell>& row = page.rows.emplace_back(rows[i].size());
            for (std::size_t c = 0; c < row.size(); ++c) {
                row[c].code = c < m.types.size() ? m.types[c] : 19;
                row[c].value = std::move(rows[i][c]);
            }
        }
    }
    next_ += count;
    // a limit of no rows ends the statement, as in the library
    if (limits.upper == 0) next_ = total_;
    if (count < limits.lower) throw Poco::Data::LimitException("Did not receive enough data.");
    return page;
}

}  // namespace vyx::database
