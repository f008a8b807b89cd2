/*
 * Parses the viewport's shader documents with TinyXML and compares them with a hand-written table
 * of what each texture type should declare. One table entry leads to up to three documents: a
 * computing fragment, a structure that holds its outputs, and a graph that joins the two. The
 * first tests check names, parameters, defaults, outputs and the links between those documents,
 * element by element and in order. The last one glues the GLSL pieces together and runs an
 * external compiler over them. Expectations are compared as text, so a default written "0" does
 * not match "0.0".
 */
#include "viewport/fragment_documents.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace hl::korvel_rara::viewport;

// Filled by position, so the member order matters. An entry that stops after the value, such as
// {"bool", "invert", "false"}, keeps uv false.
struct Param {
    std::string type, name, value;  // value: the default, empty for none
    bool uv = false;                // the UV semantic and varying flag
};

// One texture type. The word is put into the document names: "Grid" stands for
// korvelGridShaderFragment, korvelGridShaderFragmentOutput and korvelGridShaderGraph. A null
// structDescription means that only the first of these is looked up.
struct Expected {
    const char* word;
    const char* description;
    const char* structDescription;  // null for the UV transforms
    std::vector<Param> params;
    std::vector<std::pair<std::string, std::string>> members;  // type, name
    // Picks the spelling of the Cg and HLSL versions, and also tells whether outColor must carry
    // the colour management semantic.
    bool longVersions;
};

// The order counts twice: properties are compared by index, and the shader function must take its
// arguments in the same order. Only borderColor and usesKorvelTexform have a default here, so the
// values element must hold exactly those two.
const std::vector<Param> kTextureParams = {{"float2", "uvCoord", "", true},
                                           {"float3", "borderColor", "0,0,0"},
                                           {"texture2", "map", ""},
                                           {"sampler", "textureSampler", ""},
                                           {"bool", "usesKorvelTexform", "false"}};
// Listed without the alias that comes first among a structure's outputs.
const std::vector<std::pair<std::string, std::string>> kTextureMembers = {{"float3", "outColor"},
                                                                          {"float", "outAlpha"}};
// Shared by both UV transform types, whose fragments must therefore agree in every parameter and
// default. Twelve of the thirteen have a default; uvCoord has none, as it varies over the surface.
const std::vector<Param> kTexformParams = {
    {"bool", "mirrorU", "false"},    {"bool", "mirrorV", "false"}, {"bool", "wrapU", "true"},
    {"bool", "wrapV", "true"},       {"bool", "stagger", "false"}, {"float2", "repeat", "1,1"},
    {"float2", "offset", "0,0"},     {"float", "rotate", "0"},     {"int", "mode", "-1"},
    {"float2", "center", "0.5,0.5"}, {"bool", "flipU", "false"},   {"bool", "flipV", "false"},
    {"float2", "uvCoord", "", true}};

// Built on the first call, which comes from a running test, so the namespace-level vectors it
// copies are already initialised. Later calls return the same table.
const std::vector<Expected>& expectations() {
    static const std::vector<Expected> table = {
        {"BumpMap", "Simple file texture fragment",
         "Struct output for simple file texture fragment", kTextureParams, kTextureMembers, true},
        {"DisplacementMap", "Simple file texture fragment",
         "Struct output for simple file texture fragment", kTextureParams, kTextureMembers, true},
        {"FileTexture", "Simple file texture fragment",
         "Struct output for simple file texture fragment", kTextureParams, kTextureMembers, true},
        {"NormalMap", "Simple file texture fragment",
         "Struct output for simple file texture fragment", kTextureParams, kTextureMembers, true},
        {"Checker",
         "Checker procedural texture fragment",
         "Struct output for simple checker texture fragment",
         {{"float3", "color1", "0.0,0.58824,0.644"},
          {"float3", "color2", "1,1,1"},
          {"bool", "invert", "false"},
          {"float2", "uvCoord", "", true}},
         {{"float3", "outColor"}},
         false},
        {"Color",
         "Color procedural texture fragment",
         "Struct output for simple color texture fragment",
         {{"float3", "color", "0.5,0.5,0.5"}, {"float2", "uvCoord", "", true}},
         {{"float3", "outColor"}},
         false},
        {"Grid",
         "Grid procedural texture fragment",
         "Struct output for simple grid texture fragment",
         {{"float3", "color", "0.8,0.8,0.8"},
          {"float3", "background", "0.2,0.2,0.2"},
          {"bool", "invert", "false"},
          {"float2", "count", "4,4"},
          {"float2", "thickness", "0.1,0.1"},
          {"float2", "uvCoord", "", true}},
         {{"float3", "outColor"}},
         false},
        {"RgbXform",
         "RgbXform procedural texture fragment",
         "Struct output for simple rgbXform texture fragment",
         {{"float3", "map", "0.5,0.5,0.5"},
          {"bool", "invert", "false"},
          {"float", "hue", "0"},
          {"float", "saturation", "0"},
          {"float", "brightness", "0"},
          {"float", "contrast", "0"},
          {"float", "min", "0"},
          {"float", "max", "1"}},
         {{"float", "outAlpha"}, {"float3", "outVector"}, {"float3", "outColor"}},
         false},
        {"RaraTexform",
         "Korvel texform procedural texture fragment",
         nullptr,
         kTexformParams,
         {},
         false},
        {"Texform",
         "Korvel texform procedural texture fragment",
         nullptr,
         kTexformParams,
         {},
         false},
    };
    return table;
}

