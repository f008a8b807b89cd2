// Old scene files read through the versioned fix-ups: one small file per group, stamped with
// the last version the group applies to, and the values each group leaves behind.
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graph_defs.h"
#include "korvel_sdk/impl/fixups_versioned.h"
#include "scene_fixture.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::Mat3;

// Types the fixtures need beyond the scene graph: a primitive, a sun context, the layer family
// (a sheet is a material and a layer, a layer a surface), and the path-node inputs that old
// files used for file textures and complex IORs.
const char* kFixupDefs = R"({"sphere": {"bases": ["geometry"]}, "solarContext": {},
  "surface": {}, "layer": {"bases": ["surface"]}, "sheet": {"bases": ["material", "layer"]},
  "fileTexture": {"inputs": {"path": {"type": "node"}}},
  "complexIor": {"inputs": {"path": {"type": "node"}}}})";

std::string fixturePath(const std::string& name) {
    return std::string(KORVEL_TEST_DATA_DIR) + "/fixups/" + name;
}

class SceneFixups : public SceneTest {
public:
    SceneFixups() {
        LogCapture quiet;
        defined = hl::korvel_sdk::impl::parseKnd(scene, hl::String(kGraphDefs), nullptr) &&
                  hl::korvel_sdk::impl::parseKnd(scene, hl::String(kFixupDefs), nullptr);
    }
    /// Reads a file into the emptied scene; the version always ends at the current one.
    void readFile(const std::string& path) {
        LogCapture log;
        EXPECT_NE(scene->read(hl::String(path.c_str()), false, nullptr), nullptr) << log.text();
        EXPECT_EQ(scene->fileVersion(), 20260424u);
    }
    /// The input at a dotted path of a node ("aperture.rotation"); null when any part is missing.
    Input* find(const std::string& nodeName, const std::string& path) {
        Node* n = scene->findNodeImpl(hl::String(nodeName.c_str()));
        if (!n) return nullptr;
        std::stringstream parts(path);
        std::string part;
        std::getline(parts, part, '.');
        if (!n->hasInput(hl::String(part.c_str()), AttrType::Null)) return nullptr;
        auto* in = static_cast<Input*>(n->input(hl::String(part.c_str())));
        while (in && std::getline(parts, part, '.')) {
            if (std::isdigit(static_cast<unsigned char>(part[0]))) {
                const uint64_t k = std::stoull(part);
                in = k < in->inputCount()
                         ? static_cast<Input*>(static_cast<const Input*>(in)->input(k))
                         : nullptr;
            } else if (in->hasInput(hl::String(part.c_str()), AttrType::Null)) {
                in = static_cast<Input*>(in->input(hl::String(part.c_str())));
            } else {
                in = nullptr;
            }
        }
        return in;
    }
    /// The input's own value as short text: "-" when missing, node names, %g for numbers.
    std::string value(const std::string& nodeName, const std::string& path) {
        Input* in = find(nodeName, path);
        if (!in) return "-";
        switch (in->type()) {
            case AttrType::Bool: {
                bool b = false;
                in->asBool(b, false, nullptr);
                return b ? "true" : "false";
            }
            case AttrType::Int:
            case AttrType::UInt:
            case AttrType::Real: {
                double d = 0;
                in->asReal(d, false, nullptr);
                return hl::String::format("%g", d).buf();
            }
            case AttrType::String: {
                hl::String s;
                in->asString(s, false, nullptr);
                return "\"" + std::string(s.buf()) + "\"";
            }
            case AttrType::Node: {
                hl::korvel_sdk::interfaces::INode* n = nullptr;
                in->asNode(n, false, nullptr);
                return n ? "@" + std::string(n->name().buf()) : "@null";
            }
            default:
                return hl::korvel_sdk::attrTypeName(in->type());
        }
    }
    Mat4 mat4(const std::string& nodeName, const std::string& path) {
        Mat4 m{};
        if (Input* in = find(nodeName, path)) in->asMat4(m, false, nullptr);
        return m;
    }
    bool defined = false;
};

struct Check {
    const char* node;
    const char* input;
    const char* value;  // "-": the input is gone (or never made)
};

struct GroupCase {
    const char* file;
    std::vector<Check> checks;
};

