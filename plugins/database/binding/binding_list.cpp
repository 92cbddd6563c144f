/*
 * Collects what a statement needs through comma operators, then either hands it to a Poco
 * statement or reads the bound values back itself. Reading back works by giving the bindings a
 * binder of this code's own, which receives the values that a database driver would otherwise get.
 * Parameter positions are running sums of the columns each binding handles, and the first binding
 * decides how many rows there are. Bindings carry their read position with them, so each reader
 * rewinds them before and after use. Captured values can be bound again to another list, which is
 * how rows can be regrouped.
 */
#include "binding/binding_list.h"

#include <algorithm>
#include <deque>
#include <list>

#include <Poco/Data/AbstractBinder.h>
#include <Poco/Data/Binding.h>
#include <Poco/Data/DataException.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/SharedPtr.h>

#include "codepage/text_conversion.h"

namespace vyx::database {

using Poco::Data::AbstractBinder;
using Poco::Data::AbstractBinding;

BindingList& BindingList::operator,(AbstractBinding::Ptr binding) {
    bindings_.push_back(std::move(binding));
    return *this;
}

BindingList& BindingList::operator,(Poco::Data::AbstractExtraction::Ptr extraction) {
    extractions_.push_back(std::move(extraction));
    return *this;
}

// Order of arrival is kept because row_limits lets a later limit replace an earlier one of the
// same kind.
BindingList& BindingList::operator,(const Poco::Data::Limit& limit) {
    limits_.push_back(limit);
    return *this;
}

// A range is stored as two plain limits, so the code that reads limits_ needs no case for ranges.
BindingList& BindingList::operator,(const Poco::Data::Range& range) {
    limits_.push_back(range.lower());
    limits_.push_back(range.upper());
    return *this;
}

// The statement receives the same shared bindings and extractions, not copies. Two statements
// given the same list would therefore move one common read position and write to the same output
// targets.
void BindingList::apply(Poco::Data::Statement& st) {
    for (auto& b : bindings_) {
        if (!b->getBinder().isNull()) b->reset();  // rewind one that ran before; a new one is at its start
        st.addBind(b);
    }
    for (auto& e : extractions_) {
        e->reset();
        st.addExtract(e);
    }
    for (const auto& l : limits_) st, l;
}

// Starts from unlimited and 0, then lets each limit overwrite its kind. Upper 10, lower 2, upper 5
// gives 2 to 5. The order is checked only at the end, so a passing conflict between early limits
// does no harm.
RowLimits BindingList::row_limits() const {
    RowLimits out;
    for (const Poco::Data::Limit& l : limits_) {
        if (l.isLowerLimit()) out.lower = l.value();
        else out.upper = l.value();
    }
    if (out.lower > out.upper)
        throw Poco::Data::LimitException("Illegal Statement state. Upper limit must not be smaller than the lower limit.");
    return out;
}

std::size_t BindingList::rows() const {
    if (bindings_.empty()) return 1;
    // The floor of 1 matches the loop in bind_rows, which runs its body once before it tests for
    // more.
    return std::max<std::size_t>(1, bindings_.front()->numOfRowsHandled());
}

// Looks at each binding, while rows() looks at the first alone: a plain value followed by a vector
// of three gives one row but true here.
bool BindingList::has_vectors() const {
    for (const auto& b : bindings_)
        if (b->numOfRowsHandled() > 1) return true;
    return false;
}

// A list without bindings counts as inputs only.
bool BindingList::inputs_only() const {
    for (const auto& b : bindings_)
        if (b->getDirection() != AbstractBinder::PD_IN) return false;
    return true;
}

namespace {

// Receives the values of the bindings one row at a time.
class CaptureBinder : public AbstractBinder {
public:
    // Reused from row to row and never cleared, so a binding that has run out leaves its last
    // value in place. Whoever wants to keep a row has to copy it.
    CapturedRow row;

