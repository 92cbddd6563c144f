/*
 * Connects views and content lists to the host's object types by create, destroy and member
 * callbacks. A member call on a view goes from view_member to view_method, which either renders
 * the template to text or hands out a copy of its contents in a new object. contents_method
 * changes a list in place by adding to the vector for the node's kind and then adding a node that
 * refers to it. Because lists are copied when handed out, editing one leaves the view unchanged.
 */
#include "render/view_objects.h"

#include <cstring>
#include <string>

#include "format/host_text_args.h"
#include "render/template_renderer.h"
#include "value/boundary.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

bool names_equal(const char* name, const char* expected) { return name && std::strcmp(name, expected) == 0; }

// Must hold before the payload's data is cast to ContentsHolder, since other object types share
// the VT_OBJECT tag. Equal pointers settle the name quickly; strcmp covers the same name stored at
// another address.
bool is_contents_value(const TObject* v) {
    if (vyx_type(v) != VT_OBJECT) return false;
    auto* box = static_cast<const AnyBox*>(vyx_payload_ptr(v));
    if (!box || !box->manager || !box->manager->type_name) return false;
    const char* type_name = box->manager->type_name;
    return type_name == kContentsTypeName || std::strcmp(type_name, kContentsTypeName) == 0;
}

// Wraps a content list into a new "$tplcontents" value stored in result.
void store_contents(VYX_State* L, std::unique_ptr<Contents> contents, TObject* result) {
    AnyBox* box = VYX_NewAny(L, kContentsTypeName, nullptr, 0);
    if (box) {
        // The cast names the type that contents_create allocates, so the two must change together.
        // If there is no box, the unique_ptr frees the contents on return.
        static_cast<ContentsHolder*>(VYX_GetDataFromAny(box))->contents = std::move(contents);
        box->marker = 0;
    }
    VYX_SetTypeAny(L, result, box);
}

void* view_create(VYX_State* L, TObject*, int) {
    return guarded_create(L, [] { return static_cast<void*>(new ViewHolder); });
}

void view_destroy(VYX_State* L, void* object) {
    guarded_destroy(L, [&] { delete static_cast<ViewHolder*>(object); });
}

int view_member(VYX_State* L, TObject* self, const char* name, TObject**, int, TObject* result, int is_set) {
    return guarded_member(L, [&] {
        if (vyx_type(self) != VT_OBJECT) return 0;
        auto* box = static_cast<AnyBox*>(vyx_payload_ptr(self));
        auto* holder = box ? static_cast<ViewHolder*>(VYX_GetDataFromAny(box)) : nullptr;
        // A holder fresh from view_create has no view yet and answers 0 to every name.
        if (!holder || !holder->view) return 0;
        return view_method(*holder->view, L, name, result, is_set != 0) ? 1 : 0;
    });
}

int no_operator(VYX_State*, int, TObject*, TObject*, TObject*) { return 0; }

void* contents_create(VYX_State* L, TObject*, int) {
    return guarded_create(L, [] { return static_cast<void*>(new ContentsHolder); });
}

void contents_destroy(VYX_State* L, void* object) {
    guarded_destroy(L, [&] { delete static_cast<ContentsHolder*>(object); });
}

int contents_member(VYX_State*, TObject*, const char*, TObject**, int, TObject*, int) { return 0; }

}  // namespace

void register_view_types() {
    VYX_RegisterAnyMan(kViewTypeName,
                       VYX_NewAnyMan(kViewTypeName, view_create, view_destroy, view_member, no_operator, nullptr));
    VYX_RegisterAnyMan(kContentsTypeName, VYX_NewAnyMan(kContentsTypeName, contents_create, contents_destroy,
                                                        contents_member, no_operator, nullptr));
}

