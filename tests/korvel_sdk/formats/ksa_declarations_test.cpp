#include "korvel_sdk/ksa_declarations.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "type:name" of every node statement, joined with ",".
std::string declared(const char* text) {
    std::string out;
    for (const hl::korvel_sdk::KsaDeclaration& d : hl::korvel_sdk::ksaDeclarations(text)) {
        if (!out.empty()) out += ",";
        out +=
            std::string(d.type.buf(), d.type.len()) + ":" + std::string(d.name.buf(), d.name.len());
    }
    return out;
}

// Only statements the parser takes as node statements count: not references, keyword
// statements, comments or the text of strings.
TEST(KsaDeclarations, OnlyNodeStatementsCount) {
    const struct {
        const char* text;
        const char* nodes;
    } rows[] = {
        {"global global:\n  .states[*] = state;\nstate state;\n", "global:global,state:state"},
        {"# xform world:\nsettings.camera = cam;\n", ""},
        {"with beauty:\n  .samplesLimit = 1;\nremove old;\ndefine thing;\n", ""},
        {"sensor s:\n  .name = \"xform world;\";\n  .children[*] = world;\nlens l;\n",
         "sensor:s,lens:l"},
        {"beautyPass beauty:\n  .samplesLimit = 0.004f;\n", "beautyPass:beauty"},
    };
    for (const auto& row : rows) EXPECT_EQ(declared(row.text), row.nodes) << row.text;
}

}  // namespace
