/*
 * Checks how the "layout" element of a type becomes a tree of items, how types inherit such trees
 * and how references borrow headers and groups from bases. The table test wraps each layout in a
 * fixed document through documentWith, parses it and compares the resulting tree, written out as
 * text by dump, or the log. Further tests look at labels and paths, at which types share one
 * layout object, and at the order of inputs. The last one calls the search functions directly on
 * JSON, without a scene.
 */
#include "../../../korvel_sdk/src/korvel_sdk/impl/layout.h"
#include "../../../korvel_sdk/src/korvel_sdk/impl/output.h"
#include "knd_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::LayoutType;
using hl::korvel_sdk::interfaces::ILayout;

// A layout tree as text: a kind letter and the name, "!" when closed, children in brackets.
std::string dump(const ILayout* item) {
    // Marks a type that has no layout, as opposed to one whose layout is empty, which prints as
    // "L" or with its items.
    if (!item) return "none";
    // Indexed by the numeric value of LayoutType, so the letters must stay in the order of that
    // enumeration. Value 0 prints as a question mark, and a new kind after 6 needs a letter here.
    static const char kKinds[] = "?LHIOAS";
    std::string out(1, kKinds[static_cast<int>(item->type())]);
    // Separators and the root print as a bare letter, because only the other kinds have a name
    // worth comparing.
    if (!item->isSeparator() && !item->isLayout()) out += ":" + std::string(item->name().buf());
    if (!item->expand()) out += "!";
    // Brackets appear only around children, so a closed group without any is just "O:coating!".
    if (item->layoutCount() > 0) {
        out += "(";
        for (uint64_t k = 0; k < item->layoutCount(); ++k) {
            if (k) out += ",";
            // Recurses into the child, so nested headers give nested brackets, as in
            // H:Outer(H:Inner(I:a)).
            out += dump(item->layout(k));
        }
        out += ")";
    }
    return out;
}

// A missing type gives "no type" and a type without a layout "none", so a failed comparison shows
// which of the two happened.
std::string layoutOf(impl::Scene* scene, const char* type) {
    impl::Node* def = scene->findDef(hl::String(type));
    return def ? dump(def->layout()) : "no type";
}

// "m" lends its header "Mapping" (closed, with a nested "Deep"); "g" lends its "coating" group.
std::string documentWith(const std::string& layout) {
    // The type under test is "t", with the bases "m" and "g"; "other" is deliberately not among
    // them, for the cases that refer to a type that is no base. The argument is pasted in as raw
    // JSON, and the two braces after it close "t" and the document. "coating" exists in both
    // bases, so a reference to it can name either one.
    return R"({"node": {"inputs": {"name": {"type": "string"}}},
        "m": {"inputs": {"a": {"type": "real"},
                         "b": {"type": "object", "inputs": {"c": {"type": "real"}}},
                         "coating": {"type": "object", "inputs": {"weight": {"type": "real"}}},
                         "layers": {"type": "object[]", "inputs": {"weight": {"type": "real"}}}},
              "layout": [{"header": {"en": "Mapping", "de": "Abbildung"}, "expand": false,
                          "layout": ["a", {"header": {"en": "Deep"}, "layout": ["b.c"]}]},
                         {"object": "coating", "layout": ["weight"]}]},
        "g": {"inputs": {"coating": {"type": "object", "inputs": {"weight": {"type": "real"}}}},
              "layout": [{"object": "coating", "expand": false, "layout": ["weight"]}]},
        "other": {"layout": []},
        "t": {"bases": ["m", "g"], "layout": )" +
           layout + "}}";
}