    // Integers up to 32 bits, signed or not, all fit into Int64 and share that alternative. UInt64
    // keeps its own, since its upper half would not fit.
    void bind(std::size_t pos, const Poco::Int8& v, Direction) override { set(pos, Poco::Int64(v)); }
    void bind(std::size_t pos, const Poco::UInt8& v, Direction) override { set(pos, Poco::Int64(v)); }
    void bind(std::size_t pos, const Poco::Int16& v, Direction) override { set(pos, Poco::Int64(v)); }
    void bind(std::size_t pos, const Poco::UInt16& v, Direction) override { set(pos, Poco::Int64(v)); }
    void bind(std::size_t pos, const Poco::Int32& v, Direction) override { set(pos, Poco::Int64(v)); }
    void bind(std::size_t pos, const Poco::UInt32& v, Direction) override { set(pos, Poco::Int64(v)); }
    void bind(std::size_t pos, const Poco::Int64& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::UInt64& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const bool& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const float& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const double& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const char& v, Direction) override { set(pos, std::string(1, v)); }
    void bind(std::size_t pos, const char* const& v, Direction) override {
        // A null pointer has to be caught here, because a std::string must not be built from one.
        if (v) set(pos, std::string(v));
        else set(pos, std::monostate{});
    }
    void bind(std::size_t pos, const std::string& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::UTF16String& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::Data::BLOB& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::Data::CLOB& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::DateTime& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::Data::Date& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::Data::Time& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::UUID& v, Direction) override { set(pos, v); }
    void bind(std::size_t pos, const Poco::Data::NullData&, Direction) override { set(pos, std::monostate{}); }

private:
    template <class T>
    void set(std::size_t pos, T&& v) {
        // Positions may come in any order: position 2 on an empty row makes three entries, and the
        // skipped ones are monostate until they are set.
        if (row.size() <= pos) row.resize(pos + 1);
        row[pos] = CapturedValue(std::forward<T>(v));
    }
};

bool has_zero_byte(const std::string& t) { return t.find('\0') != std::string::npos; }
// Searches for a whole zero code unit. A search by bytes would hit ordinary text, since "A" in
// UTF-16 already contains a zero byte.
bool has_zero_byte(const Poco::UTF16String& t) { return t.find(Poco::UTF16Char(0)) != Poco::UTF16String::npos; }
bool has_zero_byte(const Poco::Data::CLOB& t) {
    return std::find(t.content().begin(), t.content().end(), '\0') != t.content().end();
}

// Looks at the text values of bindings, one row or one whole vector at a time, for a zero byte.
class ZeroByteFinder : public CaptureBinder {
public:
    std::optional<std::size_t> found;

