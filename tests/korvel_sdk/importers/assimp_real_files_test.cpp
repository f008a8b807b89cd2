#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import_test_util.h"
#include "korvel_sdk/film.h"
#include "korvel_sdk/importers/import_builders.h"
#include "korvel_sdk/path.h"

namespace korvel_import_test {
namespace {

// Every model of the test collection's folders of the formats we read imports without a crash;
// what Assimp refuses is listed, and nothing else may fail.
/// What Assimp itself reports for a file read as the importer reads it: the meshes that nodes
/// use and that have triangles or quads and normals, their triangles (a quad counts two), their
/// placements, and the cameras that a node carries.
struct Counts {
    size_t meshes = 0, triangles = 0, instances = 0, cameras = 0;
    bool operator==(const Counts& o) const {
        return meshes == o.meshes && triangles == o.triangles && instances == o.instances &&
               cameras == o.cameras;
    }
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << c.meshes << " meshes, " << c.triangles << " triangles, " << c.instances
               << " instances, " << c.cameras << " cameras";
}

Counts assimpCounts(const std::string& file) {
    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    const unsigned flags =
        aiProcess_GenSmoothNormals | aiProcess_RemoveRedundantMaterials | aiProcess_OptimizeMeshes;
    const aiScene* s = importer.ReadFile(file, flags);
    Counts c;
    if (!s) return c;
    if (importers::needsTriangulation(s, s->mRootNode))
        s = importer.ApplyPostProcessing(flags | aiProcess_Triangulate);
    std::set<const aiMesh*> used;
    std::vector<const aiNode*> stack{s->mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        for (unsigned k = 0; k < node->mNumChildren; ++k) stack.push_back(node->mChildren[k]);
        for (unsigned k = 0; k < node->mNumMeshes; ++k) {
            const aiMesh* mesh = s->mMeshes[node->mMeshes[k]];
            size_t triangles = 0, other = 0;
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const unsigned n = mesh->mFaces[f].mNumIndices;
                if (n == 3 || n == 4) triangles += n - 2;
                other += n > 4;
            }
            if (!mesh->mNormals || !mesh->mNumVertices || triangles == 0 || other > 0) continue;
            ++c.instances;
            if (used.insert(mesh).second) {
                ++c.meshes;
                c.triangles += triangles;
            }
        }
    }
    for (unsigned k = 0; k < s->mNumCameras; ++k)
        c.cameras += s->mRootNode->FindNode(s->mCameras[k]->mName) != nullptr;
    return c;
}

/// The same counts of the scene an import made: mesh nodes, their triangles, the paths that
/// place them, and the cameras below the import's "cameras" container.
Counts korvelCounts(Scene& scene) {
    Counts c;
    for (const Node& mesh : scene.nodes(hl::String("mesh"))) {
        ++c.meshes;
        const hl::BufRef buf = mesh["polygons"].asBuffer(false, nullptr);
        const auto* p = static_cast<const uint32_t*>(buf.ptr);
        for (uint64_t k = 0; k < buf.count; ++k)
            c.triangles += p[k * 4 + 2] == p[k * 4 + 3] ? 1 : 2;
    }
    c.instances = scene.paths(hl::String("mesh"), false).size();
    for (const Node& camera : scene.nodes(hl::String("camera")))
        c.cameras += str(camera.id()) != "camera";  // the default camera made when none came
    return c;
}

/// Every log line of a stretch with its kind.
struct TypedLog {
    std::vector<std::pair<hl::LogType, std::string>> lines;
    TypedLog() {
        hl::logNewLine();
        hl::subscribeLog(this, &TypedLog::receive);
        hl::flushStartupMessages();
    }
    ~TypedLog() { hl::unsubscribeLog(this); }
    static void receive(void* key, hl::LogType type, const char* text) {
        static_cast<TypedLog*>(key)->lines.emplace_back(type, text ? text : "");
    }
};

std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

/// The file names (lower case) of every file of the collection.
std::set<std::string> collectionFileNames() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(model("")))
        if (e.is_regular_file()) names.insert(lowerCase(e.path().filename().string()));
    return names;
}