// Every expected tree starts with I:name, although no layout in the table asks for it: the reader
// puts the input "name" in front by itself.
TEST(KndLayout, ItemsHeadersGroupsAndReferences) {
    struct Case {
        const char* layout;
        const char* tree;     // expected tree of "t" when the document reads
        const char* message;  // expected log text when it fails
    };
    // A string starting with a dash is a separator, whatever follows. An input may be written with
    // the type or a base in front, so "t.a" and "m.b.c" mean "a" and "b.c". A header reference
    // takes its closed state from the base's layout and ignores its own "expand", whereas an
    // object reference goes by its own: "coating" is closed in "g" but opens here unless the
    // reference says otherwise. A null "object" and an "expand" that is not a boolean are passed
    // over.
    const Case cases[] = {
        {R"(["-", "a", "b.c"])", "L(I:name,S,I:a,I:c)", nullptr},
        {R"(["--- a line", "t.a", "m.b.c"])", "L(I:name,S,I:a,I:c)", nullptr},
        {R"([{"header": {"fr": "Couleur"}, "layout": ["a"]}])", "L(I:name,H:Couleur(I:a))",
         nullptr},
        {R"([{"header": {"en": "Outer"}, "layout": [{"header": {"en": "Inner"}, "layout": ["a"]}]}])",
         "L(I:name,H:Outer(H:Inner(I:a)))", nullptr},
        {R"([{"header": "Mapping", "base": "m"}])", "L(I:name,H:Mapping!(I:a,H:Deep(I:c)))",
         nullptr},
        // The flag of the enclosing "Mapping" is the last one seen on the way to "Deep".
        {R"([{"header": "Deep", "base": "m", "expand": true}])", "L(I:name,H:Deep!(I:c))", nullptr},
        {R"([{"object": "coating", "layout": ["weight"]}])", "L(I:name,O:coating(I:weight))",
         nullptr},
        {R"([{"object": "layers", "layout": ["weight"]}])", "L(I:name,A:layers(I:weight))",
         nullptr},
        {R"([{"object": "coating", "expand": false, "layout": []}])", "L(I:name,O:coating!)",
         nullptr},
        {R"([{"object": "coating", "base": "g"}])", "L(I:name,O:coating(I:weight))", nullptr},
        {R"([{"object": "coating", "base": "g", "expand": false}])",
         "L(I:name,O:coating!(I:weight))", nullptr},
        {R"([{"header": {"en": "X"}, "object": null, "expand": 3, "layout": []}])", "L(I:name,H:X)",
         nullptr},
        // Failures.
        {R"([1])", nullptr, "expected 'layout' item to be string or object in 't', found number"},
        {R"({"a": 1})", nullptr, "expected 'layout' to be array, found object in 't'"},
        {R"(["nope"])", nullptr, "could not find attribute 'nope' for layout in 't'"},
        {R"(["b.nope"])", nullptr, "could not find attribute 'b.nope' for layout in 't'"},
        // A name the group lacks is looked up on the definition.
        {R"([{"object": "coating", "layout": ["a"]}])", "L(I:name,O:coating(I:a))", nullptr},
        {R"([{"expand": false, "header": null}])", nullptr,
         "missing 'object' or 'header' element in layout for 't'"},
        {R"([{"header": {"en": "X"}}])", nullptr,
         "expected 'layout' to be array, found null in 't'"},
        {R"([{"header": {}, "layout": []}])", nullptr, "'header' cannot be empty at 't'"},
        {R"([{"header": {"en": 2}, "layout": []}])", nullptr,
         "expected string in header at 't', found number"},
        {R"([{"header": 5, "layout": []}])", nullptr,
         "expected object or string at 't', found number"},
        {R"([{"header": "Mapping"}])", nullptr,
         "expected string 'base' at layout header reference 't', found 'null'"},
        {R"([{"header": "Mapping", "base": "other"}])", nullptr,
         "attempting to reference layout header for 'other' from 't', but that is not a base node"},
        {R"([{"header": "Nope", "base": "m"}])", nullptr,
         "failed to find layout header reference 'Nope' for 'm' in 't'"},
        {R"([{"object": 4, "layout": []}])", nullptr, "expected string at 't', found number"},
        {R"([{"object": "coating"}])", nullptr,
         "expected array 'layout' or string 'base' at 't', found null"},
        {R"([{"object": "nope", "layout": []}])", nullptr,
         "could not find attribute 'nope' for layout in 't'"},
        {R"([{"object": "coating", "base": "other"}])", nullptr,
         "attempting to reference layout object for 'other' from 't', but that is not a base node"},
        // Object groups are looked up at the top level of the base's layout, whose items must all
        // be object groups.
        {R"([{"object": "coating", "base": "m"}])", nullptr,
         "missing 'object' or 'header' element in layout for 'm' header 'coating', referenced "
         "from 't'"},
    };
    // Each row gets its own scene, since the wrapping document defines the same types every time.
    for (const Case& c : cases) {
        // Adds the layout text to any failure below, as all rows share the same checks.
        SCOPED_TRACE(c.layout);
        SceneHolder scene;
        std::string log;
        const bool ok = parseDoc(scene.scene, documentWith(c.layout), &log);
        // A row with a tree and no message is expected to read; the others must fail.
        if (c.tree && !c.message) {
            EXPECT_TRUE(ok) << log;
            EXPECT_EQ(layoutOf(scene.scene, "t"), c.tree);
            // The log has to be empty, so even a warning fails a row that should read.
            EXPECT_EQ(log, "");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
            // The outer message must name "t" and not a base, even when the fault lies in what was
            // borrowed from that base.
            EXPECT_NE(log.find("failed to parse 'layout' for node type 't'"), std::string::npos)
                << log;
        }
    }
}