    using CaptureBinder::bind;
    // Only the text types are overridden, including whole containers that arrive in one bulk call.
    // Other single values still go to the capturing versions, which the using declaration keeps
    // visible.
    void bind(std::size_t pos, const std::string& v, Direction) override { look(pos, v); }
    void bind(std::size_t pos, const Poco::UTF16String& v, Direction) override { look(pos, v); }
    void bind(std::size_t pos, const Poco::Data::CLOB& v, Direction) override { look(pos, v); }
    void bind(std::size_t pos, const std::vector<std::string>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::deque<std::string>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::list<std::string>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::vector<Poco::UTF16String>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::deque<Poco::UTF16String>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::list<Poco::UTF16String>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::vector<Poco::Data::CLOB>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::deque<Poco::Data::CLOB>& v, Direction) override { look_all(pos, v); }
    void bind(std::size_t pos, const std::list<Poco::Data::CLOB>& v, Direction) override { look_all(pos, v); }

private:
    template <class T>
    void look(std::size_t pos, const T& v) {
        // The first hit stays, so later values cannot move the reported position.
        if (!found && has_zero_byte(v)) found = pos;
    }
    template <class C>
    void look_all(std::size_t pos, const C& values) {
        for (const auto& v : values) look(pos, v);
    }
};

}  // namespace

// Goes through the bindings one after another, not row by row, so the result is the lowest
// position with a zero byte in any of its rows.
std::optional<std::size_t> BindingList::text_with_zero_byte() {
    Poco::SharedPtr<ZeroByteFinder> finder(new ZeroByteFinder);
    std::size_t pos = 0;
    for (auto& b : bindings_) {
        b->setBinder(finder);
        b->reset();
        try {
            while (b->canBind() && !finder->found) b->bind(pos);
        } catch (const Poco::NotImplementedException&) {
            // a vector of values that are no text
        }
        // Rewinds before the return below, so the binding can run again whether or not something
        // was found.
        b->reset();
        if (finder->found) return finder->found;
        // Counts columns, not bindings: after a binding that fills two parameters the next one
        // starts at 2. This also holds for a binding left through the catch.
        pos += b->numOfColumnsHandled();
    }
    return std::nullopt;
}

void BindingList::bind_rows(const Poco::SharedPtr<AbstractBinder>& binder, std::size_t first_position,
                            const std::function<void()>& f) {
    // Without this exit the loop below would call front() on an empty vector.
    if (bindings_.empty()) {
        f();
        return;
    }
    for (auto& b : bindings_) {
        b->setBinder(binder);
        b->reset();
    }
    // The rewind sits in a destructor so that it also happens when bind or f throws.
    struct Rewind {
        std::vector<AbstractBinding::Ptr>& all;
        ~Rewind() {
            for (auto& b : all) b->reset();
        }
    } rewind{bindings_};
    do {
        std::size_t pos = first_position;
        for (auto& b : bindings_) {
            // The first binding sets the number of rows. With three values there and one here,
            // this binding is skipped in rows two and three. pos still advances, so the positions
            // after it do not shift.
            if (b->canBind()) b->bind(pos);
            pos += b->numOfColumnsHandled();
        }
        f();
    } while (bindings_.front()->canBind());
}

std::size_t BindingList::columns() const {
    std::size_t n = 0;
    for (const auto& b : bindings_) n += b->numOfColumnsHandled();
    return n;
}

void BindingList::for_each_row(const std::function<void(const CapturedRow&)>& f) {
    Poco::SharedPtr<CaptureBinder> capture(new CaptureBinder);
    // Positions start at 0 because they are used as indexes into the row.
    bind_rows(capture, 0, [&] { f(capture->row); });
}

std::string utf8_of(const Poco::UTF16String& text) {
    std::string out;  // a lone surrogate is no character: it becomes U+FFFD
    codepage::convert(codepage::Encoding::utf16, codepage::Encoding::utf8, text.data(),
                      text.size() * sizeof(Poco::UTF16Char), out, codepage::kReplacementCharacterForBadInput);
    return out;
}

void bind_wide(BindingList& list, const Poco::UTF16String& text) {
    using Poco::Data::Keywords::bind;
    // utf8_of returns a temporary. That works because bind copies its argument, where Poco's use
    // would keep a reference to it.
    if (list.wide_text_as_utf8) list, bind(utf8_of(text));
    else list, bind(text);
}

void bind_bytes(BindingList& list, const Poco::Data::BLOB& bytes) {
    using Poco::Data::Keywords::bind;
    if (bytes.size() == 0) list, bind(std::string());
    else list, bind(bytes);
}

void bind_captured(BindingList& list, const CapturedValue& v) {
    using Poco::Data::Keywords::bind;
    // monostate goes in as an empty Var, which stands for NULL, and wide text takes bind_wide so
    // that the UTF-8 setting of the receiving list applies. Small integers were widened on
    // capture, so they are bound as Int64 here.
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                list, bind(Poco::Dynamic::Var());
            else if constexpr (std::is_same_v<T, Poco::UTF16String>)
                bind_wide(list, x);
            else
                list, bind(x);
        },
        v);
}

}  // namespace vyx::database
