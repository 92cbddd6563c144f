/*
 * Compiles mustache source into a tree of Contents in one pass. compile_template copies the text
 * into a shared string and runs a Parser over it; parse_block finds the next tag, stores the text
 * before it and adds a node, calling itself for the body of a section. These calls share the read
 * position, the delimiters and the nesting depth, so an inner call leaves its caller just past the
 * closing tag. Text pieces are views into the shared source, which has to outlive them. A syntax
 * error throws and abandons the parse.
 */
#include "render/template_parser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "format/double_byte_braces.h"
#include "format/narrow_chars.h"

namespace vyx::text {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// An opened section: its key, and where its opening tag lies.
struct OpenSection {
    std::string key;
    size_t start = 0, after = 0;
};

class Parser {
public:
    explicit Parser(std::string_view source) : src(source) {}

    void parse_block(Contents& c, const OpenSection* section);

private:
    struct Tag {
        char kind = 0;           // 0 for a variable, else the sigil
        std::string_view inner;  // text between the delimiters, after the sigil
        size_t after = 0;        // first byte after the tag
    };

    Tag read_tag(size_t start) const;
    // Position of needle at or after from, never inside a double-byte character.
    size_t find_text(std::string_view needle, size_t from) const;
    // When the tag stands alone on its line: the line's start and the start of the next line.
    bool standalone(size_t tag_start, size_t tag_after, size_t& line_start, size_t& line_end) const;
    void add_text(Contents& c, size_t begin, size_t end) const;
    void set_delimiters(std::string_view spec, size_t tag_start, size_t tag_after);
    // Throws the message with the line and column (in bytes, from 1) of the tag at start and the
    // tag as written (cut when long), ending with a line break.
    [[noreturn]] void fail(const char* message, size_t start, size_t after) const;

    std::string_view src;
    size_t pos = 0;
    std::string open = "{{";
    std::string close = "}}";
    int nesting = 0;
};

void Parser::fail(const char* message, size_t start, size_t after) const {
    constexpr size_t kShownTagBytes = 60;
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < start && i < src.size(); ++i)
        if (src[i] == '\n') ++line, line_start = i + 1;
    // The column counts characters: a double-byte character is one, as an editor shows it.
    size_t column = 1;
    for (size_t i = line_start; i < start && i < src.size(); i += narrow_char_size(src, i)) ++column;
    std::string_view tag = src.substr(start, after > start ? after - start : 0);
    const size_t line_end = tag.find('\n');
    const bool cut = line_end != std::string_view::npos || tag.size() > kShownTagBytes;
    tag = tag.substr(0, std::min(line_end, tag.size()));
    // A long tag is shown up to the last whole character within the bytes shown.
    size_t shown = 0;
    while (shown < tag.size()) {
        const size_t next = shown + narrow_char_size(tag, shown);
        // A double-byte character that would end at byte 61 is left out whole, so the shown part
        // can stop at 59 bytes.
        if (next > kShownTagBytes) break;
        shown = next;
    }
    tag = tag.substr(0, shown);
    std::string text = message;
    text += " at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    text.append(tag.data(), tag.size());
    if (cut) text += "...";
    text += '\n';
    throw TemplateSyntaxError(text);
}

// The search must start on a character boundary. A trail byte can have the value of '{' (0x7B), so
// without the step over byte pairs such a character followed by one '{' would pass for "{{".
size_t Parser::find_text(std::string_view needle, size_t from) const {
    for (size_t i = from; i < src.size();) {
        if (src.compare(i, needle.size(), needle) == 0) return i;
        if (i + 1 < src.size() && is_lead_byte(static_cast<unsigned char>(src[i])) &&
            is_trail_byte(static_cast<unsigned char>(src[i + 1])))
            i += 2;
        else
            ++i;
    }
    return std::string_view::npos;
}