// Looks at what the dumped text leaves out: the header texts in each language and the full paths
// of the items.
TEST(KndLayout, HeaderTextsAndPathsOfItems) {
    SceneHolder scene;
    std::string log;
    ASSERT_TRUE(parseDoc(scene.scene,
                         documentWith(R"([{"header": "Mapping", "base": "m"}, "layers[0].weight",
                                          {"header": {"fr": "Couleur"}, "layout": []}])"),
                         &log))
        << log;
    const ILayout* root = scene->findDef(hl::String("t"))->layout();
    // Three items are written in the document and "name" is put in front, so the borrowed header
    // is at index 1.
    ASSERT_EQ(root->layoutCount(), 4u);
    const ILayout* mapping = root->layout(1);
    // The reference names the header by its English text only, yet the header arrives with all its
    // languages.
    EXPECT_STREQ(mapping->label(hl::String("de")).buf(), "Abbildung");
    EXPECT_STREQ(mapping->label(hl::String("en")).buf(), "Mapping");
    // The deep input's path names the definition; array elements share the first one's layout.
    EXPECT_STREQ(mapping->layout(1)->layout(0)->path().buf(), "t.b.c");
    // The document says layers[0], but the index is replaced by a star in the path.
    EXPECT_STREQ(root->layout(2)->path().buf(), "t.layers[*].weight");
    EXPECT_STREQ(root->layout(3)->label(hl::String("fr")).buf(), "Couleur");
    // English is missing from this header, so the text that is there answers for it.
    EXPECT_STREQ(root->layout(3)->label(hl::String("en")).buf(), "Couleur");
}

// Covers a type with its own layout, types that inherit one directly or through another type, and
// types that have none at all.
TEST(KndLayout, TypesWithoutALayoutTakeTheFirstBasesOne) {
    SceneHolder scene;
    std::string log;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {"inputs": {"name": {"type": "string"}}},
        "x": {"inputs": {"Zeta": {"type": "real"}, "alpha": {"type": "real"},
                         "beta": {"type": "real"}},
              "outputs": {"Zout": {"type": "real"}, "aout": {"type": "real"}},
              "layout": ["Zeta"]},
        "m": {"layout": []},
        "u": {"bases": ["m"]},
        "v": {"bases": ["u"]},
        "w": {"bases": ["x", "m"]},
        "plain": {"inputs": {"Zeta": {"type": "real"}, "alpha": {"type": "real"}}}})",
                         &log))
        << log;
    // Looks the type up at each call, so it also finds types that a later document adds.
    auto def = [&](const char* type) { return scene->findDef(hl::String(type)); };
    // An empty list still makes a layout object, and that is what lets "u" and "v" inherit it.
    ASSERT_NE(def("m")->layout(), nullptr);
    EXPECT_EQ(def("u")->layout(), def("m")->layout());  // the same object, not a copy
    // "v" names only "u", which has no layout of its own, so the layout is passed on through more
    // than one level.
    EXPECT_EQ(def("v")->layout(), def("m")->layout());
    EXPECT_EQ(def("w")->layout(), def("x")->layout());  // the first-named base wins
    // Having inputs is not enough to get a layout; neither the type nor a base of it gives one
    // here.
    EXPECT_EQ(def("plain")->layout(), nullptr);
    EXPECT_EQ(def("node")->layout(), nullptr);
    // Only "name" and the listed "Zeta" are in the tree. "alpha" and "beta" exist as inputs but
    // get no item.
    EXPECT_EQ(dump(def("x")->layout()), "L(I:name,I:Zeta)");
    // A type with a layout lists its inputs and outputs by name, case ignored; others keep the
    // order of creation (the document's members come in byte order).
    auto names = [](impl::Node* n, bool outputs) {
        // Joins the names with commas in the order of the index, which is the order under test.
        // Inputs are read through the const form of input(), outputs through outputAt().
        std::string out;
        const uint64_t count = outputs ? n->outputCount() : n->inputCount();
        for (uint64_t k = 0; k < count; ++k) {
            if (k) out += ",";
            out += outputs ? n->outputAt(k)->name().buf()
                           : static_cast<impl::Input*>(static_cast<const impl::Node*>(n)->input(k))
                                 ->name()
                                 .buf();
        }
        return out;
    };
    // In byte order "Zeta" would come first, since capitals sort before small letters; ignoring
    // case puts it last.
    EXPECT_EQ(names(def("x"), false), "alpha,beta,name,Zeta");
    EXPECT_EQ(names(def("x"), true), "aout,Zout");
    // "plain" has no layout and is not sorted, so "Zeta" stays ahead of "alpha" as the JSON object
    // delivers them.
    EXPECT_EQ(names(def("plain"), false), "name,Zeta,alpha");
    // Instances share their definition's layout.
    impl::Node* node = def("w")->instantiate(scene.scene, hl::String("w1"));
    // "w" took its layout from "x", so the instance of "w" is compared with that one.
    EXPECT_EQ(node->layout(), def("x")->layout());
    // Gives back the reference that came with the new instance, so it has to follow the last use
    // of node.
    node->decRef();

    // A later document: its types inherit layouts of earlier ones, but cannot reference them.
    ASSERT_TRUE(parseDoc(scene.scene, R"({"y": {"bases": ["x"]}})", &log)) << log;
    // Inheriting needs nothing but the built layout, which is still in the scene from the earlier
    // document.
    EXPECT_EQ(def("y")->layout(), def("x")->layout());
    EXPECT_FALSE(parseDoc(
        scene.scene, R"({"z": {"bases": ["x"], "layout": [{"header": "H", "base": "x"}]}})", &log));
    // "No layout" refers to the layout JSON that a reference is looked up in, not to the built
    // layout of "x", which "y" has just inherited.
    EXPECT_NE(log.find("cannot reference layout header 'H' for 'x' from 'z', as it has no layout"),
              std::string::npos)
        << log;
}

