// The template plug-in's object types "$tplview" and "$tplcontents": values made by the host's
// object functions (as any host code makes them) answer no member and no operator, read as
// objects without members in a template, and go away through their destroy callbacks; the
// methods of a view that holds a template, called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_host.h"
#include "render/template_parser.h"
#include "render/view_objects.h"
#include "vyx/host.h"

namespace vyx::text::test {
namespace {

// new_object(type name): a new object value made by the host through the type's create callback.
int new_object(VYX_State* L, TObject* args, int argc, TObject* result) {
    // Answering 0 here leaves the result as it was.
    if (argc < 1 || !VYX_StringCheckAll(&args[0])) return 0;
    AnyBox* box = VYX_NewAny(L, VYX_AsString(&args[0]), nullptr, 0);
    if (!box) return 0;
    VYX_SetTypeAny(L, result, box);
    return 1;
}

// filled_view(template): a view value holding the compiled template, made here as no script
// function of the plug-in makes one.
int filled_view(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_StringCheckAll(&args[0])) return 0;
    AnyBox* box = VYX_NewAny(L, kViewTypeName, nullptr, 0);
    if (!box) return 0;
    // The cast holds only because the box was made under kViewTypeName, whose data is a
    // ViewHolder.
    auto* holder = static_cast<ViewHolder*>(VYX_GetDataFromAny(box));
    // A box fresh from the create callback has no view yet, so one is made before the template is
    // compiled into it.
    holder->view = std::make_unique<ViewObject>();
    holder->view->compiled = compile_template(VYX_AsString(&args[0]));
    VYX_SetTypeAny(L, result, box);
    return 1;
}

class ViewObjects : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the scripts can already call the plug-in's
    // functions and the two registered here.
    static void SetUpTestSuite() {
        load_text_plugins();
        embed::register_function("new_object", new_object);
        embed::register_function("filled_view", filled_view);
    }
    // Hands back status and error text, which the tests of refused statements need to look at.
    static embed::RunResult run(const std::string& source) { return embed::run_script(source); }
};

TEST_F(ViewObjects, HostMadeValuesAreEmptyHolders) {
    EXPECT_NE(VYX_FindAnyMan("$tplview"), nullptr);
    EXPECT_NE(VYX_FindAnyMan("$tplcontents"), nullptr);
    std::string out = run_ok("v := new_object(\"$tplview\"); c := new_object(\"$tplcontents\");\n"
                             "println(\"{} {} {}\", vyxtype(v), vyxtype(c), lastrc());\n"
                             "println(\"{}|{}\", fmt(\"{}\", v), fmt(\"{}\", c));\n"
                             "println(\"[{}]\", template_render(\"{{contents}}{{render}}{{#.}}obj{{/.}}{{^.}}no{{/.}}\", v));\n"
                             "println(\"[{}]\", template_render(\"{{#c}}{{append}}{{x}}in{{/c}}\", array(\"c\": c, \"x\": 1)));\n"
                             "v := nil; c := nil;\n");
    // These are exactly nine characters, ending at the start of the first object's text; what
    // follows the # varies, so the rest is searched for rather than compared whole.
    EXPECT_EQ(out.substr(0, 9), "16 16 1\n<");
    EXPECT_NE(out.find("<object:$tplview#0x"), std::string::npos) << out;
    EXPECT_NE(out.find("|<object:$tplcontents#0x"), std::string::npos) << out;
    // Member names give no text, yet the object counts as true, so {{#.}} renders and {{^.}} does
    // not. In the second template x is not found in the object and comes from the enclosing table,
    // giving 1.
    EXPECT_NE(out.find("\n[obj]\n[1in]\n"), std::string::npos) << out;
}

