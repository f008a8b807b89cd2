// Writes the room scene used to measure rendering speed: a box room with a red and a green wall,
// an emitting quad under the ceiling, a point light and a finely tessellated sphere. The scene is
// written as "room.ksx" for Korvel, and as "room.obj" with "room.mtl" (y up) for renderers that
// the speed is compared with. With --textured the floor, ceiling and back wall show the image
// "wall.tga" (written beside them) and the sphere is a rough conductor, so that texture lookups
// and glossy sampling are measured too.
//
//   korvel_room [--textured] <folder> [resolution] [samples]
//
// The folder is created, with its parents, when it does not exist.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hl/fs.h"
#include "hl/math.h"
#include "hl/path.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"
#include "room_sphere.h"

namespace {

using hl::korvel_sdk::Mat4;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using hl::korvel_sdk::Vec2;

constexpr double kPi = 3.14159265358979323846;

/// A point in the comparison renderers' y-up frame.
struct Point {
    float x, y, z;
};

/// Korvel is z up: (x, y, z) y-up becomes (x, -z, y).
Point toKorvel(Point p) { return {p.x, -p.z, p.y}; }

/// Triangles over a shared point list, in y-up coordinates.
struct TriMesh {
    std::string name;
    std::string material;
    std::vector<Point> points;
    std::vector<hl::math::Vec4u> triangles;  // (a, b, c, c)
    std::vector<hl::math::Vec2f> uvs;        // one per point, or none

