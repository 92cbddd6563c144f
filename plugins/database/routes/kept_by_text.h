// Prepared statements kept under their statement text for the next run of the same text, the
// most recently used last: the statement caches of the SQLite and MySQL routes. An entry is taken
// out while its statement runs (so a nested run of the same text prepares its own) and given back
// after the run; entries beyond the capacity, and the twin a nested run gives back, are dropped.
#ifndef SQLDB_KEPT_BY_TEXT_H
#define SQLDB_KEPT_BY_TEXT_H

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyx::database {

// Entry has a std::string member `sql`; Drop(Entry&) releases an entry's statement.
template <class Entry, class Drop>
class KeptByText {
public:
    explicit KeptByText(std::size_t capacity) : capacity_(capacity) {}
    ~KeptByText() {
        for (Entry& e : entries_) Drop()(e);
    }
    KeptByText(const KeptByText&) = delete;
    KeptByText& operator=(const KeptByText&) = delete;

    // The entry kept for the text, now the caller's; none when there is none.
    std::optional<Entry> take(const std::string& sql) {
        for (std::size_t i = entries_.size(); i-- > 0;)
            if (entries_[i].sql == sql) {
                std::optional<Entry> kept(std::move(entries_[i]));
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
                return kept;
            }
        return std::nullopt;
    }

    // Keeps an entry whose statement is ready for its next run.
    void give(Entry e) {
        for (const Entry& other : entries_)
            if (other.sql == e.sql) {  // a nested run's twin
                Drop()(e);
                return;
            }
        if (entries_.size() == capacity_) {
            Drop()(entries_.front());
            entries_.erase(entries_.begin());
        }
        entries_.push_back(std::move(e));
    }

private:
    std::size_t capacity_;
    std::vector<Entry> entries_;
};

}  // namespace vyx::database

#endif