// Member cases expect the full message, operator cases just the type name somewhere in the error.
TEST_F(ViewObjects, EveryMemberAndOperatorIsRefused) {
    struct Case {
        const char* statement;
        const char* message;
    };
    const Case cases[] = {
        {"x := v.contents;", "member 'contents' of object $tplview failed"},
        {"x := v.new_content_list;", "member 'new_content_list' of object $tplview failed"},
        {"x := v.render;", "member 'render' of object $tplview failed"},
        {"x := v.render();", "member 'render' of object $tplview failed"},
        {"v.render := 1;", "member 'render' of object $tplview cannot be assigned"},
        {"x := c.append(c);", "member 'append' of object $tplcontents failed"},
        {"x := c.append_text(\"a\");", "member 'append_text' of object $tplcontents failed"},
        {"x := c.append_var(\"a\");", "member 'append_var' of object $tplcontents failed"},
        {"x := v + 1;", "$tplview"},
        {"x := c = c;", "$tplcontents"},
        {"x := c[0];", "$tplcontents"},
        {"v += 1;", "$tplview"},
    };
    for (const Case& c : cases) {
        // Both objects are made anew for each statement, since every case ends its script with an
        // error.
        embed::RunResult r = run(std::string("v := new_object(\"$tplview\"); c := new_object(\"$tplcontents\");\n") +
                                 c.statement);
        EXPECT_EQ(r.status, 1) << c.statement;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.statement << ": " << r.error;
    }
}

TEST_F(ViewObjects, AViewWithATemplateAnswersItsMethods) {
    std::string out = run_ok("v := filled_view(\"<{{.}}>&{{x}}{{#s}}in{{/s}}{{^s}}out{{/s}}|\");\n"
                             "println(v.render);\n"
                             "c := v.contents; l := v.new_content_list;\n"
                             "println(\"{} {}\", fmt(\"{}\", c), fmt(\"{}\", l));\n");
    // The view renders with 0 as its data: {{.}} gives 0, x gives nothing, and the absent s skips
    // its section and takes the inverted one.
    EXPECT_EQ(out.substr(0, 9), "<0>&out|\n");
    EXPECT_NE(out.find("<object:$tplcontents#0x"), std::string::npos) << out;
    // The script can read these members of a filled view, but assigning one or calling append
    // through it still ends in an error.
    for (const char* statement : {"v.render := 1;", "x := v.contents.append(v.contents);"}) {
        embed::RunResult r = run(std::string("v := filled_view(\"a\");\n") + statement);
        EXPECT_EQ(r.status, 1) << statement;
    }
}

// A value of the view type holding a compiled template.
struct FilledView {
    explicit FilledView(const char* text) {
        box = VYX_NewAny(embed::main_state(), kViewTypeName, nullptr, 0);
        // Points into the box's data, so it may be used only while value keeps the box alive.
        holder = static_cast<ViewHolder*>(VYX_GetDataFromAny(box));
        holder->view = std::make_unique<ViewObject>();
        holder->view->compiled = compile_template(text);
        // The object must be a valid nil before VYX_SetTypeAny stores the box in it.
        vyx_init_nil(&value);
        VYX_SetTypeAny(embed::main_state(), &value, box);
    }
    // Releasing the value is what lets go of the box, and with it the holder and the compiled
    // template.
    ~FilledView() { VYX_FreeObjectContent(embed::main_state(), &value); }
    AnyBox* box;
    ViewHolder* holder;
    TObject value;
};

struct Result {
    Result() { vyx_init_nil(&value); }
    ~Result() { VYX_FreeObjectContent(embed::main_state(), &value); }
    // The type name is compared before the cast, since the data of another type's box is not a
    // ContentsHolder. Answers null for a value without a box or of another type. The pointer
    // belongs to the holder, so it must not outlive this Result.
    const Contents* contents() const {
        AnyBox* box = VYX_GetAny(&value);
        if (!box || std::strcmp(box->manager->type_name, kContentsTypeName) != 0) return nullptr;
        return static_cast<ContentsHolder*>(VYX_GetDataFromAny(box))->contents.get();
    }
    TObject value;
};