bool view_method(const ViewObject& view, VYX_State* L, const char* name, TObject* result, bool is_set) {
    if (is_set) return false;
    if (names_equal(name, "contents") || names_equal(name, "new_content_list")) {
        auto copy = std::make_unique<Contents>(copy_contents(view.compiled.contents));
        // Only the nodes are cleared; the copied texts and variables stay but are not rendered, as
        // rendering follows the nodes. New entries go after them: with three copied texts, the
        // first appended text gets index 3.
        if (names_equal(name, "new_content_list")) copy->nodes.clear();
        store_contents(L, std::move(copy), result);
        return true;
    }
    if (names_equal(name, "render")) {
        // The root context carries the state but no script data. The options leave partials null,
        // so partial tags render nothing.
        TemplateData zero;
        zero.state = L;
        RenderOptions options;
        options.escape_html = false;
        std::string out;
        render_contents(view.compiled.contents, zero, options, out);
        set_result_text(L, result, out);
        return true;
    }
    return false;
}

bool contents_method(Contents& contents, VYX_State*, const char* name, TObject** args, int argc, bool is_set) {
    if (is_set || argc < 1 || !args || !args[0]) return false;
    const TObject* arg = args[0];
    if (names_equal(name, "append")) {
        if (!is_contents_value(arg)) return false;
        auto* holder = static_cast<ContentsHolder*>(VYX_GetDataFromAny(static_cast<AnyBox*>(vyx_payload_ptr(arg))));
        if (!holder || !holder->contents) return false;
        // Working on a copy lets a list be appended to itself: otherwise the loop would walk the
        // same node vector it is growing. It also allows sections to be moved out below.
        Contents other = copy_contents(*holder->contents);
        for (const NodeRef& n : other.nodes) {
            // An index counts within the vector of its kind, so it has to be renumbered for the
            // target. If the target already holds two texts, text 0 of the other list becomes text
            // 2.
            NodeRef added{n.kind, 0};
            switch (n.kind) {
            case NodeKind::text:
                contents.texts.push_back(other.texts[n.index]);
                added.index = static_cast<uint32_t>(contents.texts.size() - 1);
                break;
            case NodeKind::escaped_variable:
            case NodeKind::raw_variable:
                contents.variables.push_back(other.variables[n.index]);
                added.index = static_cast<uint32_t>(contents.variables.size() - 1);
                break;
            case NodeKind::section:
            case NodeKind::inverted_section:
                contents.sections.push_back(std::move(other.sections[n.index]));
                added.index = static_cast<uint32_t>(contents.sections.size() - 1);
                break;
            case NodeKind::partial:
                contents.partials.push_back(other.partials[n.index]);
                added.index = static_cast<uint32_t>(contents.partials.size() - 1);
                break;
            }
            contents.nodes.push_back(added);
        }
        // Texts made by append_text point into these shared strings. Sharing ownership keeps the
        // bytes alive after the source list is gone.
        contents.owned_texts.insert(contents.owned_texts.end(), other.owned_texts.begin(), other.owned_texts.end());
        return true;
    }
    if (names_equal(name, "append_text")) {
        if (!VYX_StringCheckAll(arg)) return false;
        int32_t n = VYX_StringLen(arg);
        // The string sits in its own shared allocation, so the pointer stored in texts stays valid
        // when owned_texts grows. A length of zero or less gives an empty text.
        auto text = std::make_shared<const std::string>(VYX_AsString(arg), n > 0 ? static_cast<size_t>(n) : 0);
        contents.owned_texts.push_back(text);
        contents.texts.push_back({text->data(), text->size()});
        contents.nodes.push_back({NodeKind::text, static_cast<uint32_t>(contents.texts.size() - 1)});
        return true;
    }
    if (names_equal(name, "append_var")) {
        if (!VYX_StringCheckAll(arg)) return false;
        contents.variables.push_back({VYX_AsString(arg), 0});
        contents.nodes.push_back({NodeKind::escaped_variable, static_cast<uint32_t>(contents.variables.size() - 1)});
        return true;
    }
    return false;
}

}  // namespace vyx::text
