/*
 * Reads single cells of an ODBC row whose value needs repair or a fallback after extraction. The
 * readers hold no state: each pulls from the extractor it is given, and a false answer leaves the
 * caller to store a null. Only the time reader fills the text argument; the others answer through
 * value alone.
 */
#include "routes/odbc_cells.h"

#include <algorithm>
#include <bit>
#include <vector>

#include <Poco/Exception.h>

namespace vyx::database {
namespace {

// A time as drivers write it, [-]H:MM[:SS[.fraction]] with any number of hours; false for other
// text. The fraction is dropped, as the time type has none.
bool parse_time_text(const std::string& t, bool& negative, unsigned long& hours, int& minutes, int& seconds) {
    std::size_t i = 0;
    negative = !t.empty() && t[0] == '-';
    if (negative) ++i;
    const std::size_t start = i;
    hours = 0;
    // Nine digits at most keep hours below 1,000,000,000, which a 32-bit unsigned long holds; a
    // tenth digit then stands where the colon must be and the text is refused.
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - start < 9)
        hours = hours * 10 + static_cast<unsigned long>(t[i++] - '0');
    auto two_digits = [&](int& out) {
        if (i + 2 > t.size() || t[i] < '0' || t[i] > '5' || t[i + 1] < '0' || t[i + 1] > '9') return false;
        out = (t[i] - '0') * 10 + (t[i + 1] - '0');
        i += 2;
        return true;
    };
    seconds = 0;
    // The condition steps past the colon before the minutes are read, so its order matters:
    // "-25:10:07.5" gives negative, 25, 10 and 7.
    if (i == start || i >= t.size() || t[i++] != ':' || !two_digits(minutes)) return false;
    if (i < t.size() && t[i] == ':') {
        ++i;
        if (!two_digits(seconds)) return false;
        if (i < t.size() && t[i] == '.') {
            ++i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        }
    }
    // Anything left over, such as the zone in "10:00:00+02", makes the text no time.
    return i == t.size();
}

template <class T>
bool read_date_or_null(AbstractExtractor& ext, std::size_t pos, T& value) {
    try {
        return ext.extract(pos, value);
    } catch (const Poco::LogicException&) {  // the date library's refusal of the fields
        value = T();
        return false;
    }
}

}  // namespace

bool ReadChunkedBlob::operator()(AbstractExtractor& ext, std::size_t pos, Poco::Data::BLOB& value,
                                 std::optional<std::string>&) const {
    Poco::Data::CLOB bytes;
    if (!ext.extract(pos, bytes)) return false;
    const std::vector<char>& raw = bytes.content();
    value = Poco::Data::BLOB(std::vector<unsigned char>(raw.begin(), raw.end()));
    return true;
}

bool ReadGuidInOrder::operator()(AbstractExtractor& ext, std::size_t pos, Poco::UUID& value,
                                 std::optional<std::string>&) const {
    if (!ext.extract(pos, value)) return false;
    // Bytes 33 22 11 00 at the front become 00 11 22 33; the last eight bytes are plain bytes and
    // stay as they are.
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

bool ReadDateOrNull::operator()(AbstractExtractor& ext, std::size_t pos, Poco::Data::Date& value,
                                std::optional<std::string>&) const {
    return read_date_or_null(ext, pos, value);
}

bool ReadDateOrNull::operator()(AbstractExtractor& ext, std::size_t pos, Poco::DateTime& value,
                                std::optional<std::string>&) const {
    return read_date_or_null(ext, pos, value);
}

bool ReadTimeOrText::operator()(AbstractExtractor& ext, std::size_t pos, Poco::Data::Time& value,
                                std::optional<std::string>& text) const {
    std::string raw;
    if (!ext.extract(pos, raw)) return false;
    bool negative = false;
    unsigned long hours = 0;
    int minutes = 0, seconds = 0;
    // "23:59:59.9" becomes the time 23:59:59, while "24:00:00" and "-01:00:00" go out as text.
    if (parse_time_text(raw, negative, hours, minutes, seconds) && !negative && hours < 24)
        value = Poco::Data::Time(static_cast<int>(hours), minutes, seconds);
    else
        text = std::move(raw);
    return true;
}

}  // namespace vyx::database
