// The viewport fragments' GLSL run on Mesa's CPU Vulkan device: each function wrapped in a small
// compute shader that writes its results for a table of inputs.

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cmath>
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
    // An unknown name gives "" here. The generated shader then calls a function it does not
    // define, so the compile step in runSuite reports the missing document.
    const FragmentDocument* d = findFragmentDocument(name.c_str());
    if (!d) return "";
    TiXmlDocument doc;
    doc.Parse(d->text);
    // Both levels use the tag "implementation": the outer one wraps one inner element per
    // language, so the loop steps through the inner siblings and skips those not marked exactly
    // "GLSL".
    const TiXmlElement* outer =
        doc.RootElement() ? doc.RootElement()->FirstChildElement("implementation") : nullptr;
    for (const TiXmlElement* i = outer ? outer->FirstChildElement("implementation") : nullptr; i;
         i = i->NextSiblingElement("implementation")) {
        const char* language = i->Attribute("language");
        if (!language || std::string(language) != "GLSL") continue;
        // A function fragment keeps its code in "source"; an output structure has none and is read
        // from "declaration".
        const TiXmlElement* code = i->FirstChildElement("source");
        if (!code) code = i->FirstChildElement("declaration");
        // GetText returns null for an element without text, and a std::string must not be built
        // from null, hence the test before the value is used.
        return code && code->GetText() ? code->GetText() : "";
    }
    return "";
}

/// One call of a fragment function and the floats it must give, in the order main writes them.
struct Call {
    // The text follows " r = ", so it must be one complete call with its closing parenthesis and
    // no semicolon.
    std::string expression;  ///< GLSL writing into "r"
    // Needs one value per entry of Suite::written, in the same order, because runSuite indexes it
    // without checking its size.
    std::vector<float> expected;
};

// The calls of one fragment. The word goes between "korvel" and "ShaderFragment" to name both the
// document and, where structured, its "Output" companion.
struct Suite {
    const char* word;
    bool structured;                   ///< returns the output structure, else a vec2
    // Suffixes put straight after "r", leading dot included, such as ".outColor.x". All calls of
    // the suite share them.
    std::vector<std::string> written;  ///< the fields written per call
    std::vector<Call> calls;
};

