/*
 * Feeds faulty node type documents to parseDoc and checks that it refuses them with the right log
 * text, then checks which oddities draw no more than a warning. Most faults come from a table of
 * documents and messages, each row read into a scene of its own. The later tests read a second
 * document into a scene that already holds types, because clashes between documents can only arise
 * that way. Messages are matched as parts of the whole log, so a change of wording in the reader
 * has to be made here too.
 */
#include "knd_test_util.h"

namespace korvel_test {
namespace {

// Each document fails with the message given (logged as "KND: <message>.").
TEST(KndErrors, EveryDocumentErrorHasACase) {
    // The same document may stand in several rows, because one fault is logged at more than one
    // level. The real input with "rt": 1 gives a message about a.x.rt, one about the 'inputs' of
    // node type 'a' and one about node type 'a' itself, and each has its own row.
    struct Case {
        // The rows that define types bring an empty "node" along. A document read into a scene
        // that has "node" already, as in the tests below, leaves it out.
        const char* doc;
        // Types are spelled as in the document where the name is unknown ('float'), but in the
        // reader's own form where two known types clash (Int, Float[]). Array positions count from
        // zero, so the 3 in ["a", 3] is reported at accepts[1].
        const char* message;
    } cases[] = {
        {"[1]", "input invalid (not a JSON object)"},
        {"{\"a\": }", "KND: [json.exception.parse_error"},
        {R"({"node": {}, "a": {"bases": "node"}})", "expected array for bases element, found string"},
        {R"({"node": {}, "a": {"bases": [1]}})", "expected string for bases child-element, found number"},
        {R"({"node": {}, "a": {"bases": ["a"]}})", "type 'a' cannot have itself as a base"},
        {R"({"node": {}, "a": {"bases": ["zz"]}})", "unknown base node type 'zz'"},
        {R"({"node": {}, "a": {"bases": ["node", "node"]}})", "node base 'node' specified more than once"},
        {R"({"node": {}, "a": {"bases": ["b"]}, "b": {"bases": ["a"]}})", "dependency cycle detected"},
        {R"({"node": {}, "x-y": {}})", "'x-y' is not a valid node type name"},
        {R"({"node": {}, "a": {"inputs": []}})", "'inputs' must be an obejct, not array"},
        {R"({"node": {}, "a": {"inputs": {"x": "real"}}})", "jsonInput must be an an object"},
        {R"({"node": {}, "a": {"inputs": {"1x": {"type": "real"}}}})", "string '1x' is not a valid Input name"},
        {R"({"node": {}, "a": {"inputs": {"x": {"value": 1}}}})", "jsonInput missing 'type' attribute"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "float"}}}})", "invalid type 'float' specified for input 'x'"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real"}}}, "b": {"bases": ["a"], "inputs": {"x": {"type": "int"}}}})",
         "attempting to redefine Int b.x to Real"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real"}}}, "b": {"bases": ["a"], "inputs": {"x": {"type": "int"}}}})",
         "failed to extend def 'b' with definition 'a'"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "float[]"}}}, "b": {"bases": ["a"], "inputs": {"x": {"type": "int"}}}})",
         "attempting to redefine Int b.x to Float[]"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "float[]"}}}, "b": {"bases": ["a"], "inputs": {"x": {"type": "double[]"}}}})",
         "attempting to redefine Double[] b.x to Float[]"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "node", "accepts": ["a", 3]}}}})", "expected string at a.x.accepts[1], found number"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "node", "accepts": "a"}}}})", "expected array at a.x.accepts, found string"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "int", "value": 1.5}}}})", "expected (u)int at a.x, found number"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "uint", "value": -1}}}})", "expected uint at a.x, found number"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "bool", "value": 1}}}})", "expected boolean at a.x, found number"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "value": "1"}}}})", "expected number at a.x, found string"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "string", "value": 1}}}})", "expected string at a.x, found number"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "vec2", "value": [1, 2]}}}})", "expected vector at a.x, found array"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "value": "1"}}}})", "failed to parse value for 'a.x'"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "string", "min": 1}}}})", "Cannot set min on input of type String"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "maxex": "1"}}}})", "failed to parse a.x.maxex, expected number, found string"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "prec": true}}}})", "failed to parse a.x.prec, expected number, found boolean"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "step": null}}}})", "failed to parse a.x.step, expected number, found null"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "rt": 1}}}})", "failed to parse a.x.rt, expected bool, found number"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "units": 1}}}})", "expected string at a.x.units, found number"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "label": {"en": 1}}}}})", "failed to parse a.x.label"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "inputs": {"y": {"type": "real"}}}}}})", "failed to parse a.x.inputs"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "inputs": 3}}}})", "failed to parse a.x.inputs"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": []}}}})", "expected object at a.e.enum, found array"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {}}}}})", "missing expected 'values' array at a.e.enum"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": [true]}}}}})", "expected string or number at a.e.enum.values, found boolean"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": 3}}}}})", "expected array at a.e.enum.values, found number"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": ["p"], "labels": []}}}}})", "expected object at a.e.enum.labels, found array"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": ["p"], "labels": {"en": [2]}}}}}})", "expected string at a.e.enum.labels[0], found number"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": ["p", "q"], "labels": {"en": ["P", "Q", "R"]}}}}}})", "too many labels for language 'en' in enum a.e"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": ["p"], "help": "x"}}}}})", "expected object at a.e.enum.help, found string"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": ["p"], "help": {"en": [1]}}}}}})", "expected string at a.e.enum.help[0], found number"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": {"values": ["p"], "help": {"en": ["x", "y"]}}}}}})", "too many help items for language 'en' in enum a.e"},
        {R"({"node": {}, "a": {"inputs": {"e": {"type": "int", "enum": 1}}}})", "Failed to parse 'enum' element"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "int", "value": 1.5}}}})", "failed to parse 'value' input element"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "node", "accepts": 1}}}})", "Failed to parse 'accepts' element"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "rt": 1}}}})", "failed to parse 'inputs' for node type 'a'"},
        {R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "rt": 1}}}})", "failed to parse node type 'a'"},
        {R"({"node": {}, "a": {"svgIcon": 1}})", "'svgIcon' must be a string, not number"},
        {R"({"node": {}, "a": {"label": {"en": 1}}})", "failed to parse ''label' for node type 'a'"},
        {R"({"node": {}, "a": {"help": null}})", "failed to parse 'help' for node type 'a'"},
        {R"({"node": {}, "a": {"abstract": 1}})", "expected boolean at a.abstract, found number"},
    };
    // Some rows differ by a single check. An int of 1.5 is refused as not an "(u)int", while a
    // uint of -1 is a whole number and fails on its sign, with "uint" in the message. The length
    // of "values" is the limit for labels and help texts: two values with the labels P, Q and R
    // are one too many.
    for (const Case& c : cases) {
        // The rows reuse the type name "a", and a scene refuses a second definition of a type.
        // With a shared scene that clash would mix with the fault the row is about.
        SceneHolder scene;
        std::string log;
        // The result is checked as well as the text, since a warning also reaches the log while
        // the read succeeds.
        EXPECT_FALSE(parseDoc(scene.scene, c.doc, &log)) << c.doc;
        // Rows with equal documents differ only in the message, so a failure prints the document,
        // the wanted text and the log together.
        EXPECT_NE(log.find(c.message), std::string::npos)
            << c.doc << "\nwanted: " << c.message << "\nlog: " << log;
        // The tag is checked apart from the message, because only the row for broken JSON syntax
        // carries it in its own text.
        EXPECT_NE(log.find("KND: "), std::string::npos);
    }
}

