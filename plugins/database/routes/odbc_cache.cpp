#include "routes/odbc_cache.h"

#include <memory>
#include <vector>

#include <Poco/Data/AbstractBinding.h>

#include "common.h"
#include "routes/odbc_statement.h"

namespace vyx::database::odbc {

namespace {

using Poco::Data::AbstractBinding;

// A binding of a kept statement that binds the value of another binding, replaced before every
// run: the statement keeps its bindings (and with them its preparation) while each run binds
// that run's values, exactly as a binding of a new statement would.
class ForwardingBinding : public AbstractBinding {
public:
    void forward_to(AbstractBinding::Ptr target) { target_ = std::move(target); }

    std::size_t numOfColumnsHandled() const override { return 1; }
    std::size_t numOfRowsHandled() const override { return 1; }
    bool canBind() const override { return target_ && target_->canBind(); }
    void bind(std::size_t pos) override {
        target_->setBinder(getBinder());
        target_->bind(pos);
    }
    void reset() override {
        if (target_ && !getBinder().isNull()) {
            target_->setBinder(getBinder());
            target_->reset();  // rewinds the value and lets the statement's binder go of the last run
        }
    }

private:
    AbstractBinding::Ptr target_;
};

// One plain input value: what a kept statement can take.
bool plain_value(const AbstractBinding& b) {
    return b.getDirection() == Poco::Data::AbstractBinder::PD_IN && !b.isBulk() && b.numOfColumnsHandled() == 1 &&
           b.numOfRowsHandled() == 1;
}

}  // namespace

class KeptStatement {
public:
    KeptStatement(Poco::Data::Session& session, const std::string& text, std::size_t parameters)
        : statement(new_statement(session)) {
        statement << text;
        for (std::size_t i = 0; i < parameters; ++i) {
            Poco::SharedPtr<ForwardingBinding> b(new ForwardingBinding);
            forwards.push_back(b);
            statement.addBind(b);
        }
    }
    void bind(BindingList& bindings) {
        for (std::size_t i = 0; i < forwards.size(); ++i) {
            AbstractBinding::Ptr target = bindings.bindings()[i];
            if (!target->getBinder().isNull()) target->reset();  // one that ran before starts again
            forwards[i]->forward_to(target);
        }
    }

    Poco::Data::Statement statement;
    std::vector<Poco::SharedPtr<ForwardingBinding>> forwards;
};

namespace {

// The kept statements of one connection, the most recently used last.
class StatementCache : public dbwrap::ConnectionCache {
public:
    static constexpr std::size_t kCapacity = 16;

    // The session's use in which a statement was last kept.
    unsigned long kept_in_use = 0;

    void clear() { entries_.clear(); }

    std::unique_ptr<KeptStatement> take(const std::string& text, std::size_t parameters) {
        for (std::size_t i = entries_.size(); i-- > 0;)
            if (entries_[i].text == text) {
                std::unique_ptr<KeptStatement> kept = std::move(entries_[i].statement);
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
                if (kept->forwards.size() == parameters) return kept;
                return nullptr;  // the text's parameters are counted by the bindings: not reusable
            }
        return nullptr;
    }
    void give(std::string text, std::unique_ptr<KeptStatement> kept) {
        for (const Entry& e : entries_)
            if (e.text == text) return;  // a nested run's twin: the kept one stays
        if (entries_.size() == kCapacity) entries_.erase(entries_.begin());
        entries_.push_back({std::move(text), std::move(kept)});
    }

private:
    struct Entry {
        std::string text;
        std::unique_ptr<KeptStatement> statement;
    };
    std::vector<Entry> entries_;
};

StatementCache& cache_of(DBSession& s) {
    auto* cache = dynamic_cast<StatementCache*>(s.connection_cache.get());
    if (!cache) {
        s.connection_cache = std::make_unique<StatementCache>();
        cache = static_cast<StatementCache*>(s.connection_cache.get());
    }
    return *cache;
}

}  // namespace

StatementLease::StatementLease(DBSession& s, std::string text, std::unique_ptr<KeptStatement> kept)
    : session_(&s), text_(std::move(text)), kept_(std::move(kept)) {}

StatementLease::StatementLease(StatementLease&&) noexcept = default;

StatementLease::~StatementLease() = default;

Poco::Data::Statement& StatementLease::statement() { return kept_->statement; }

void StatementLease::keep() {
    if (!kept_) return;
    StatementCache& cache = cache_of(*session_);
    cache.give(std::move(text_), std::move(kept_));
    cache.kept_in_use = session_->uses;
}

namespace {

bool in_transaction(DBSession& s) {
    try {
        return !s.session->getFeature("autoCommit");
    } catch (const Poco::Exception&) {
        return false;
    }
}

}  // namespace

std::optional<StatementLease> lease_statement(DBSession& s, const std::string& text, BindingList& bindings) {
    if (!s.session || !is_odbc_session(s)) return std::nullopt;
    StatementCache& cache = cache_of(s);
    // kept statements serve only the next use of the session, inside the same transaction
    const bool transaction = in_transaction(s);
    if (s.uses != cache.kept_in_use + 1 || !transaction) cache.clear();
    if (!transaction || bindings.bindings().empty() || bindings.has_extractions() || bindings.has_limits())
        return std::nullopt;
    for (const auto& b : bindings.bindings())
        if (!plain_value(*b)) return std::nullopt;
    const std::size_t parameters = bindings.bindings().size();
    std::unique_ptr<KeptStatement> kept = cache.take(text, parameters);
    if (!kept) kept = std::make_unique<KeptStatement>(*s.session, text, parameters);
    kept->bind(bindings);
    return StatementLease(s, text, std::move(kept));
}

}  // namespace vyx::database::odbc
