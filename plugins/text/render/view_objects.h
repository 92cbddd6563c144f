// The object types "$tplview" (a compiled template a script could take contents from or render
// without data) and "$tplcontents" (a content list handed out by a view). Values made by the host
// through the create callbacks are empty holders, which answer no member.
#pragma once

#include <memory>

#include "render/template_contents.h"
#include "vyx/abi.h"

namespace vyx::text {

inline constexpr const char* kViewTypeName = "$tplview";
inline constexpr const char* kContentsTypeName = "$tplcontents";

struct ViewObject {
    CompiledTemplate compiled;
};

struct ViewHolder {
    virtual ~ViewHolder() = default;
    std::unique_ptr<ViewObject> view;
};

struct ContentsHolder {
    virtual ~ContentsHolder() = default;
    std::unique_ptr<Contents> contents;
};

// Registers both object types with the host.
void register_view_types();

// The methods of a view with content: "contents", "new_content_list" and "render".
bool view_method(const ViewObject& view, VYX_State* L, const char* name, TObject* result, bool is_set);
// Editing of a content list: "append", "append_text" and "append_var".
bool contents_method(Contents& contents, VYX_State* L, const char* name, TObject** args, int argc, bool is_set);

}  // namespace vyx::text