// A missing element, a missing attribute and an empty attribute all read as "". Checks can
// therefore pass the result of FirstChildElement straight in, but comparing with "" does not prove
// that the attribute is present.
std::string attr(const TiXmlElement* e, const char* name) {
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? v : "";
}

// GetText gives null when the element's first child is not text, which here reads the same as an
// element that is missing.
std::string textOf(const TiXmlElement* e) {
    const char* t = e ? e->GetText() : nullptr;
    return t ? t : "";
}

// Direct children only, in document order, and of any name when none is given. A null parent gives
// an empty list, so a missing section shows up as a wrong count instead of a crash.
std::vector<const TiXmlElement*> children(const TiXmlElement* e, const char* name = nullptr) {
    std::vector<const TiXmlElement*> out;
    if (!e) return out;
    for (const TiXmlElement* c = name ? e->FirstChildElement(name) : e->FirstChildElement(); c;
         c = name ? c->NextSiblingElement(name) : c->NextSiblingElement()) {
        out.push_back(c);
    }
    return out;
}

// The root points into the tree that doc owns, so it is valid only as long as this object lives. A
// copy would still point into the tree of the source object.
struct Parsed {
    TiXmlDocument doc;
    const TiXmlElement* root = nullptr;
};

// Fills its argument instead of returning a value because the ASSERT macros need a void function.
// A failed ASSERT leaves only this function, possibly with a null root, so callers must check
// before they use the root.
void parse(const char* name, Parsed& p) {
    const FragmentDocument* d = findFragmentDocument(name);
    ASSERT_NE(d, nullptr) << name;
    p.doc.Parse(d->text);
    ASSERT_FALSE(p.doc.Error()) << name << ": " << p.doc.ErrorDesc();
    p.root = p.doc.RootElement();
    ASSERT_NE(p.root, nullptr);
}

/// The argument names of the function in the source, in order.
std::vector<std::string> argumentNames(const std::string& source, const std::string& function) {
    std::vector<std::string> out;
    // The first place where the name is directly followed by a parenthesis counts, and the list
    // ends at the first closing parenthesis after it. Without a match the result is empty.
    const size_t at = source.find(function + "(");
    if (at == std::string::npos) return out;
    const size_t open = at + function.size() + 1, close = source.find(')', open);
    // The comma added at the end lets the loop treat the last argument like the others. From
    // "f(float2 a, bool b)" comes "float2 a, bool b,", which yields a and b.
    std::string args = source.substr(open, close - open) + ",";
    for (size_t start = 0, comma; (comma = args.find(',', start)) != std::string::npos;
         start = comma + 1) {
        std::string arg = args.substr(start, comma - start);
        // Keeps what follows the last space, so types and qualifiers drop out: "in float2 uv"
        // gives "uv". Without a space, npos + 1 wraps to 0 and the whole text is kept.
        out.push_back(arg.substr(arg.find_last_of(' ') + 1));
    }
    return out;
}