// Calls the searches without a document around them, to reach base layouts with faults inside that
// are awkward to set up through parseDoc.
TEST(KndLayout, SearchesOfBaseLayouts) {
    // The parts are chosen for the search: a plain string to step over, a closed header with "Two"
    // nested in it, a reference placed before "Two" that has no layout, and a header whose layout
    // is a number.
    const impl::Json base = impl::Json::parse(R"([
        "plain",
        {"header": {"en": "One"}, "expand": false, "layout": [
            {"header": "Lent", "base": "elsewhere"},
            {"header": {"en": "Two"}, "expand": true, "layout": ["x"]}]},
        {"header": {"en": "Bad"}, "layout": 3}])");
    impl::TextMap labels;
    bool expand = false;
    const impl::Json* found = nullptr;
    // These calls do not go through parseDoc, which otherwise hands back the log, so the capture
    // has to exist before the first of them.
    LogCapture capture;
    // A header reference without a layout of its own is reported and the search goes on.
    ASSERT_TRUE(impl::findLayoutHeader(hl::String("b"), hl::String("Two"), base, hl::String("t"),
                                       labels, expand, found));
    // "One" is passed on the way and says false, then "Two" says true, and the last flag seen is
    // the one returned.
    EXPECT_TRUE(expand);
    // Compares the JSON itself, since the search hands back a pointer to it and not a copy.
    EXPECT_EQ(*found, impl::Json::parse(R"(["x"])"));
    // The header exists, but its layout is the number 3, so finding the name alone does not make
    // the search succeed.
    EXPECT_FALSE(impl::findLayoutHeader(hl::String("b"), hl::String("Bad"), base, hl::String("t"),
                                        labels, expand, found));
    // No header has this text, so the search runs through the whole layout and returns false.
    EXPECT_FALSE(impl::findLayoutHeader(hl::String("b"), hl::String("Absent"), base,
                                        hl::String("t"), labels, expand, found));
    // The base layout is no array at all, so there is nothing to search.
    EXPECT_FALSE(impl::findLayoutObject(hl::String("b"), hl::String("o"), impl::Json(3),
                                        hl::String("t"), found));
    const std::string log = capture.text();
    // The message names the header being looked for, "Two", and not "Lent", which is the one
    // without a layout.
    EXPECT_NE(log.find("expected 'layout' to be array, found null in 'b' header 'Two', referenced "
                       "from 't'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("expected 'layout' to be array, found number in 'b' header 'Bad', "
                       "referenced from 't'"),
              std::string::npos);
    EXPECT_NE(log.find("expected 'layout' to be array, found number in 'b' object 'o', "
                       "referenced from 't'"),
              std::string::npos);
    // The cast picks the form that takes a node. A null node gives a readable text instead of
    // being followed.
    EXPECT_STREQ(impl::layoutContextName(static_cast<const impl::Node*>(nullptr)).buf(), "(null)");
}

}  // namespace
}  // namespace korvel_test