    /// With `mapped`, the quad shows the whole image: a at its corner (0, 0), b at (1, 0).
    void addQuad(Point a, Point b, Point c, Point d, bool mapped = false) {
        const uint32_t i = static_cast<uint32_t>(points.size());
        points.insert(points.end(), {a, b, c, d});
        triangles.push_back({i, i + 1, i + 2, i + 2});
        triangles.push_back({i, i + 2, i + 3, i + 3});
        if (mapped) uvs.insert(uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    }
};

struct Material {
    std::string name;
    float r, g, b;
    float emission;   // radiance of an emitter, 0 for a diffuse surface
    bool textured;    // diffuse with the wall image as its colour
    float roughness;  // above 0: a conductor of this colour and roughness (percent)
};

constexpr char kWallImage[] = "wall.tga";
constexpr int kWallImageSize = 256;
constexpr float kMetalRoughness = 30;

std::vector<Material> makeMaterials(bool textured) {
    std::vector<Material> m = {
        {"white", 0.8f, 0.8f, 0.8f, 0, false, 0},
        {"red", 0.8f, 0.1f, 0.1f, 0, false, 0},
        {"green", 0.1f, 0.8f, 0.1f, 0, false, 0},
        {"light", 1, 1, 1, 20, false, 0},
    };
    if (textured) {
        m.push_back({"tiles", 1, 1, 1, 0, true, 0});
        m.push_back({"metal", 0.9f, 0.65f, 0.35f, 0, false, kMetalRoughness});
    }
    return m;
}

TriMesh makeSphere(const char* material) {
    TriMesh m{"sphere", material, {}, {}, {}};
    korvel_room::appendSphere(m.points, m.triangles, [](float x, float y, float z) {
        return Point{x, y, z};
    });
    return m;
}

// The box x, z in [-2, 2], y in [0, 4], open towards the camera; every face looks inwards.
std::vector<TriMesh> makeRoom(bool textured) {
    std::vector<TriMesh> meshes;
    TriMesh white{"walls", textured ? "tiles" : "white", {}, {}, {}};
    white.addQuad({-2, 0, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 0, -2}, textured);    // floor
    white.addQuad({-2, 4, -2}, {2, 4, -2}, {2, 4, 2}, {-2, 4, 2}, textured);    // ceiling
    white.addQuad({-2, 0, -2}, {2, 0, -2}, {2, 4, -2}, {-2, 4, -2}, textured);  // back
    meshes.push_back(white);
    TriMesh red{"leftWall", "red", {}, {}, {}};
    red.addQuad({-2, 0, -2}, {-2, 4, -2}, {-2, 4, 2}, {-2, 0, 2});
    meshes.push_back(red);
    TriMesh green{"rightWall", "green", {}, {}, {}};
    green.addQuad({2, 0, -2}, {2, 0, 2}, {2, 4, 2}, {2, 4, -2});
    meshes.push_back(green);
    TriMesh light{"ceilingLight", "light", {}, {}, {}};
    light.addQuad({-0.5f, 3.99f, -0.5f}, {0.5f, 3.99f, -0.5f}, {0.5f, 3.99f, 0.5f},
                  {-0.5f, 3.99f, 0.5f});
    meshes.push_back(light);
    meshes.push_back(makeSphere(textured ? "metal" : "white"));
    return meshes;
}

// Square tiles of varied warm and cool greys between darker joints, as an uncompressed 24-bit
// TGA (bottom row first), the form every renderer of the comparison reads.
bool writeWallImage(const std::string& path) {
    constexpr int n = kWallImageSize, tile = 32, joint = 2;
    std::vector<unsigned char> bytes = {0, 0, 2, 0,        0,      0,        0,      0,  0,
                                        0, 0, 0, n & 0xFF, n >> 8, n & 0xFF, n >> 8, 24, 0};
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            float r = 0.25f, g = 0.24f, b = 0.22f;
            if (x % tile >= joint && y % tile >= joint) {
                // a fixed shade per tile from its position, and a faint gradient within it
                const unsigned h = unsigned(x / tile) * 73856093u ^ unsigned(y / tile) * 19349663u;
                const float shade = 0.55f + 0.3f * float(h % 97) / 96.0f;
                const float warm = float((h >> 8) % 3) * 0.04f;
                const float fade = 1.0f - 0.1f * float(x % tile + y % tile) / float(2 * tile);
                r = (shade + warm) * fade;
                g = shade * fade;
                b = (shade - warm) * fade;
            }
            for (float c : {b, g, r})
                bytes.push_back(static_cast<unsigned char>(c * 255.0f + 0.5f));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

hl::BufRef buffer(void* data, hl::DataType type, size_t count) {
    hl::BufRef b;
    b.ptr = data;
    b.type = type;
    b.count = count;
    return b;
}

Mat4 translation(double x, double y, double z) {
    Mat4 m = Mat4::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// Rows: right, down, forward (the view direction), position.
Mat4 lookAt(Point eyeYUp, Point targetYUp) {
    const Point e = toKorvel(eyeYUp), t = toKorvel(targetYUp);
    double f[3] = {t.x - e.x, t.y - e.y, t.z - e.z};
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& v : f) v /= fl;
    // right = forward x (0, 0, 1); up = right x forward
    double r[3] = {f[1], -f[0], 0};
    const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    for (double& v : r) v /= rl;
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                         r[0] * f[1] - r[1] * f[0]};
    Mat4 m = Mat4::identity();
    for (int i = 0; i < 3; ++i) {
        m(0, i) = r[i];
        m(1, i) = -u[i];
        m(2, i) = f[i];
    }
    m(3, 0) = e.x;
    m(3, 1) = e.y;
    m(3, 2) = e.z;
    return m;
}

bool setTransform(const Node& xform, const Mat4& m) {
    hl::korvel_sdk::Input steps = xform.input("steps");
    hl::korvel_sdk::Input step =
        steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
    return step.input("xform").setMat4(m);
}

bool writeKsx(const std::string& path, const std::vector<Material>& materials,
              const std::vector<TriMesh>& meshes, int resolution, int samples) {
    Scene scene;
    if (!scene.loadDefs("load-core-nodes-only")) return false;
    Node world = scene.world(true);
    Node settings = scene.settings(true);
    bool ok = world && settings;

    for (const Material& mat : materials) {
        const char* type = mat.emission > 0    ? "emitter"
                           : mat.roughness > 0 ? "conductor"
                                               : "lambert";
        Node node = scene.createNode(type, mat.name.c_str());
        const hl::korvel_sdk::Rgba colour{mat.r, mat.g, mat.b, 1};
        if (mat.emission > 0) {
            ok &= node.input("unit").setString("radiance");
            ok &= node.input("energy").setReal(mat.emission);
        } else if (mat.roughness > 0) {
            ok &= node.input("reflectance").setRgba(colour);
            ok &= node.input("roughness").setReal(mat.roughness);
        } else if (mat.textured) {
            // The image beside the scene file, by its absolute path.
            Node image = scene.createNode("fileTexture", (mat.name + "Image").c_str());
            const std::string folder = path.substr(0, path.rfind('/') + 1);
            ok &= image.setPath(hl::Path::canonical(folder.c_str()), "wall", ".tga");
            ok &= image.input("interpolation").setString("bilinear");
            ok &= node.input("reflectance").connect(image.output("outColor"));
        } else {
            ok &= node.input("reflectance").setRgba(colour);
        }
    }
    for (const TriMesh& m : meshes) {
        Node xform = scene.createNode("xform", (m.name + "Xform").c_str());
        Node mesh = scene.createNode("mesh", m.name.c_str());
        ok &= xform.parentTo(world) && mesh.parentTo(xform);
        ok &= xform.input("material").setNode(scene.findNode(m.material.c_str()));
        std::vector<Point> points;
        points.reserve(m.points.size());
        for (const Point& p : m.points) points.push_back(toKorvel(p));
        ok &= mesh.input("polygons")
                  .setBuffer(buffer(const_cast<hl::math::Vec4u*>(m.triangles.data()),
                                    hl::DataType::Vec4u, m.triangles.size()));
        hl::korvel_sdk::Input steps = mesh.input("steps");
        hl::korvel_sdk::Input step =
            steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
        ok &= step.input("points").setBuffer(
            buffer(points.data(), hl::DataType::Pos3f, points.size()));
        if (!m.uvs.empty()) {
            ok &= step.input("uvs").setBuffer(buffer(const_cast<hl::math::Vec2f*>(m.uvs.data()),
                                                     hl::DataType::Vec2f, m.uvs.size()));
        }
    }

    Node lightXform = scene.createNode("xform", "pointLightXform");
    Node light = scene.createNode("pointLight", "pointLight");
    ok &= lightXform.parentTo(world) && light.parentTo(lightXform);
    const Point lightAt = toKorvel({0, 3.5f, 0});
    ok &= setTransform(lightXform, translation(lightAt.x, lightAt.y, lightAt.z));
    ok &= light.input("intensity").setReal(10);

    // A pinhole with a 50 degree field of view across the square image's 30 mm film.
    Node cameraXform = scene.createNode("xform", "cameraXform");
    Node camera = scene.createNode("camera", "camera");
    Node lens = scene.createNode("thinLens", "lens");
    Node sensor = scene.createNode("sensor", "sensor");
    ok &= cameraXform.parentTo(world) && camera.parentTo(cameraXform);
    ok &= setTransform(cameraXform, lookAt({0, 2, 7.5f}, {0, 1.5f, 0}));
    ok &= camera.input("lens").setNode(lens) && camera.input("sensor").setNode(sensor);
    ok &= camera.input("pinhole").setBool(true);
    ok &= camera.input("resolution").setVec2(Vec2{double(resolution), double(resolution)});
    ok &= sensor.input("size").setVec2(Vec2{30, 30});
    hl::korvel_sdk::Input lensSteps = lens.input("steps");
    hl::korvel_sdk::Input lensStep =
        lensSteps.inputCount() > 0 ? lensSteps.input(uint64_t(0)) : lensSteps.appendElement();
    ok &= lensStep.input("focalLen").setReal(15.0 / std::tan(25.0 * kPi / 180.0));
    ok &= lensStep.input("focusDist").setReal(std::sqrt(7.5 * 7.5 + 0.5 * 0.5));
    ok &= settings.input("camera").setNode(camera);
    // An indoor exposure value for the room's light (radiance 20): the default of 14 is for
    // daylight and leaves the room dark.
    ok &= camera.input("exposureMode").setString("both");
    ok &= camera.input("ev").setReal(7.2);

    // Exactly `samples` per pixel: the sample limit is in thousands, and the strictest noise
    // target keeps every pixel going until then.
    Node pass = scene.createNode("beautyPass", "beautyPass");
    ok &= settings.input("beautyPass").setNode(pass);
    ok &= pass.input("samplesLimit").setReal(samples / 1000.0);
    ok &= pass.input("targetNoise").setInt(10);
    for (const char* bounces :
         {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction", "bouncesSpecular",
          "bouncesTransparent", "bouncesScattering", "bouncesVolumetric"}) {
        ok &= pass.input(bounces).setInt(8);
    }
    ok &= pass.input("denoiseImage").setString("never");
    ok &= pass.input("saveImage").setInt(0);
    ok &= pass.input("saveKsi").setInt(-1);
    ok &= pass.input("outputExt").setString(".png");
    ok &= settings.input("outputName").setString("room");
    if (!ok) return false;
    return scene.write(path.c_str());
}

// The conductor as the peers' OBJ readers take it: the physically based extension (Pm metallic,
// Pr roughness) with the plain specular colour and exponent for readers without it.
bool writeObj(const std::string& folder, const std::vector<Material>& materials,
              const std::vector<TriMesh>& meshes) {
    std::ofstream mtl(folder + "/room.mtl");
    for (const Material& m : materials) {
        mtl << "newmtl " << m.name << '\n';
        if (m.roughness > 0) {
            const float r = m.roughness / 100;
            mtl << "Kd 0 0 0\nKs " << m.r << ' ' << m.g << ' ' << m.b << "\nNs "
                << 2 / (r * r * r * r) - 2 << "\nPm 1\nPr " << r << '\n';
            continue;
        }
        mtl << "Kd " << m.r << ' ' << m.g << ' ' << m.b << '\n';
        if (m.textured) mtl << "map_Kd " << kWallImage << '\n';
        if (m.emission > 0) {
            mtl << "Ke " << m.emission << ' ' << m.emission << ' ' << m.emission << '\n';
        }
    }
    std::ofstream obj(folder + "/room.obj");
    obj << "mtllib room.mtl\n";
    size_t base = 1, uvBase = 1;
    for (const TriMesh& m : meshes) {
        obj << "o " << m.name << "\nusemtl " << m.material << '\n';
        for (const Point& p : m.points) obj << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
        for (const hl::math::Vec2f& t : m.uvs) obj << "vt " << t.x << ' ' << t.y << '\n';
        for (const hl::math::Vec4u& t : m.triangles) {
            obj << 'f';
            for (const uint32_t i : {t.x, t.y, t.z}) {
                obj << ' ' << base + i;
                if (!m.uvs.empty()) obj << '/' << uvBase + i;
            }
            obj << '\n';
        }
        base += m.points.size();
        uvBase += m.uvs.size();
    }
    return bool(mtl) && bool(obj);
}

int positive(const char* text, int fallback) {
    if (!text) return fallback;
    const long v = std::strtol(text, nullptr, 10);
    return v > 0 && v <= 65536 ? int(v) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool help =
        argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
    const bool textured = argc >= 2 && std::strcmp(argv[1], "--textured") == 0;
    if (textured) {
        --argc;
        ++argv;
    }
    if (argc < 2 || help) {
        std::fprintf(help ? stdout : stderr,
                     "usage: korvel_room [--textured] <folder> [resolution] [samples]\n");
        return help ? 0 : 2;
    }
    // A folder name that looks like an option is almost always a mistyped option.
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "korvel_room: unknown option %s\n", argv[1]);
        return 2;
    }
    const std::string folder = argv[1];
    const int resolution = positive(argc > 2 ? argv[2] : nullptr, 512);
    const int samples = positive(argc > 3 ? argv[3] : nullptr, 64);
    if (resolution < 0 || samples < 0) {
        std::fprintf(stderr, "korvel_room: resolution and samples must be whole numbers from 1.\n");
        return 2;
    }
    if (!hl::fs::mkDir(folder.c_str())) {
        std::fprintf(stderr, "korvel_room: could not create the folder %s\n", folder.c_str());
        return 1;
    }
    const std::vector<Material> materials = makeMaterials(textured);
    const std::vector<TriMesh> meshes = makeRoom(textured);
    if (textured && !writeWallImage(folder + "/" + kWallImage)) {
        std::fprintf(stderr, "korvel_room: could not write %s/%s\n", folder.c_str(), kWallImage);
        return 1;
    }
    const std::string ksx = folder + "/room.ksx";
    if (!writeKsx(ksx, materials, meshes, resolution, samples)) {
        std::fprintf(stderr, "korvel_room: could not write %s\n", ksx.c_str());
        return 1;
    }
    if (!writeObj(folder, materials, meshes)) {
        std::fprintf(stderr, "korvel_room: could not write %s/room.obj\n", folder.c_str());
        return 1;
    }
    std::printf("%s\n", ksx.c_str());
    return 0;
}