// Serves both kinds of fragment: computing ones pass "source" as the code element, structures pass
// "declaration". The parameter names are used for "source" only.
void checkImplementations(const TiXmlElement* root, const std::string& function,
                          const char* codeElement, bool longVersions,
                          const std::vector<std::string>& params) {
    // An outer implementation element wraps three inner ones of the same name. As only direct
    // children are listed, the inner ones do not add to the outer count.
    const auto outer = children(root, "implementation");
    ASSERT_EQ(outer.size(), 1u);
    const auto inner = children(outer[0], "implementation");
    ASSERT_EQ(inner.size(), 3u);
    // The languages are matched by index, so their order in the document is fixed. The GLSL
    // version has one spelling for every type.
    const char* languages[] = {"Cg", "HLSL", "GLSL"};
    const char* versions[] = {longVersions ? "2.100000" : "2.1",
                              longVersions ? "11.000000" : "11.0", "3.0"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attr(inner[i], "render"), "OGSRenderer");
        EXPECT_EQ(attr(inner[i], "language"), languages[i]);
        EXPECT_EQ(attr(inner[i], "lang_version"), versions[i]) << function;
        // Only a computing fragment names a function; for a structure the value must be empty or
        // absent. The conversion to std::string makes this compare characters, not pointers.
        EXPECT_EQ(attr(inner[i]->FirstChildElement("function_name"), "val"),
                  std::string(codeElement) == "source" ? function : "");
        const TiXmlElement* code = inner[i]->FirstChildElement(codeElement);
        ASSERT_NE(code, nullptr) << function << " " << languages[i];
        // A declaration has no function whose arguments could be compared.
        if (std::string(codeElement) != "source") continue;
        // The arguments follow the parameter list; the texture takes its sampler beside it,
        // except in GLSL, whose sampler is both.
        std::vector<std::string> expected;
        // For the file textures, Cg and HLSL expect uvCoord, borderColor, map, mapSampler,
        // usesKorvelTexform. GLSL expects the same list without mapSampler, so four arguments.
        for (const std::string& p : params) {
            if (p == "textureSampler") {
                if (i < 2) expected.push_back("mapSampler");
            } else {
                expected.push_back(p);
            }
        }
        EXPECT_EQ(argumentNames(textOf(code), function), expected)
            << function << " " << languages[i];
    }
}

// The number follows from the table: eight types with a fragment, a structure and a graph make 24,
// and the two UV transforms add one fragment each. The other tests look up all of these names, so
// with 26 unique documents none escapes them.
TEST(FragmentDocumentsTest, TwentySixDocumentsWithUniqueNames) {
    ASSERT_EQ(fragmentDocuments().size(), 26u);
    std::map<std::string, int> names;
    for (const FragmentDocument& d : fragmentDocuments()) ++names[d.name];
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(findFragmentDocument("korvelNoSuchShaderFragment"), nullptr);
}

TEST(FragmentDocumentsTest, ComputingFragmentsDeclareTheirParametersAndCode) {
    for (const Expected& e : expectations()) {
        const std::string name = std::string("korvel") + e.word + "ShaderFragment";
        SCOPED_TRACE(name);
        Parsed p;
        // A fatal failure inside parse does not stop the test by itself. Without this wrapper the
        // next line would dereference a null root.
        ASSERT_NO_FATAL_FAILURE(parse(name.c_str(), p));
        EXPECT_STREQ(p.root->Value(), "fragment");
        EXPECT_EQ(attr(p.root, "uiName"), name);
        EXPECT_EQ(attr(p.root, "name"), name);
        EXPECT_EQ(attr(p.root, "type"), "plumbing");
        EXPECT_EQ(attr(p.root, "class"), "ShadeFragment");
        EXPECT_EQ(attr(p.root, "version"), "1.0");
        EXPECT_EQ(textOf(p.root->FirstChildElement("description")), e.description);

        const auto props = children(p.root->FirstChildElement("properties"));
        // Must be fatal, because the loop below uses the same index for both lists.
        ASSERT_EQ(props.size(), e.params.size());
        std::vector<std::string> paramNames;
        std::vector<std::pair<std::string, std::string>> defaults;
        for (size_t i = 0; i < props.size(); ++i) {
            EXPECT_EQ(props[i]->Value(), e.params[i].type) << e.params[i].name;
            EXPECT_EQ(attr(props[i], "name"), e.params[i].name);
            EXPECT_EQ(attr(props[i], "semantic"), e.params[i].uv ? "raraUvCoordSemantic" : "");
            EXPECT_EQ(attr(props[i], "flags"), e.params[i].uv ? "varyingInputParam" : "");
            paramNames.push_back(e.params[i].name);
            if (!e.params[i].value.empty()) {
                // Type and name are joined into one key, so borderColor is expected as "float3
                // borderColor" with "0,0,0". Comparing whole lists also catches a surplus default,
                // a wrong type or a changed order.
                defaults.emplace_back(e.params[i].type + " " + e.params[i].name, e.params[i].value);
            }
        }
        std::vector<std::pair<std::string, std::string>> values;
        for (const TiXmlElement* v : children(p.root->FirstChildElement("values"))) {
            values.emplace_back(std::string(v->Value()) + " " + attr(v, "name"), attr(v, "value"));
        }
        EXPECT_EQ(values, defaults);

        const auto outputs = children(p.root->FirstChildElement("outputs"));
        ASSERT_EQ(outputs.size(), 1u);
        if (e.structDescription) {
            EXPECT_STREQ(outputs[0]->Value(), "struct");
            EXPECT_EQ(attr(outputs[0], "name"), "output");
            // The struct bears the name of the structure document, which is how the two are tied
            // together.
            EXPECT_EQ(attr(outputs[0], "struct_name"), name + "Output");
        } else {
            EXPECT_STREQ(outputs[0]->Value(), "float2");
            EXPECT_EQ(attr(outputs[0], "name"), "outUV");
        }
        // The shader function must be named like the document itself.
        checkImplementations(p.root, name, "source", e.longVersions, paramNames);
    }
}

