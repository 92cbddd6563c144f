/*
 * Walks a compiled node list and appends its text to one output string. Renderer::render handles
 * each node by its kind; variables and sections look up their key through resolve, which searches
 * a stack of contexts, and a section may push a context before it calls render again for its body.
 * Data that is found goes to a handler callback instead of being returned. Sections and partials
 * share one depth counter; passing kMaxRenderDepth throws and leaves the text written so far in
 * the output.
 */
#include "render/template_renderer.h"

#include <stdexcept>
#include <vector>

#include "render/template_parser.h"

namespace vyx::text {
namespace {

class Renderer {
public:
    Renderer(const RenderOptions& o, std::string& output) : options(o), out(output) {}

    void render(const Contents& c);
    std::vector<const TemplateData*> stack;  // innermost context last

private:
    void resolve(std::string_view key, const DataHandler& handler);
    void resolve_rest(const TemplateData& found, std::string_view rest, const DataHandler& handler);
    void variable(const VariableNode& v, bool escaped);
    void section(const SectionNode& s, bool inverted);
    void partial(const PartialNode& p);

    const RenderOptions& options;
    std::string& out;
    int depth = 0;
    // Partials compiled again with the indentation of a tag that stands alone on its line.
    std::unordered_map<std::string, CompiledTemplate> indented;
};

struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) {
        // At depth 256 the next level makes 257, which throws. The count is put back first because
        // the destructor does not run for an object whose constructor threw.
        if (++depth > kMaxRenderDepth) {
            --depth;
            throw std::runtime_error("template nesting too deep");
        }
    }
    ~DepthGuard() { --depth; }
    int& depth;
};

// Splits "a.b.c" into "a" and "b.c".
std::string_view first_part(std::string_view key, std::string_view& rest) {
    size_t dot = key.find('.');
    // The empty rest ends the recursion in resolve_rest. A trailing dot does the same, so "a."
    // resolves like "a".
    if (dot == std::string_view::npos) {
        rest = {};
        return key;
    }
    rest = key.substr(dot + 1);
    return key.substr(0, dot);
}

void Renderer::resolve_rest(const TemplateData& found, std::string_view rest, const DataHandler& handler) {
    if (rest.empty()) return handler(&found);
    std::string_view more;
    std::string part(first_part(rest, more));
    template_member(found, part, [&](const TemplateData* d) {
        if (!d) return handler(nullptr);
        resolve_rest(*d, more, handler);
    });
}

void Renderer::resolve(std::string_view key, const DataHandler& handler) {
    if (key.empty() || stack.empty()) return handler(nullptr);
    if (key == ".") return handler(stack.back());
    if (key.front() == '.') return resolve_rest(*stack.back(), key.substr(1), handler);
    std::string_view rest;
    std::string first(first_part(key, rest));
    // Only the first part of the key chooses the context. For "a.b", once an inner context has
    // "a", its "b" is final: if it is absent there, an outer "a.b" is not tried.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        bool found = false;
        template_member(**it, first, [&](const TemplateData* d) {
            if (!d) return;
            found = true;
            resolve_rest(*d, rest, handler);
        });
        if (found) return;
    }
    handler(nullptr);
}

void Renderer::variable(const VariableNode& v, bool escaped) {
    resolve(v.key(), [&](const TemplateData* d) {
        if (!d || !d->is_atom()) return;
        std::string text = template_print(*d, v.spec());
        if (escaped && options.escape_html) append_html_escaped(out, text);
        else out += text;
    });
}

void Renderer::section(const SectionNode& s, bool inverted) {
    DepthGuard guard(depth);
    resolve(s.key, [&](const TemplateData* d) {
        if (!d) {
            if (inverted) render(*s.body);
            return;
        }
        if (d->is_atom()) {
            // An atom only switches the body on or off and pushes no context, so "." inside the
            // body still means the enclosing one. True with a plain section or false with an
            // inverted one renders.
            if (template_truth(*d) != inverted) render(*s.body);
            return;
        }
        if (d->is_object()) {
            if (inverted) return;
            stack.push_back(d);
            render(*s.body);
            stack.pop_back();
            return;
        }
        if (inverted) {
            if (!template_truth(*d)) render(*s.body);
            return;
        }
        template_list_iterate(*d, [&](const TemplateData* element) {
            if (!element) return;
            stack.push_back(element);
            render(*s.body);
            stack.pop_back();
        });
    });
}

void Renderer::partial(const PartialNode& p) {
    if (!options.partials) return;
    auto found = options.partials->find(p.name);
    if (found == options.partials->end()) return;
    DepthGuard guard(depth);
    if (p.indent.empty()) return render(found->second.contents);
    // The line break keeps indentation and name apart, so that one pair cannot run together into
    // the text of another.
    std::string cache_key = p.indent + '\n' + p.name;
    auto cached = indented.find(cache_key);
    if (cached == indented.end()) {
        // Every line of the partial starts with the indentation.
        const std::string& src = *found->second.source;
        std::string text;
        size_t line = 0;
        // The indentation goes into the source before compiling, so line breaks inside inserted
        // values get none. With two spaces, "a\nb\n" becomes "  a\n  b\n"; the loop stops at the
        // end of the source, so nothing follows the last line break.
        while (line < src.size()) {
            size_t end = src.find('\n', line);
            end = end == std::string::npos ? src.size() : end + 1;
            text += p.indent;
            text.append(src, line, end - line);
            line = end;
        }
        cached = indented.emplace(cache_key, compile_template(text)).first;
    }
    // Nested partials may add to the map while this runs. That can invalidate the iterator, but
    // render holds a reference to the element, which unordered_map keeps valid.
    render(cached->second.contents);
}

void Renderer::render(const Contents& c) {
    for (const NodeRef& n : c.nodes) {
        switch (n.kind) {
        case NodeKind::text: out.append(c.texts[n.index].view()); break;
        case NodeKind::escaped_variable: variable(c.variables[n.index], true); break;
        case NodeKind::raw_variable: variable(c.variables[n.index], false); break;
        case NodeKind::section: section(c.sections[n.index], false); break;
        case NodeKind::inverted_section: section(c.sections[n.index], true); break;
        case NodeKind::partial: partial(c.partials[n.index]); break;
        }
    }
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        auto b = static_cast<unsigned char>(ch);
        // A double-byte character of the host code page keeps its second byte, even a backslash.
        if (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            // Of the five escaped characters only the backslash (0x5C) falls in these ranges. So
            // 0x95 0x5C is copied as a pair, while 0x95 followed by '<' copies the first byte
            // alone and still escapes the '<'.
            if ((next >= 0x30 && next <= 0x39) || (next >= 0x40 && next <= 0x7E) || (next >= 0x80 && next <= 0xFE)) {
                out.append(text.substr(i, 2));
                ++i;
                continue;
            }
        }
        switch (ch) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\\': out += "&#92;"; break;
        default: out.push_back(ch);
        }
    }
}

void render_contents(const Contents& contents, const TemplateData& root, const RenderOptions& options,
                     std::string& out) {
    Renderer r(options, out);
    r.stack.push_back(&root);
    r.render(contents);
}

}  // namespace vyx::text