/// The last element of a path written on any system.
std::string fileNameOf(const std::string& written) {
    const size_t cut = written.find_last_of("/\\");
    return cut == std::string::npos ? written : written.substr(cut + 1);
}

/// How far out in the default camera's view the model reaches: the largest, over every placed
/// mesh point, of its distance from the view's axis as a fraction of the half-width (or
/// half-height) of the view; above 1 the point is outside the picture. -1 for a point behind
/// the camera.
double outermostInView(Scene& scene) {
    const Path cameraPath = scene.cameraPath();
    const Node camera = cameraPath.leaf();
    const Node sensor = camera["sensor"].asNode(false, nullptr);
    const Node lens = camera["lens"].asNode(false, nullptr);
    const Vec2 mm = sensor["size"].asVec2(false, nullptr);
    const Vec2 film = fitFilmToResolution(
        filmFitFromString(sensor["filmFit"].asString(false, nullptr)),
        Vec2{mm.x * 0.001, mm.y * 0.001}, camera["resolution"].asVec2(false, nullptr),
        sensor["pixelAspect"].asReal(false, nullptr));
    const double focal = importers::firstStep(lens, "focalLen").asReal(false, nullptr) / 1000;
    const uint64_t all = std::numeric_limits<uint64_t>::max();
    const Mat4 w = cameraPath.transform(0.0, all);
    auto axis = [&](int row) {
        const Vec3 a{w(row, 0), w(row, 1), w(row, 2)};
        const double n = std::hypot(a.x, a.y, a.z);
        return Vec3{a.x / n, a.y / n, a.z / n};
    };
    const Vec3 x = axis(0), y = axis(1), z = axis(2), t{w(3, 0), w(3, 1), w(3, 2)};
    double outermost = 0;
    for (const Path& path : scene.paths(hl::String("mesh"))) {
        const Mat4 m = path.transform(0.0, all);
        const hl::BufRef buf = importers::firstStep(path.leaf(), "points").asBuffer(false, nullptr);
        const auto* p = static_cast<const float*>(buf.ptr);
        for (uint64_t k = 0; k < buf.count; ++k) {
            const Vec3 q = hl::math::transformPoint(Vec3{p[3 * k], p[3 * k + 1], p[3 * k + 2]}, m);
            const Vec3 v{q.x - t.x, q.y - t.y, q.z - t.z};
            const double depth = v.x * z.x + v.y * z.y + v.z * z.z;
            if (depth <= 0) return -1;
            const double across = std::fabs(v.x * x.x + v.y * x.y + v.z * x.z) / depth;
            const double up = std::fabs(v.x * y.x + v.y * y.y + v.z * y.z) / depth;
            outermost = std::max({outermost, across / (film.x / 2 / focal),
                                  up / (film.y / 2 / focal)});
        }
    }
    return outermost;
}

/// The model's material colour is a file texture whose file holds exactly the bytes of the
/// compressed image that the model file carries under `name`.
void expectEmbeddedTexture(Scene& scene, const std::string& file, const std::string& name) {
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(file, 0);
    ASSERT_TRUE(s) << file;
    unsigned index = 0;
    const aiTexture* texture = importers::embeddedTextureOf(s, name.c_str(), index);
    ASSERT_TRUE(texture && texture->mHeight == 0) << file;
    const std::string bytes(reinterpret_cast<const char*>(texture->pcData), texture->mWidth);
    size_t matching = 0;
    for (const Node& material : scene.nodes(hl::String("quickMaterial"))) {
        Input color = const_cast<Node&>(material)["color"];
        if (!color.connected()) continue;
        const std::string path = str(color.output().node().asPath());
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        matching += written == bytes;
    }
    EXPECT_GE(matching, 1u) << file << ": no material shows the embedded " << name;
}