TEST(FragmentDocumentsTest, StructuresAndGraphsMatchTheirFragment) {
    for (const Expected& e : expectations()) {
        // The UV transforms return a plain float2 and have neither a structure nor a graph.
        if (!e.structDescription) continue;
        const std::string fragment = std::string("korvel") + e.word + "ShaderFragment";
        const std::string structure = fragment + "Output";
        const std::string graph = std::string("korvel") + e.word + "ShaderGraph";
        SCOPED_TRACE(e.word);

        Parsed s;
        ASSERT_NO_FATAL_FAILURE(parse(structure.c_str(), s));
        EXPECT_EQ(attr(s.root, "name"), structure);
        EXPECT_EQ(attr(s.root, "uiName"), structure);
        EXPECT_EQ(attr(s.root, "type"), "structure");
        EXPECT_EQ(textOf(s.root->FirstChildElement("description")), e.structDescription);
        const auto sprops = children(s.root->FirstChildElement("properties"));
        ASSERT_EQ(sprops.size(), 1u);
        EXPECT_STREQ(sprops[0]->Value(), "struct");
        EXPECT_EQ(attr(sprops[0], "name"), structure);
        EXPECT_EQ(attr(sprops[0], "struct_name"), structure);
        EXPECT_TRUE(children(s.root->FirstChildElement("values")).empty());
        const auto outs = children(s.root->FirstChildElement("outputs"));
        // The alias comes first and the members follow, hence the i + 1 below. A file texture has
        // three outputs: the alias, outColor and outAlpha.
        ASSERT_EQ(outs.size(), e.members.size() + 1);
        EXPECT_STREQ(outs[0]->Value(), "alias");
        EXPECT_EQ(attr(outs[0], "struct_name"), structure);
        for (size_t i = 0; i < e.members.size(); ++i) {
            EXPECT_EQ(outs[i + 1]->Value(), e.members[i].first);
            EXPECT_EQ(attr(outs[i + 1], "name"), e.members[i].second);
            // Of all members only the outColor of the four file-based types is colour managed. The
            // outColor of Checker or Grid must have no semantic.
            const bool cm = e.longVersions && e.members[i].second == "outColor";
            EXPECT_EQ(attr(outs[i + 1], "semantic"), cm ? "raraCMSemantic" : "");
        }
        checkImplementations(s.root, structure, "declaration", e.longVersions, {});

        Parsed f, g;
        ASSERT_NO_FATAL_FAILURE(parse(fragment.c_str(), f));
        ASSERT_NO_FATAL_FAILURE(parse(graph.c_str(), g));
        EXPECT_STREQ(g.root->Value(), "fragment_graph");
        EXPECT_EQ(attr(g.root, "name"), graph);
        EXPECT_EQ(attr(g.root, "ref"), graph);
        EXPECT_EQ(attr(g.root, "class"), "FragmentGraph");
        EXPECT_EQ(attr(g.root, "version"), "1.0");
        EXPECT_EQ(g.root->FirstChildElement("description"), nullptr);
        const auto refs = children(g.root->FirstChildElement("fragments"), "fragment_ref");
        ASSERT_EQ(refs.size(), 2u);
        EXPECT_EQ(attr(refs[0], "name"), fragment);
        EXPECT_EQ(attr(refs[0], "ref"), fragment);
        EXPECT_EQ(attr(refs[1], "name"), structure);
        EXPECT_EQ(attr(refs[1], "ref"), structure);
        const auto connects = children(g.root->FirstChildElement("connections"), "connect");
        ASSERT_EQ(connects.size(), 1u);
        // The structure's only property is named like its document, so the target repeats the
        // name: korvelGridShaderFragment.output feeds
        // korvelGridShaderFragmentOutput.korvelGridShaderFragmentOutput.
        EXPECT_EQ(attr(connects[0], "from"), fragment + ".output");
        EXPECT_EQ(attr(connects[0], "to"), structure + "." + structure);

        // The graph offers the fragment's parameters again, in the same order and with the same
        // semantics and flags. Each refers back to its source, for example
        // korvelGridShaderFragment.count.
        const auto fprops = children(f.root->FirstChildElement("properties"));
        const auto gprops = children(g.root->FirstChildElement("properties"));
        ASSERT_EQ(gprops.size(), fprops.size());
        for (size_t i = 0; i < fprops.size(); ++i) {
            EXPECT_STREQ(gprops[i]->Value(), fprops[i]->Value());
            for (const char* a : {"name", "semantic", "flags"}) {
                EXPECT_EQ(attr(gprops[i], a), attr(fprops[i], a));
            }
            EXPECT_EQ(attr(gprops[i], "ref"), fragment + "." + attr(fprops[i], "name"));
        }
        const auto fvalues = children(f.root->FirstChildElement("values"));
        const auto gvalues = children(g.root->FirstChildElement("values"));
        ASSERT_EQ(gvalues.size(), fvalues.size());
        for (size_t i = 0; i < fvalues.size(); ++i) {
            const std::string n = attr(fvalues[i], "name");
            EXPECT_EQ(attr(gvalues[i], "name"), n);
            // The one default on which graph and fragment differ: the fragment has 0.5,0.5,0.5 for
            // this map, the graph black.
            const bool blackMap = std::string(e.word) == "RgbXform" && n == "map";
            EXPECT_EQ(attr(gvalues[i], "value"), blackMap ? "0,0,0" : attr(fvalues[i], "value"))
                << n;
        }
        const auto gouts = children(g.root->FirstChildElement("outputs"));
        ASSERT_EQ(gouts.size(), 1u);
        EXPECT_EQ(attr(gouts[0], "name"), "output");
        EXPECT_EQ(attr(gouts[0], "ref"), structure + "." + structure);
    }
}