TEST_F(ViewObjects, MethodsOfAViewWithATemplate) {
    VYX_State* L = embed::main_state();
    FilledView view("<{{.}}>&{{x}}{{#s}}in{{/s}}{{^s}}out{{/s}}|");
    // Refers to the view inside the box, so the FilledView has to stay in scope for the whole
    // test.
    const ViewObject& v = *view.holder->view;

    Result rendered;  // data 0, no partials, no HTML escaping
    EXPECT_TRUE(view_method(v, L, "render", &rendered.value, false));
    EXPECT_EQ(std::string(VYX_AsString(&rendered.value)), "<0>&out|");

    Result all;
    EXPECT_TRUE(view_method(v, L, "contents", &all.value, false));
    ASSERT_NE(all.contents(), nullptr);
    EXPECT_EQ(all.contents()->nodes.size(), v.compiled.contents.nodes.size());
    // The two variables are {{.}} and {{x}}; the two sections are {{#s}} and {{^s}}, the inverted
    // one counting like the other.
    EXPECT_EQ(all.contents()->variables.size(), 2u);
    EXPECT_EQ(all.contents()->sections.size(), 2u);

    Result list;
    EXPECT_TRUE(view_method(v, L, "new_content_list", &list.value, false));
    ASSERT_NE(list.contents(), nullptr);
    EXPECT_TRUE(list.contents()->nodes.empty());
    // The new list starts without nodes but already carries as many texts as the template has.
    EXPECT_EQ(list.contents()->texts.size(), v.compiled.contents.texts.size());

    Result untouched;
    EXPECT_FALSE(view_method(v, L, "render", &untouched.value, true));  // set mode
    // Names are matched in full and by case: neither a capital letter nor an extra character at
    // the end is accepted.
    EXPECT_FALSE(view_method(v, L, "Render", &untouched.value, false));
    EXPECT_FALSE(view_method(v, L, "contentsx", &untouched.value, false));
    // The three refused calls above share this result, and none of them wrote to it.
    EXPECT_EQ(vyx_type(&untouched.value), VT_NIL);

}

TEST_F(ViewObjects, ContentListEditing) {
    VYX_State* L = embed::main_state();
    Contents list;
    FilledView other("a{{b}}");
    Result more;
    // Supplies a second list to append: the text "a" followed by the variable b.
    ASSERT_TRUE(view_method(*other.holder->view, L, "contents", &more.value, false));

    TObject text, number;
    vyx_init_nil(&text);
    vyx_init_nil(&number);
    VYX_SetString(L, &text, "x");
    VYX_SetInt(L, &number, 1);
    TObject* text_arg[] = {&text};
    TObject* number_arg[] = {&number};
    TObject* list_arg[] = {&more.value};
    EXPECT_TRUE(contents_method(list, L, "append_text", text_arg, 1, false));
    EXPECT_TRUE(contents_method(list, L, "append_var", text_arg, 1, false));
    EXPECT_TRUE(contents_method(list, L, "append", list_arg, 1, false));
    // append takes only a contents value, just as append_text takes only a string; a wrong
    // argument is refused rather than converted.
    EXPECT_FALSE(contents_method(list, L, "append", text_arg, 1, false));
    EXPECT_FALSE(contents_method(list, L, "append_text", number_arg, 1, false));
    EXPECT_FALSE(contents_method(list, L, "append_text", text_arg, 1, true));
    EXPECT_FALSE(contents_method(list, L, "append_texts", text_arg, 1, false));
    // One node from append_text, one from append_var and two from the appended list; the four
    // refused calls added none.
    ASSERT_EQ(list.nodes.size(), 4u);
    EXPECT_EQ(list.nodes[0].kind, NodeKind::text);
    EXPECT_EQ(list.nodes[1].kind, NodeKind::escaped_variable);
    EXPECT_EQ(list.nodes[2].kind, NodeKind::text);
    EXPECT_EQ(list.nodes[3].kind, NodeKind::escaped_variable);
    // A node finds its text through an index into its own list's table. "a" comes from another
    // list, and list already holds "x", so an index carried over unchanged could name the wrong
    // text. The variable b is checked for the same reason.
    EXPECT_EQ(list.texts[list.nodes[2].index].view(), "a");
    EXPECT_EQ(list.variables[list.nodes[3].index].name, "b");
    // A plain TObject releases nothing by itself, so the string is freed by hand; number holds an
    // integer and has no content to free.
    VYX_FreeObjectContent(L, &text);
}

}  // namespace
}  // namespace vyx::text::test