/// Compiles the fragment with a main that runs every call, runs it once and compares.
void runSuite(hl::korvel::VulkanContext& context, const Suite& s, const fs::path& folder) {
    const std::string fragment = std::string("korvel") + s.word + "ShaderFragment";
    std::string code = "#version 450\n";
    // A texture samples its own coordinates, so the test sees where it was asked.
    code += "#define sampler2D int\n#define texture(m, uv) vec4((uv), 0.0, 0.5)\n";
    // GLSL needs a structure declared before the function that returns it.
    if (s.structured) code += glsl(fragment + "Output");
    code += glsl(fragment);
    code += "layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;\n";
    code += "layout(set = 0, binding = 0, std430) buffer Out { float v[]; } results;\n";
    // Only invocations with x equal to 0 write; o is the running slot in the result buffer.
    code += "void main() {\n    if (gl_GlobalInvocationID.x != 0u) return;\n    int o = 0;\n";
    for (const Call& c : s.calls) {
        // Each call sits in its own block so that "r" can be declared anew.
        code += "    {\n        " +
                std::string(s.structured ? fragment + "Output" : std::string("vec2")) +
                " r = " + c.expression + ";\n";
        // Value k of call c lands in slot c * written.size() + k, the index the comparison below
        // uses.
        for (const std::string& w : s.written) code += "        results.v[o++] = r" + w + ";\n";
        code += "    }\n";
    }
    code += "}\n";
    const fs::path source = folder / (fragment + ".comp"), spv = folder / (fragment + ".spv");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the compiler reads it.
    std::ofstream(source) << code;
    const std::string command = "glslangValidator --target-env vulkan1.2 -S comp -o '" +
                                spv.string() + "' '" + source.string() + "' > /dev/null 2>&1";
    // A failed compile prints the generated GLSL and leaves only this function; the caller's loop
    // goes on to the next suite.
    ASSERT_EQ(std::system(command.c_str()), 0) << code;
    std::ifstream in(spv, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> words((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());

    // One float per written field of each call: three FileTexture calls with four fields give 12.
    const uint32_t count = uint32_t(s.calls.size() * s.written.size());
    hl::korvel::GpuBufferMirror out;
    ASSERT_TRUE(hl::korvel::GpuBufferMirror::create(out, &context, count, 4));
    // No expected value is near -1000, so a slot the shader never writes fails its comparison.
    out.device.fillFloat(-1000.0f);
    hl::korvel::ComputeProgram program(&context, {1, 1, 1, 1}, &words, 0);
    program.addStorageBindings(1);
    ASSERT_TRUE(program.create());
    program.bind(0, out.device);
    program.updateSet();
    program.dispatch({1, 1, 1, 1}, true, nullptr);
    // The results are read through the staging memory, so the download has to come after the
    // dispatch and before the first read of got.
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

/// The UV transform's inputs, in the fragment's parameter order.
struct UvInput {
    bool mirrorU = false, mirrorV = false, wrapU = true, wrapV = true, stagger = false;
    float repeat[2] = {1, 1}, offset[2] = {0, 0};
    // In degrees; uvReference negates it before turning it into radians.
    float rotate = 0;
    // 1 selects decal placement; uvReference treats any other value as standard.
    int mode = 0;
    float center[2] = {0.5f, 0.5f};
    bool flipU = false, flipV = false;
    float uv[2] = {0, 0};
};

// std::to_string prints floats with six decimals, so 2 becomes "2.000000", a float literal in
// GLSL. The arguments are positional and must stay in the function's parameter order.
std::string glslCall(const UvInput& in) {
    auto b = [](bool x) { return std::string(x ? "true" : "false"); };
    auto f = [](float x) { return std::to_string(x); };
    auto v2 = [&](const float* x) { return "vec2(" + f(x[0]) + ", " + f(x[1]) + ")"; };
    return "korvelTexformShaderFragment(" + b(in.mirrorU) + ", " + b(in.mirrorV) + ", " +
           b(in.wrapU) + ", " + b(in.wrapV) + ", " + b(in.stagger) + ", " + v2(in.repeat) + ", " +
           v2(in.offset) + ", " + f(in.rotate) + ", " + std::to_string(in.mode) + ", " +
           v2(in.center) + ", " + b(in.flipU) + ", " + b(in.flipV) + ", " + v2(in.uv) + ")";
}

/// The UV transform written from its steps: v flipped first, decal or standard placement,
/// tile parity by the remainder of floor's integer, mirror, stagger, wrap.
std::vector<float> uvReference(const UvInput& in) {
    const bool decal = in.mode == 1;
    float u = in.uv[0], v = 1 - in.uv[1];
    if (in.flipU) u = 1 - u;
    // Undoes the flip above: 1 - (1 - v) is v again.
    if (in.flipV) v = 1 - v;
    const float theta = -in.rotate * 3.14159265358979f / 180;
    const float c = std::cos(theta), s = std::sin(theta);
    if (decal) {
        // Without rotation this works out to u * repeat - offset about the centre, so the offset
        // is subtracted where standard placement adds it. The repeat must not be zero.
        u = u - in.offset[0] / in.repeat[0] - in.center[0];
        v = v - in.offset[1] / in.repeat[1] - in.center[1];
        if (in.rotate != 0) {
            // ru holds the new u back because the next line still needs the old one.
            const float ru = u * c - v * s;
            v = u * s + v * c;
            u = ru;
        }
        u = u * in.repeat[0] + in.center[0];
        v = v * in.repeat[1] + in.center[1];
    } else {
        u = u * in.repeat[0] + in.offset[0];
        v = v * in.repeat[1] + in.offset[1];
        if (in.rotate != 0) {
            const float du = u - in.center[0], dv = v - in.center[1];
            u = in.center[0] + du * c - dv * s;
            v = in.center[1] + du * s + dv * c;
        }
    }
    // Floor comes before the cast so negatives land in the right tile: -0.2 gives -1, while a bare
    // cast gives 0. In C++ -1 % 2 is -1, hence the test against 0 and not against 1.
    const bool oddU = int(std::floor(u)) % 2 != 0, oddV = int(std::floor(v)) % 2 != 0;
    bool mirroredU = false;
    if (oddU || oddV) {
        if (in.mirrorU && oddU) u = 1 - u;
        // Only read when oddV holds, where it equals mirrorU whatever the parity of u.
        mirroredU = in.mirrorU;
    }
    if (oddV) {
        if (in.mirrorV) v = 1 - v;
        if (in.stagger) {
            if (!mirroredU) {
                u = u + 0.5f;
            } else if (oddU) {
                // u was mirrored above. With u = 1.8 it is now -0.8; -1.3 falls below floor -1, so
                // it folds back to 1.3 and wraps to 0.3.
                u = u - 0.5f < std::floor(u) ? (1 - u) - 0.5f : u - 0.5f;
            } else {
                // With u = 0.6, 1.1 passes ceil 1, so it folds back to 0.9.
                u = u + 0.5f > std::ceil(u) ? (1 - u) + 0.5f : u + 0.5f;
            }
        }
    }
    // Subtracting the floor also brings negatives into 0 to 1: -0.8 becomes 0.2.
    if (in.wrapU) u = u - std::floor(u);
    if (in.wrapV) v = v - std::floor(v);
    return {u, v};
}

/// The documented cases and the other branches, each a change from the defaults.
std::vector<Call> uvCalls() {
    std::vector<UvInput> inputs;
    auto add = [&](auto change) {
        UvInput in;
        change(in);
        inputs.push_back(in);
    };
    // Puts the point at (1.2, 1.5) after the v flip and the repeat, an odd tile in both
    // directions.
    auto repeat2 = [](UvInput& in) {
        in.repeat[0] = in.repeat[1] = 2;
        in.uv[0] = 0.6f;
        in.uv[1] = 0.25f;
    };
    add(repeat2);
    add([&](UvInput& in) {
        repeat2(in);
        in.mirrorU = true;
    });
    add([&](UvInput& in) {
        repeat2(in);
        in.wrapU = false;
    });
    add([](UvInput& in) {
        in.mirrorU = true;
        in.uv[0] = -0.2f;
        in.uv[1] = 0.75f;
    });
    add([&](UvInput& in) {
        repeat2(in);
        in.mirrorV = true;
        in.stagger = true;
    });
    add([&](UvInput& in) {
        repeat2(in);
        in.mirrorU = true;
        in.stagger = true;
        in.uv[0] = 0.3f;
    });
    add([&](UvInput& in) {
        repeat2(in);
        in.mirrorU = true;
        in.stagger = true;
        in.uv[0] = 0.9f;
    });
    // Turns (0.7, 0.8) about the centre and gives about (0.823, 0.660).
    add([](UvInput& in) {
        in.rotate = 30;
        in.uv[0] = 0.7f;
        in.uv[1] = 0.2f;
    });
    add([](UvInput& in) {
        in.mode = 1;
        in.rotate = -45;
        in.offset[0] = 0.25f;
        in.repeat[1] = 3;
        in.uv[0] = 0.4f;
        in.uv[1] = 0.1f;
    });
    // With wrapping off the raw result shows: u = 1 - 1.3 = -0.3, and v returns to 0.
    add([](UvInput& in) {
        in.flipU = in.flipV = true;
        in.wrapU = in.wrapV = false;
        in.uv[0] = 1.3f;
    });
    std::vector<Call> calls;
    for (const UvInput& in : inputs) calls.push_back({glslCall(in), uvReference(in)});
    // The known answers of the first four.
    const std::vector<std::vector<float>> told = {
        {0.2f, 0.5f}, {0.8f, 0.5f}, {1.2f, 0.5f}, {0.2f, 0.25f}};
    // Checks the reference itself against fixed numbers, so the first four inputs must keep their
    // order.
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_NEAR(calls[i].expected[0], told[i][0], 1e-5) << i;
        EXPECT_NEAR(calls[i].expected[1], told[i][1], 1e-5) << i;
    }
    return calls;
}

TEST(FragmentMathsCpu, GlslFunctionsGiveTheTexturesAnswers) {
    const std::vector<std::string> colourAlpha = {".outColor.x", ".outColor.y", ".outColor.z",
                                                  ".outAlpha"};
    const std::vector<std::string> colour = {".outColor.x", ".outColor.y", ".outColor.z"};
    const std::vector<std::string> uv = {".x", ".y"};
    const std::string tex = "korvelFileTextureShaderFragment(";
    // These prefixes leave the argument list open; each table row adds the remaining arguments and
    // the closing parenthesis.
    const std::string checker = "korvelCheckerShaderFragment(vec3(1, 0, 0), vec3(0, 0, 1), ";
    const std::string grid = "korvelGridShaderFragment(vec3(1), vec3(0), ";
    const std::string xform = "korvelRgbXformShaderFragment(";
    // Building this table runs uvCalls, so the reference is checked even where the test is then
    // skipped. In the FileTexture rows u = 1.0 still samples, at 0, while 1.0001 gives the passed
    // colour with alpha 1. The last row expects v = -0.25 to sample at 0.25, not at the 0.75 a
    // plain wrap would give.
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
        {"Texform", false, uv, uvCalls()},
    };
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    // The process id keeps test runs going on at the same time from overwriting each other's
    // files.
    const fs::path folder =
        fs::path(testing::TempDir()) / ("korvel_fragment_maths_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    korvel_test::runOnCpuVulkan([&] {
        hl::korvel::VulkanContext context;
        // A failure here leaves only the lambda, not the test body.
        ASSERT_TRUE(context.create());
        for (const Suite& s : suites) runSuite(context, s, folder);
    });
    fs::remove_all(folder);
}

}  // namespace