TEST(RealFiles, EveryModelImportsOrIsRefusedByAssimp) {
    const std::vector<std::string> exts = {".obj", ".fbx", ".dae", ".stl", ".3ds", ".blend"};
    if (!std::filesystem::is_directory(model("OBJ"))) GTEST_SKIP() << "assimp-testmodels absent";
    std::vector<std::string> files;
    for (const char* folder : {"OBJ", "FBX", "Collada", "STL", "3DS", "BLEND"})
        for (const auto& entry : std::filesystem::directory_iterator(model(folder))) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (entry.is_regular_file() && std::find(exts.begin(), exts.end(), ext) != exts.end())
                files.push_back(entry.path().string());
        }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 50u);

    // One scene for all: each read clears it first, and loading the definitions takes longer
    // than most imports. The engine's mesh optimisation runs as in every import.
    Scene scene;
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    const std::set<std::string> inCollection = collectionFileNames();
    // Models that carry their texture inside, and the name their material gives it.
    const std::map<std::string, std::string> embedded = {
        {"BLEND/TexturedPlane_ImageUvPacked_248.blend", "*0"},
        {"FBX/embedded_ascii/box_embedded_texture_fragmented.fbx", "paper.png"},
    };
    // Models whose textures are named for another system, and how many they find.
    const std::map<std::string, size_t> textured = {
        {"3DS/cube_with_diffuse_texture.3DS", 1},  // "TEST.PNG"
        {"3DS/test1.3ds", 3},                      // "IMAGE1.JPG", "CWALL02.JPG", ...
        {"Collada/earthCylindrical.DAE", 1},       // "\..\LWO\LWO2\...\EarthCylindric.jpg"
        {"FBX/spider.fbx", 4},                     // "D:\...\models\OBJ\SpiderTex.jpg", ...
    };
    std::vector<std::string> refused, failed;
    for (const std::string& file : files) {
        TypedLog log;
        const Node root = scene.read(hl::String(file.c_str()));
        bool assimpRefused = false;
        for (const auto& [type, line] : log.lines) {
            assimpRefused |= line.find("Assimp failed to read") != std::string::npos;
            if (root) {
                EXPECT_NE(type, hl::LogType::Error) << file << ": " << line;
            }
            // A texture that the collection holds is found, whatever the file calls it.
            const std::string missing = "Failed to find texture: ";
            if (line.compare(0, missing.size(), missing) != 0) continue;
            const std::string written = line.substr(missing.size(), line.find(" (tried") - missing.size());
            EXPECT_EQ(inCollection.count(lowerCase(fileNameOf(written))), 0u)
                << file << ": " << line;
        }
        if (root) {
            EXPECT_TRUE(scene.camera()) << file;
            const Counts counts = korvelCounts(scene);
            EXPECT_EQ(counts, assimpCounts(file)) << file;
            // The default camera shows the whole model, clear of the picture's border (a pixel
            // of a 160 x 120 picture is 1/80 of its half-width).
            if (counts.cameras == 0 && counts.meshes > 0) {
                const double outermost = outermostInView(scene);
                EXPECT_GT(outermost, 0) << file;
                EXPECT_LT(outermost, 1 - 1.0 / 80) << file;
            }
            size_t found = 0;
            for (const Node& tex : scene.nodes(hl::String("fileTexture"))) {
                EXPECT_TRUE(std::filesystem::is_regular_file(str(tex.asPath())))
                    << file << ": " << str(tex.asPath());
                ++found;
            }
            const auto packed = embedded.find(file.substr(model("").size()));
            if (packed != embedded.end()) expectEmbeddedTexture(scene, file, packed->second);
            const auto wanted = textured.find(file.substr(model("").size()));
            if (wanted != textured.end()) {
                EXPECT_GE(found, wanted->second) << file;
            }
        } else if (assimpRefused) {
            refused.push_back(file);
        } else {
            failed.push_back(file);
        }
    }
    EXPECT_TRUE(failed.empty()) << failed.front();
    std::string list;
    for (const std::string& f : refused) list += "\n  " + f;
    std::printf("Assimp refused %zu of %zu models:%s\n", refused.size(), files.size(),
                list.c_str());
    EXPECT_LT(refused.size(), files.size() / 2);
}

}  // namespace
}  // namespace korvel_import_test