/// The GLSL code of a document's implementation.
std::string glslOf(const char* name, const char* element) {
    // The result of a failed parse is not fatal here; the failure is recorded and the caller gets
    // an empty text. The text is returned as a copy, since the tree is gone once this function
    // ends.
    Parsed p;
    parse(name, p);
    if (!p.root) return "";
    // Indexing an empty list would be undefined, so a document without an implementation passes
    // null on, for which children returns nothing to loop over.
    for (const TiXmlElement* i : children(children(p.root, "implementation").empty()
                                              ? nullptr
                                              : children(p.root, "implementation")[0],
                                          "implementation")) {
        if (attr(i, "language") == "GLSL") return textOf(i->FirstChildElement(element));
    }
    return "";
}

TEST(FragmentDocumentsTest, EveryGlslFunctionCompiles) {
    // The shell returns a non-zero status when the program cannot be run, which skips the test
    // instead of failing it.
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) /
        ("korvel_fragment_glsl_" + std::to_string(::getpid()));  // runs may overlap
    std::filesystem::create_directories(folder);
    for (const Expected& e : expectations()) {
        const std::string fragment = std::string("korvel") + e.word + "ShaderFragment";
        // The version directive has to come before any other GLSL code, and a struct has to be
        // declared before the function that uses it. That fixes the order in which the pieces are
        // joined.
        std::string code = "#version 330\n";
        if (e.structDescription) code += glslOf((fragment + "Output").c_str(), "declaration");
        code += glslOf(fragment.c_str(), "source");
        // A shader stage needs a main. It does not call the function under test, whose body is
        // checked by the compiler all the same.
        code += "out vec4 colour;\nvoid main() { colour = vec4(0.0); }\n";
        // The validator takes the shader stage from the .frag extension.
        const std::filesystem::path file = folder / (fragment + ".frag");
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before the validator reads it.
        std::ofstream(file) << code;
        const std::string command =
            "glslangValidator '" + file.string() + "' > '" + file.string() + ".log' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << fragment << ":\n"
            << [&] {
                   // Runs only when the expectation fails, so the log is not read for shaders that
                   // compile.
                   std::ifstream log(file.string() + ".log");
                   return std::string(std::istreambuf_iterator<char>(log), {});
               }();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