TEST_F(SceneFixups, EachGroupRewritesItsInputs) {
    ASSERT_TRUE(defined);
    const std::vector<GroupCase> cases = {
        // Layers, surfaces, media, coatings and the lens diaphragm of 20181004 files.
        {"g01_layers_20181004.ksa",
         {{"m", "layer", "@l"},
          {"m", "layers", "-"},
          {"noNode", "layers", "-"},
          {"noNode", "layer", "-"},
          {"l", "surfaceOpacity", "0.5"},
          {"l", "opacity", "-"},
          {"l", "roughness", "0.2"},
          {"l", "thinFilm", "@film"},
          {"l", "mediumOpacity", "0.3"},
          {"l", "scattering", "0.7"},
          {"l", "surface", "-"},
          {"l", "medium", "-"},
          {"sh", "opacity", "0.6"},
          {"sh", "surfaceOpacity", "-"},
          {"s", "thinFilm", "@film"},
          {"s", "coating", "-"},
          {"len", "aperture.rotation", "0.25"},
          {"len", "aperture.blades", "0"},
          {"len", "aperture.shape", "-"},
          {"len", "diaphragm", "-"}}},
        // Preview members, path nodes of file textures, the idle priority.
        {"g03_inputs_20200325.ksa",
         {{"mat", "preview.xform", "-"},
          {"mat", "preview.focusDist", "-"},
          {"mat", "preview.size", "3"},
          {"linked", "dir", "\"/maps\""},
          {"linked", "file", "\"wood\""},
          {"linked", "ext", "\".png\""},
          {"linked", "path", "-"},
          {"bare", "dir", "\"\""},
          {"bare", "file", "\"\""},
          {"bare", "path", "-"},
          {"settings", "priority", "\"low\""},
          {"other", "priority", "\"normal\""}}},
        // Exposure "both" only stays for ISO 100; the old solver name.
        {"g06_exposure_20200620.ksa",
         {{"over", "exposureMode", "\"aperture\""},
          {"atHundred", "exposureMode", "\"both\""},
          {"shutter", "exposureMode", "\"shutter\""},
          {"noIso", "exposureMode", "\"both\""},
          {"old", "solver", "\"corin\""},
          {"other", "solver", "\"vosk\""}}},
        // A complex IOR's path node becomes its own path inputs.
        {"g08_ior_20211215.ksa",
         {{"linked", "dir", "\"/data\""},
          {"linked", "file", "\"gold\""},
          {"linked", "ext", "\".csv\""},
          {"linked", "path", "-"},
          {"unlinked", "path", "@null"},
          {"unlinked", "dir", "-"}}},
        {"g11_space_20221123.ksa",
         {{"upper", "space", "\"surface\""}, {"plain", "space", "\"uniform\""}}},
        // Only the scene's passes, and only a Bool "denoise".
        {"g15_denoise_20240924.ksa",
         {{"beauty", "denoiseImage", "\"atEnd\""},
          {"beauty", "denoise", "-"},
          {"extra", "denoise", "-"},
          {"extra", "denoiseImage", "-"},
          {"textual", "denoise", "\"yes\""},
          {"loose", "denoise", "true"},
          {"loose", "denoiseImage", "-"}}},
    };
    for (const GroupCase& c : cases) {
        readFile(fixturePath(c.file));
        for (const Check& k : c.checks)
            EXPECT_EQ(value(k.node, k.input), k.value)
                << c.file << ": " << k.node << "." << k.input;
    }
}

TEST_F(SceneFixups, LayerGroupRunsForItsVersionOnly) {
    // The same file one day older runs every later group but not the layer group.
    std::ifstream in(fixturePath("g01_layers_20181004.ksa"));
    std::stringstream text;
    text << in.rdbuf();
    std::string older = text.str();
    older.replace(older.find("20181004"), 8, "20181003");
    const std::string path = testing::TempDir() + "/layers_20181003.ksa";
    std::ofstream(path) << older;
    readFile(path);
    EXPECT_EQ(value("m", "layers"), "Array");
    EXPECT_EQ(value("m", "layer"), "-");
    EXPECT_EQ(value("s", "coating"), "@film");
    EXPECT_EQ(value("len", "aperture.rotation"), "0");
}

Mat4 lift(std::initializer_list<double> rows3) {
    Mat4 m{};
    int k = 0;
    for (double x : rows3) {
        m(k / 3, k % 3) = x;
        ++k;
    }
    m(3, 3) = 1;
    return m;
}

Mat4 times(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r(i, j) += a(i, k) * b(k, j);
    return r;
}

void expectNear(const Mat4& got, const Mat4& want, const char* what) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got.m[k], want.m[k], 1e-9) << what << " [" << k << "]";
}

