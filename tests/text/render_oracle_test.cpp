// The template engine against an independent mustache implementation (the packaged kainjow
// headers) on the standard tags, over string, list and object data that both understand alike.
// Left out where that implementation differs from the usual mustache rules: comment and partial
// tags alone on their line (the render scripts cover them).
#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>

#include <string>
#include <utility>
#include <vector>

#include "plugin_host.h"

namespace vyx::text::test {
namespace {

namespace km = kainjow::mustache;

// Renders each template twice, through the plug-in's script function and through kainjow's
// mustache, and expects identical text. One tree of nodes describes the data; it is written out as
// a script literal for the first engine and converted to km::data for the second, so both work
// from the same input. Partials are an object node whose members map names to template text: the
// script call takes them as a third argument, the other engine finds them among the top-level
// data.
struct Node {
    // Decides which field counts: value for text, items for list, members for object. The others
    // stay empty, and script_literal relies on that.
    enum Kind { text, list, object } kind = text;
    std::string value;
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;
};

Node S(std::string s) { return {Node::text, std::move(s), {}, {}}; }
Node L(std::vector<Node> items) { return {Node::list, {}, std::move(items), {}}; }
Node O(std::vector<std::pair<std::string, Node>> members) { return {Node::object, {}, {}, std::move(members)}; }

// Quotes and backslashes get a backslash, and line ends become \n and \r, so a template with
// several lines stays one literal on one script line. Other characters, tabs included, pass
// unchanged.
std::string script_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Lists and objects share the array(...) form: a list of 1 and 2 gives array("1", "2"), an object
// gives array("a": "1"), and both kinds give array() when empty. One flag serves both loops
// because at most one of them has anything to write.
std::string script_literal(const Node& n) {
    if (n.kind == Node::text) return script_string(n.value);
    std::string out = "array(";
    bool first = true;
    for (const Node& item : n.items) {
        out += (first ? "" : ", ") + script_literal(item);
        first = false;
    }
    for (const auto& [name, value] : n.members) {
        out += (first ? "" : ", ") + script_string(name) + ": " + script_literal(value);
        first = false;
    }
    return out + ")";
}

km::data oracle_data(const Node& n) {
    if (n.kind == Node::text) return km::data(n.value);
    if (n.kind == Node::list) {
        km::data list(km::data::type::list);
        for (const Node& item : n.items) list.push_back(oracle_data(item));
        return list;
    }
    // A default km::data is an object, so a node without members still converts to an object.
    km::data object;
    for (const auto& [name, value] : n.members) object.set(name, oracle_data(value));
    return object;
}

std::string ours(const std::string& tpl, const Node& data, const Node* partials) {
    // The rendered text is an argument to the "{}" format and print adds no line end, so the
    // output can be compared exactly.
    std::string call = "print(\"{}\", template_render(" + script_string(tpl) + ", " + script_literal(data);
    if (partials) call += ", " + script_literal(*partials);
    return run_ok(call + "));");
}

std::string oracle(const std::string& tpl, const Node& data, const Node* partials) {
    km::data d = oracle_data(data);
    if (partials)
        for (const auto& [name, text] : partials->members) {
            // The lambda runs during render, after this loop has ended, so it captures its own
            // copy of the text.
            std::string body = text.value;
            d.set(name, km::partial([body] { return body; }));
        }
    km::mustache m(tpl);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(m.is_valid()) << m.error_message();
    // The comparison needs both engines to escape the same characters in the same way: these five,
    // with the backslash as &#92; and the single quote left alone.
    m.set_custom_escape([](const std::string& s) {
        std::string out;
        for (char c : s) {
            switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\\': out += "&#92;"; break;
            default: out += c;
            }
        }
        return out;
    });
    return m.render(d);
}

struct Case {
    std::string tpl;
    Node data;
    // Tells a call without the third argument from one that passes an empty table.
    bool with_partials = false;
    Node partials = O({});
};

TEST(TemplateOracle, StandardTagsRenderAlike) {
    const Node people = L({O({{"name", S("Ann")}, {"age", S("30")}}), O({{"name", S("Bo")}, {"age", S("4")}})});
    // In the delimiter case, |x| gives X, the {{x}} between is then plain text, and the last {{x}}
    // is a tag again: "X {{x}} X". In the dotted case the missing a.x.c gives nothing:
    // "deep|deep|".
    const std::vector<Case> cases = {
        {"Hello {{name}}!", O({{"name", S("World")}})},
        {"{{a}}|{{{a}}}|{{&a}}", O({{"a", S("<i>\"&\\</i>")}})},
        {"{{#people}}{{name}} ({{age}}), {{/people}}", O({{"people", people}})},
        {"{{^empty}}none{{/empty}}{{#empty}}some{{/empty}}", O({{"empty", L({})}})},
        {"{{#outer}}{{#inner}}{{x}}{{y}};{{/inner}}{{/outer}}",
         O({{"outer", O({{"y", S("Y")}, {"inner", L({O({{"x", S("1")}}), O({{"x", S("2")}})})}})}})},
        {"{{a.b.c}}|{{#a}}{{b.c}}{{/a}}|{{a.x.c}}", O({{"a", O({{"b", O({{"c", S("deep")}})}})}})},
        {"Begin\n{{#s}}\nline {{.}}\n{{/s}}\nEnd\n", O({{"s", L({S("1"), S("2")})}})},
        {"a{{! comment }}b{{!x}}c", O({{"k", S("v")}})},
        {"{{=| |=}}|x| {{x}} |={{ }}=|{{x}}", O({{"x", S("X")}})},
        {"[{{nothing}}]{{#nothing}}x{{/nothing}}{{^nothing}}y{{/nothing}}", O({{"k", S("v")}})},
        {"a\r\n{{#s}}\r\nb\r\n{{/s}}\r\nc", O({{"s", L({S("1")})}})},
        {"{{ name }}|{{# l }}{{ . }}{{/ l }}", O({{"name", S("n")}, {"l", L({S("a"), S("b")})}})},
        {"{{#o}}{{n}}{{/o}}{{n}}", O({{"n", S("outer")}, {"o", O({{"n", S("inner")}})}})},
        {"{{#l}}{{#.}}{{.}},{{/.}};{{/l}}", O({{"l", L({L({S("1"), S("2")}), L({S("3")})})}})},
        {"  {{#a}}\n  {{#b}}\n  {{c}}\n  {{/b}}\n  {{/a}}\n", O({{"a", O({{"b", O({{"c", S("C")}})}})}})},
        {"{{#l}}{{>p}}{{/l}}|{{>missing}}", O({{"l", L({S("1"), S("2")})}}), true, O({{"p", S("[{{.}}]")}})},
        {"{{>outer}}", O({{"v", S("V")}}), true, O({{"outer", S("<{{>inner}}>")}, {"inner", S("{{v}}")}})},
        {"|\t{{#s}}\t|\n{{/s}}", O({{"s", L({S("1")})}})},
        {"{{#s}}\n{{/s}}  x\n  {{#s}}y{{/s}}\n", O({{"s", L({S("1")})}})},
    };
    for (const Case& c : cases) {
        const Node* partials = c.with_partials ? &c.partials : nullptr;
        EXPECT_EQ(ours(c.tpl, c.data, partials), oracle(c.tpl, c.data, partials)) << c.tpl;
    }
}

}  // namespace
}  // namespace vyx::text::test