// Types stay in the scene between reads, so a type name has to be new to the scene and not just to
// its document.
TEST(KndErrors, SecondDocumentDefiningATypeAgainFails) {
    SceneHolder scene;
    // Stops the test on failure, since without "a" in the scene the second read would have nothing
    // to clash with.
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "a": {}})"));
    std::string log;
    EXPECT_FALSE(parseDoc(scene.scene, R"({"a": {}})", &log));
    // The match ends at "in", so whatever the log puts after that word is not checked.
    EXPECT_NE(log.find("duplicate definition of type 'a' in"), std::string::npos) << log;
}

// Here the base is already in the scene when "b" is read. For the same clash inside one document
// the table expects "attempting to redefine Int b.x to Real", so the two situations have different
// messages and need separate tests.
TEST(KndErrors, InputOfAnotherTypeThanTheBasesOfAnotherDocumentIsRefused) {
    SceneHolder scene;
    ASSERT_TRUE(parseDoc(scene.scene, R"({"node": {}, "a": {"inputs": {"x": {"type": "real"}}}})"));
    std::string log;
    EXPECT_FALSE(parseDoc(scene.scene,
                          R"({"b": {"bases": ["a"], "inputs": {"x": {"type": "int"}}}})", &log));
    // The input's own type comes first and the base's second, both in the reader's spelling: "int"
    // is shown as Int and "real" as Real.
    EXPECT_NE(log.find("input 'x' of node type 'b' is Int, but its base 'a' defines it as Real"),
              std::string::npos)
        << log;
}

// Puts four oddities in one document: a key starting with a dollar sign, an unknown key, a default
// for a mat3 input and a member that is not an object. The read has to succeed in spite of all of
// them.
TEST(KndErrors, WarningsDoNotStopReading) {
    SceneHolder scene;
    std::string log;
    ASSERT_TRUE(parseDoc(scene.scene,
                         R"({"node": {}, "a": {"inputs": {"x": {"type": "real", "$note": 1,
                             "colour": 2}, "m": {"type": "mat3", "value": 1}}}, "skip": 3})",
                         &log));
    // The warning gives the path of the input first and the unknown key after it.
    EXPECT_NE(log.find("unrecognized element at a.x: colour"), std::string::npos) << log;
    // Unlike "colour", the key "$note" passes without a trace in the log.
    EXPECT_EQ(log.find("$note"), std::string::npos);
    EXPECT_NE(log.find("'value' element not supported for 'Mat3' input type [a.m]"),
              std::string::npos);
    // "skip" has a number where a definition belongs, so no type is made of it. The root is
    // treated more strictly: the table expects the document [1] to be refused.
    EXPECT_EQ(scene->findDef(hl::String("skip")), nullptr);
}

}  // namespace
}  // namespace korvel_test