// A file of 20200325 keeps a 90-degree turn about z as its axis system in the world.
TEST_F(SceneFixups, AxisSystemMovesOutOfTheWorld) {
    ASSERT_TRUE(defined);
    readFile(fixturePath("g03_axes_20200325.ksa"));
    const Mat4 axes = lift({0, 1, 0, -1, 0, 0, 0, 0, 1});
    const Mat4 yzSwap = lift({1, 0, 0, 0, 0, 1, 0, 1, 0});
    const Mat4 yFlip = lift({1, 0, 0, 0, -1, 0, 0, 0, 1});
    const Mat4 turn = lift({0, 0, -1, -1, 0, 0, 0, 1, 0});
    const Mat4 a = times(axes, yzSwap);
    Mat4 t = Mat4::identity();
    t(3, 0) = 1;
    t(3, 1) = 2;
    t(3, 2) = 3;

    expectNear(mat4("world", "steps.0.xform"), Mat4::identity(), "world");
    // Under the world: X times A; holding a sphere, then turned on the left.
    expectNear(mat4("t", "steps.0.xform"), times(turn, times(t, a)), "t");
    // Not under the world: only the turn of its sphere.
    expectNear(mat4("inner", "steps.0.xform"), turn, "inner");
    // A mesh keeps its parent's transform.
    expectNear(mat4("meshOnly", "steps.0.xform"), a, "meshOnly");
    expectNear(mat4("camParent", "steps.0.xform"), times(yFlip, a), "camParent");
    // Two sun contexts share one direction node: it is turned once.
    expectNear(mat4("sunDir", "steps.0.xform"), turn, "sunDir");

    // Image domes: a turn about z becomes the opposite turn about y; a dome looking straight
    // along x (the pole of the decomposition) becomes a quarter turn about z.
    const double c = std::sqrt(3.0) / 2;
    const std::vector<std::pair<const char*, std::vector<double>>> domes = {
        {"turned", {c, 0, 0.5, 0, 1, 0, -0.5, 0, c}},
        {"pole", {0, 1, 0, -1, 0, 0, 0, 0, 1}},
    };
    for (const auto& [name, want] : domes) {
        Mat3 m{};
        ASSERT_NE(find(name, "xform"), nullptr) << name;
        find(name, "xform")->asMat3(m, false, nullptr);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.m[k], want[size_t(k)], 1e-9) << name << k;
    }
}

// Nodes that were in the scene before an old file was merged in keep their transforms, except
// the world's, and parents and sun directions that a node of the file reaches.
TEST_F(SceneFixups, AxisSystemLeavesKeptNodes) {
    ASSERT_TRUE(defined);
    const char* id = "mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1)";
    const std::string text =
        std::string("xform world:\n  .steps[0].xform = mat4(0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1);\n") +
        "  .children[*] = keptParent;\n  .children[*] = fileParent;\n" +
        "state state:\n  .world = world;\nglobal global:\n  .states[*] = state;\n" +
        "xform keptParent:\n  .steps[0].xform = " + id + ";\n  .children[*] = fresh;\n" +
        "sphere fresh;\n" + "xform fileParent:\n  .steps[0].xform = " + id +
        ";\n  .children[*] = keptBall;\n" + "sphere keptBall;\n" +
        "xform keptDir:\n  .steps[0].xform = " + id + ";\n" +
        "xform otherDir:\n  .steps[0].xform = " + id + ";\n" +
        "solarContext fileSun:\n  .direction = keptDir;\n" +
        "solarContext keptSun:\n  .direction = otherDir;\n" +
        "imageDome keptDome:\n  .xform = mat3(0 0 1 0 1 0 -1 0 0);\n";
    ASSERT_TRUE(scene->parse(hl::String(text.c_str())));
    std::set<const Node*> kept;
    for (const char* name :
         {"world", "keptParent", "keptBall", "keptDir", "otherDir", "keptSun", "keptDome"})
        kept.insert(scene->findNodeImpl(hl::String(name)));
    {
        LogCapture log;
        hl::korvel_sdk::impl::fixAxisSystem(scene, kept);
    }
    const Mat4 a = times(lift({0, 1, 0, -1, 0, 0, 0, 0, 1}), lift({1, 0, 0, 0, 0, 1, 0, 1, 0}));
    const Mat4 turn = lift({0, 0, -1, -1, 0, 0, 0, 1, 0});
    expectNear(mat4("world", "steps.0.xform"), Mat4::identity(), "world");
    expectNear(mat4("keptParent", "steps.0.xform"), turn, "keptParent");
    expectNear(mat4("fileParent", "steps.0.xform"), a, "fileParent");
    expectNear(mat4("keptDir", "steps.0.xform"), turn, "keptDir");
    expectNear(mat4("otherDir", "steps.0.xform"), Mat4::identity(), "otherDir");
    Mat3 dome{};
    find("keptDome", "xform")->asMat3(dome, false, nullptr);
    EXPECT_EQ(dome.m[2], 1);
    EXPECT_EQ(dome.m[6], -1);
}

}  // namespace
}  // namespace korvel_test