// For "{{#a}}" at byte 5 the sigil is at 7 and the closing delimiter at 9, which gives the inner
// text "a" and after = 11. An unclosed tag fails with the rest of the source as its extent.
Parser::Tag Parser::read_tag(size_t start) const {
    Tag t;
    size_t p = start + open.size();
    char sigil = p < src.size() ? src[p] : '\0';
    if (sigil == '{') {
        // The extra brace is joined to the current closing delimiter, so with the delimiters <%
        // and %> the raw form is <%{name}%>.
        size_t end = find_text("}" + close, p + 1);
        if (end == std::string_view::npos) fail("mismatched delimiter", start, src.size());
        t.kind = '{';
        t.inner = src.substr(p + 1, end - p - 1);
        t.after = end + 1 + close.size();
        return t;
    }
    if (sigil == '=') {
        size_t end = find_text("=" + close, p + 1);
        if (end == std::string_view::npos) fail("mismatched '='", start, src.size());
        t.kind = '=';
        t.inner = src.substr(p + 1, end - p - 1);
        t.after = end + 1 + close.size();
        return t;
    }
    size_t end = find_text(close, p);
    if (end == std::string_view::npos) fail("mismatched delimiter", start, src.size());
    if (sigil && std::strchr("&#^/!>", sigil)) {
        t.kind = sigil;
        ++p;
    }
    t.inner = src.substr(p, end - p);
    t.after = end + close.size();
    return t;
}

// Both positions are set only when the answer is true. For two blanks, "{{#a}}" and a line break,
// the tag runs from 2 to 8, line_start is 0 and line_end 9. The end of the source counts as a line
// end.
bool Parser::standalone(size_t tag_start, size_t tag_after, size_t& line_start, size_t& line_end) const {
    size_t ls = tag_start;
    while (ls > 0 && is_blank(src[ls - 1])) --ls;
    if (ls > 0 && src[ls - 1] != '\n') return false;
    size_t le = tag_after;
    while (le < src.size() && is_blank(src[le])) ++le;
    if (le == src.size()) {
        line_end = le;
    } else if (src[le] == '\n') {
        line_end = le + 1;
    } else if (src[le] == '\r' && le + 1 < src.size() && src[le + 1] == '\n') {
        line_end = le + 2;
    } else {
        return false;
    }
    line_start = ls;
    return true;
}

void Parser::add_text(Contents& c, size_t begin, size_t end) const {
    if (end <= begin) return;
    c.texts.push_back({src.data() + begin, end - begin});
    c.nodes.push_back({NodeKind::text, static_cast<uint32_t>(c.texts.size() - 1)});
}

// "<% %>" splits at 2 into "<%" and "%>". Both halves are checked before either member changes.
// The new pair holds for the rest of the source, even after the section in which it was set has
// closed.
void Parser::set_delimiters(std::string_view spec, size_t tag_start, size_t tag_after) {
    spec = trim(spec);
    size_t gap = 0;
    while (gap < spec.size() && !is_space(spec[gap])) ++gap;
    std::string_view first = spec.substr(0, gap);
    std::string_view second = trim(spec.substr(gap));
    auto valid = [](std::string_view d) {
        if (d.empty()) return false;
        for (char ch : d)
            if (is_space(ch) || ch == '=') return false;
        return true;
    };
    if (!valid(first) || !valid(second)) fail("invalid delimiter", tag_start, tag_after);
    open.assign(first);
    close.assign(second);
}

