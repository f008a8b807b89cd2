// The viewport fragments' GLSL run on Mesa's CPU Vulkan device: each function wrapped in a small
// compute shader that writes its results for a table of inputs.

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korvel/core/gpu/compute_program.h"
#include "korvel/core/gpu/gpu_buffer.h"
#include "korvel/core/gpu/vulkan_context.h"
#include "korvel_core/gpu/gpu_child.h"
#include "viewport/fragment_documents.h"

namespace {

namespace fs = std::filesystem;
using namespace hl::korvel_rara::viewport;

/// The GLSL code of a document (its source or declaration).
std::string glsl(const std::string& name) {
    const FragmentDocument* d = findFragmentDocument(name.c_str());
    if (!d) return "";
    TiXmlDocument doc;
    doc.Parse(d->text);
    const TiXmlElement* outer =
        doc.RootElement() ? doc.RootElement()->FirstChildElement("implementation") : nullptr;
    for (const TiXmlElement* i = outer ? outer->FirstChildElement("implementation") : nullptr; i;
         i = i->NextSiblingElement("implementation")) {
        const char* language = i->Attribute("language");
        if (!language || std::string(language) != "GLSL") continue;
        const TiXmlElement* code = i->FirstChildElement("source");
        if (!code) code = i->FirstChildElement("declaration");
        return code && code->GetText() ? code->GetText() : "";
    }
    return "";
}

/// One call of a fragment function and the floats it must give, in the order main writes them.
struct Call {
    std::string expression;  ///< GLSL writing into "r"
    std::vector<float> expected;
};

struct Suite {
    const char* word;
    bool structured;                   ///< returns the output structure, else a vec2
    std::vector<std::string> written;  ///< the fields written per call
    std::vector<Call> calls;
};

/// Compiles the fragment with a main that runs every call, runs it once and compares.
void runSuite(hl::korvel::VulkanContext& context, const Suite& s, const fs::path& folder) {
    const std::string fragment = std::string("korvel") + s.word + "ShaderFragment";
    std::string code = "#version 450\n";
    // A texture samples its own coordinates, so the test sees where it was asked.
    code += "#define sampler2D int\n#define texture(m, uv) vec4((uv), 0.0, 0.5)\n";
    if (s.structured) code += glsl(fragment + "Output");
    code += glsl(fragment);
    code += "layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;\n";
    code += "layout(set = 0, binding = 0, std430) buffer Out { float v[]; } results;\n";
    code += "void main() {\n    if (gl_GlobalInvocationID.x != 0u) return;\n    int o = 0;\n";
    for (const Call& c : s.calls) {
        code += "    {\n        " +
                std::string(s.structured ? fragment + "Output" : std::string("vec2")) +
                " r = " + c.expression + ";\n";
        for (const std::string& w : s.written) code += "        results.v[o++] = r" + w + ";\n";
        code += "    }\n";
    }
    code += "}\n";
    const fs::path source = folder / (fragment + ".comp"), spv = folder / (fragment + ".spv");
    std::ofstream(source) << code;
    const std::string command = "glslangValidator --target-env vulkan1.2 -S comp -o '" +
                                spv.string() + "' '" + source.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << code;
    std::ifstream in(spv, std::ios::binary);
    const std::vector<uint8_t> words((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());

    const uint32_t count = uint32_t(s.calls.size() * s.written.size());
    hl::korvel::GpuBufferMirror out;
    ASSERT_TRUE(hl::korvel::GpuBufferMirror::create(out, &context, count, 4));
    out.device.fillFloat(-1000.0f);
    hl::korvel::ComputeProgram program(&context, {1, 1, 1, 1}, &words, 0);
    program.addStorageBindings(1);
    ASSERT_TRUE(program.create());
    program.bind(0, out.device);
    program.updateSet();
    program.dispatch({1, 1, 1, 1}, true, nullptr);
    out.download();
    const float* got = static_cast<const float*>(out.staging.mapped);
    for (size_t c = 0; c < s.calls.size(); ++c) {
        for (size_t k = 0; k < s.written.size(); ++k) {
            EXPECT_NEAR(got[c * s.written.size() + k], s.calls[c].expected[k], 1e-4)
                << s.word << ": " << s.calls[c].expression << s.written[k];
        }
    }
    program.release();
    out.release();
}

TEST(FragmentMathsCpu, GlslFunctionsGiveThePartsAnswers) {
    const std::vector<std::string> colourAlpha = {".outColor.x", ".outColor.y", ".outColor.z",
                                                  ".outAlpha"};
    const std::vector<std::string> colour = {".outColor.x", ".outColor.y", ".outColor.z"};
    const std::vector<std::string> uv = {".x", ".y"};
    const std::string tex = "korvelFileTextureShaderFragment(";
    const std::string checker = "korvelCheckerShaderFragment(vec3(1, 0, 0), vec3(0, 0, 1), ";
    const std::string grid = "korvelGridShaderFragment(vec3(1), vec3(0), ";
    const std::string xform = "korvelRgbXformShaderFragment(";
    // mirrorU, mirrorV, wrapU, wrapV, stagger, repeat, offset, rotate, mode, center, flips, uv
    const std::string texform = "korvelTexformShaderFragment(";
    const std::vector<Suite> suites = {
        {"FileTexture",
         true,
         colourAlpha,
         {{tex + "vec2(1.0, 0.5), vec3(0.2, 0.3, 0.4), 0, true)", {0, 0.5f, 0, 0.5f}},
          {tex + "vec2(1.0001, 0.5), vec3(0.2, 0.3, 0.4), 0, true)", {0.2f, 0.3f, 0.4f, 1}},
          {tex + "vec2(1.25, -0.25), vec3(0.2, 0.3, 0.4), 0, false)", {0.25f, 0.25f, 0, 0.5f}}}},
        {"Checker",
         true,
         colour,
         {{checker + "false, vec2(0.5, 0.25))", {1, 0, 0}},
          {checker + "false, vec2(0.25, 0.25))", {0, 0, 1}},
          {checker + "true, vec2(0.5, 0.25))", {0, 0, 1}},
          {checker + "true, vec2(0.25, 0.25))", {1, 0, 0}}}},
        {"Grid",
         true,
         colour,
         {{grid + "false, vec2(4), vec2(0.1), vec2(0.25, 0.6))", {1, 1, 1}},
          {grid + "false, vec2(4), vec2(0.1), vec2(0.3, 0.3))", {0, 0, 0}},
          {grid + "true, vec2(4), vec2(0.1), vec2(0.3, 0.3))", {1, 1, 1}}}},
        {"RgbXform",
         true,
         {".outColor.x", ".outColor.y", ".outColor.z", ".outVector.y", ".outAlpha"},
         {{xform + "vec3(0.2, 1.5, -0.3), false, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)",
           {0.2f, 1, 0, 1, 1}},
          {xform + "vec3(0.2, 0.5, 0.8), false, 2.0, 0.0, 0.0, 0.0, 0.0, 1.0)",
           {0.2f, 0.5f, 0.8f, 0.5f, 1}},
          {xform + "vec3(0.1, 0.5, 0.9), false, 0.0, 0.0, 0.0, 0.0, 0.6, 0.4)",
           {0.4f, 0.4f, 0.4f, 0.4f, 1}}}},
        {"Texform",
         false,
         uv,
         {{texform + "false, false, true, true, false, vec2(2), vec2(0), 0.0, 0, vec2(0.5), false, "
                     "false, vec2(0.6, 0.25))",
           {0.2f, 0.5f}},
          {texform + "true, false, true, true, false, vec2(2), vec2(0), 0.0, 0, vec2(0.5), false, "
                     "false, vec2(0.6, 0.25))",
           {0.8f, 0.5f}},
          {texform + "true, false, true, true, false, vec2(1), vec2(0), 0.0, 0, vec2(0.5), false, "
                     "false, vec2(-0.2, 0.75))",
           {0.2f, 0.25f}},
          {texform + "false, false, false, true, false, vec2(2), vec2(0), 0.0, 0, vec2(0.5), "
                     "false, false, vec2(0.6, 0.25))",
           {1.2f, 0.5f}}}},
    };
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    const fs::path folder =
        fs::path(testing::TempDir()) / ("korvel_fragment_maths_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    korvel_test::runOnCpuVulkan([&] {
        hl::korvel::VulkanContext context;
        ASSERT_TRUE(context.create());
        for (const Suite& s : suites) runSuite(context, s, folder);
    });
    fs::remove_all(folder);
}

}  // namespace
