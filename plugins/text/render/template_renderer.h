// Renders a compiled template over a root context.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "render/template_contents.h"
#include "render/template_data.h"

namespace vyx::text {

// Partials by name (exact, case-sensitive), each compiled once per render call.
using PartialMap = std::unordered_map<std::string, CompiledTemplate>;

// Sections and partials nested deeper than this end the render with an error: a partial that
// includes itself would never stop.
inline constexpr int kMaxRenderDepth = 256;

struct RenderOptions {
    const PartialMap* partials = nullptr;
    bool escape_html = true;
};

void render_contents(const Contents& contents, const TemplateData& root, const RenderOptions& options,
                     std::string& out);

// " & < > and backslash as HTML entities.
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace vyx::text