void Parser::parse_block(Contents& c, const OpenSection* section) {
    for (;;) {
        size_t start = find_text(open, pos);
        if (start == std::string_view::npos) {
            add_text(c, pos, src.size());
            pos = src.size();
            // The source ended inside a section, so the error points at the opening tag of the
            // innermost open one.
            if (section) fail("mismatched end section tag", section->start, section->after);
            return;
        }
        Tag tag = read_tag(start);
        size_t text_end = start;
        size_t after = tag.after;
        std::string indent;
        // kind is 0 for a plain variable, and strchr would match that with the terminator of its
        // list, hence the first test. Variable tags produce output, so their line is kept as it
        // stands.
        if (tag.kind && std::strchr("#^/!>=", tag.kind)) {
            size_t line_start = 0, line_end = 0;
            if (standalone(start, tag.after, line_start, line_end)) {
                // The blanks before the tag drop out of the text; a partial keeps them as its
                // indent.
                indent.assign(src.substr(line_start, start - line_start));
                text_end = line_start;
                after = line_end;
            }
        }
        add_text(c, pos, text_end);
        // pos has to move before the switch: a recursive call starts reading from it, and a
        // closing tag returns at once and leaves it to the caller.
        pos = after;
        std::string_view content = trim(tag.inner);
        switch (tag.kind) {
        case '!': break;
        case '=': set_delimiters(tag.inner, start, tag.after); break;
        case '#':
        case '^': {
            if (content.empty()) fail("invalid key", start, tag.after);
            // Bounds the recursion here and, with it, the depth that copy_contents has to descend.
            if (nesting >= kMaxSectionNesting) fail("template nesting too deep", start, tag.after);
            SectionNode node{std::string(content), std::make_unique<Contents>()};
            const OpenSection opened{node.key, start, tag.after};
            ++nesting;
            parse_block(*node.body, &opened);
            --nesting;
            c.sections.push_back(std::move(node));
            c.nodes.push_back({tag.kind == '#' ? NodeKind::section : NodeKind::inverted_section,
                               static_cast<uint32_t>(c.sections.size() - 1)});
            break;
        }
        case '/':
            // This also catches a closing tag at the top level. In "{{#a}}{{/b}}" the error points
            // at the closing tag, column 7.
            if (!section || content != section->key) fail("mismatched end section tag", start, tag.after);
            return;
        case '>':
            if (content.empty()) fail("invalid key", start, tag.after);
            c.partials.push_back({std::string(content), std::move(indent)});
            c.nodes.push_back({NodeKind::partial, static_cast<uint32_t>(c.partials.size() - 1)});
            break;
        default: {
            if (content.empty()) fail("invalid key", start, tag.after);
            VariableNode v{std::string(content), 0};
            // Only the first colon splits: "price:.2f" has it at 5, so spec_pos is 6, the key
            // "price" and the spec ".2f", while "when:%H:%M" keeps "%H:%M" whole. Either side
            // being empty is an error.
            size_t colon = content.find(':');
            if (colon != std::string_view::npos) {
                if (colon == 0 || colon + 1 == content.size()) fail("invalid key", start, tag.after);
                v.spec_pos = static_cast<uint32_t>(colon + 1);
            }
            c.variables.push_back(std::move(v));
            c.nodes.push_back({tag.kind == '{' || tag.kind == '&' ? NodeKind::raw_variable
                                                                  : NodeKind::escaped_variable,
                               static_cast<uint32_t>(c.variables.size() - 1)});
            break;
        }
        }
    }
}

}  // namespace

// Sections are copied in order, so the indexes in nodes fit the copy too. Copying owned_texts
// shares ownership of the strings that the copied pieces point into.
Contents copy_contents(const Contents& c) {
    Contents out;
    out.texts = c.texts;
    out.variables = c.variables;
    out.partials = c.partials;
    out.nodes = c.nodes;
    out.owned_texts = c.owned_texts;
    for (const SectionNode& s : c.sections)
        out.sections.push_back({s.key, std::make_unique<Contents>(copy_contents(*s.body))});
    return out;
}

CompiledTemplate compile_template(std::string_view text) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    CompiledTemplate t;
    // Behind the shared pointer the characters stay at one address when the CompiledTemplate is
    // moved. A short string held directly could store them inside itself, and moving it would
    // leave the pieces dangling.
    t.source = std::make_shared<const std::string>(text);
    t.contents.owned_texts.push_back(t.source);  // copies of the contents keep the source alive
    Parser(*t.source).parse_block(t.contents, nullptr);
    return t;
}

}  // namespace vyx::text
