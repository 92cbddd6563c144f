// A compiled template: its text pieces, variable, section and partial nodes, and the sequence in
// which they render.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyx::text {

enum class NodeKind : uint32_t {
    text = 1,
    escaped_variable = 2,
    raw_variable = 3,
    section = 4,
    inverted_section = 5,
    partial = 9,
};

struct TextPiece {
    const char* data = nullptr;  // bytes of the template's source, or of text owned by a list
    size_t size = 0;
    std::string_view view() const { return {data, size}; }
};

struct VariableNode {
    std::string name;       // the key, then ':' and the format spec when there is one
    uint32_t spec_pos = 0;  // position of the format part in name (0 = none)
    std::string_view key() const {
        return spec_pos ? std::string_view(name).substr(0, spec_pos - 1) : std::string_view(name);
    }
    std::string_view spec() const {
        return spec_pos ? std::string_view(name).substr(spec_pos) : std::string_view();
    }
};

struct Contents;

struct SectionNode {
    std::string key;
    std::unique_ptr<Contents> body;
};

struct PartialNode {
    std::string name;
    std::string indent;  // whitespace before a partial tag that stands alone on its line
};

struct NodeRef {
    NodeKind kind;
    uint32_t index;  // into the vector of that kind (texts, variables, sections, partials)
};

struct Contents {
    std::vector<TextPiece> texts;
    std::vector<VariableNode> variables;
    std::vector<SectionNode> sections;
    std::vector<PartialNode> partials;
    std::vector<NodeRef> nodes;
    // The texts the pieces point into: the template's source and texts appended later.
    std::vector<std::shared_ptr<const std::string>> owned_texts;
};

// Deep copy: sections are copied; text pieces keep pointing at the same bytes.
Contents copy_contents(const Contents& c);

// Source text and its compiled form; the pieces point into the source, which is shared so that
// copies of the contents stay valid.
struct CompiledTemplate {
    std::shared_ptr<const std::string> source;
    Contents contents;
};

}  // namespace vyx::text
