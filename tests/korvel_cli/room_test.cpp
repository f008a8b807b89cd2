/*
 * Runs the room program as a shell command and checks what it leaves behind. A test builds a
 * command line on its own folder below the temporary directory, checks the exit status, and then
 * looks at the output. The scene file is read back through the SDK, while the OBJ and MTL are
 * scanned as text or, in one test, the OBJ is imported. The tests share no state, so they can run
 * in any order. Size and sample arguments are kept small because the checks look at written files
 * and no image is rendered.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hl/bufref.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

// The room program writes what the speed comparison relies on: the triangle count, the image
// size, exactly the asked samples, and an OBJ with the same triangles.
TEST(RoomScene, WritesTheComparedSceneInBothForms) {
    const std::string folder = std::string(hl::fs::tempDir().buf()) + "/room";
    ASSERT_TRUE(hl::fs::mkDir(folder.c_str()));
    // The first number becomes both sides of the image and the second the sample count; both are
    // read back from the scene below.
    const std::string command = std::string(KORVEL_ROOM) + " " + folder + " 64 4 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    Scene scene;
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    ASSERT_TRUE(scene.read((folder + "/room.ksx").c_str()));
    Node sphere = scene.findNode("sphere");
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere.input("polygons").asBuffer().count, 262144u);
    EXPECT_EQ(scene.paths("mesh").size(), 5u);

    Node camera = scene.camera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera.input("resolution").asVec2(), (hl::korvel_sdk::Vec2{64, 64}));
    EXPECT_TRUE(camera.input("pinhole").asBool());
    Node pass = scene.beautyPass();
    ASSERT_TRUE(pass);
    // The input counts in thousands of samples, so the argument 4 is stored as 0.004 and scaled
    // back here.
    EXPECT_DOUBLE_EQ(pass.input("samplesLimit").asReal() * 1000, 4.0);
    EXPECT_EQ(pass.input("bouncesDiffuse").asInt(), 8);

    // The camera looks at the sphere's side of the room: +y in Korvel's z-up frame.
    const hl::korvel_sdk::Mat4 m = scene.cameraPath().transform();
    // Row 3 of the matrix holds the camera's position and row 2 its viewing axis. A y component
    // above 0.99 allows a tilt of up to about 8 degrees from +y.
    EXPECT_NEAR(m(3, 1), -7.5, 1e-9);
    EXPECT_NEAR(m(3, 2), 2.0, 1e-9);
    EXPECT_GT(m(2, 1), 0.99);

    std::ifstream obj(folder + "/room.obj");
    std::string line;
    // rfind with position 0 can match only at the start of the line, so it works as a "starts
    // with" test, and its result adds 0 or 1.
    size_t faces = 0;
    while (std::getline(obj, line)) faces += line.rfind("f ", 0) == 0;
    EXPECT_EQ(faces, 262144u + 4 * 2 + 2 + 2);  // sphere, the three white walls, two walls, light
}

// The room's OBJ, which has no normals, imports without a word: every normal made for it is
// whole, the sphere's area-less pole triangles included.
TEST(RoomScene, ObjImportsWithoutAWarning) {
    const std::string folder = std::string(hl::fs::tempDir().buf()) + "/room_obj";
    ASSERT_TRUE(hl::fs::mkDir(folder.c_str()));
    const std::string command = std::string(KORVEL_ROOM) + " " + folder + " 8 1 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The callback is a static function, so the log object reaches it through the key. A message
    // without text is still stored, as an empty string, so that it counts.
    struct Log {
        std::vector<std::string> warnings;
        static void receive(void* key, hl::LogType type, const char* text) {
            if (type == hl::LogType::Warning || type == hl::LogType::Error)
                static_cast<Log*>(key)->warnings.push_back(text ? text : "");
        }
    } log;
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    hl::logNewLine();
    hl::subscribeLog(&log, &Log::receive);
    hl::flushStartupMessages();
    // Drops whatever arrived since subscribing, so that only messages from the import below are
    // counted.
    log.warnings.clear();
    const Node root = scene.read((folder + "/room.obj").c_str());
    // Unsubscribes before the next assertion: a failing ASSERT leaves the test at once, and the
    // subscription would then point at a destroyed local.
    hl::unsubscribeLog(&log);
    ASSERT_TRUE(root);
    EXPECT_TRUE(log.warnings.empty()) << log.warnings.front();

    size_t sphere = 0;
    for (const Node& mesh : scene.nodes(hl::String("mesh"))) {
        const hl::korvel_sdk::Input step = mesh.input("steps").input(uint64_t(0));
        const hl::BufRef normals = step.input("normals").asBuffer();
        // A closed triangle mesh has about half as many vertices as triangles, so the sphere
        // reaches 131072 even with one normal per shared vertex. The other meshes have 12
        // triangles in all and stay far below that.
        if (normals.count >= 262144 / 2) ++sphere;
        const float* n = static_cast<const float*>(normals.ptr);
        for (uint64_t k = 0; k < normals.count; ++k) {
            const double len = std::sqrt(double(n[k * 3]) * n[k * 3] +
                                         double(n[k * 3 + 1]) * n[k * 3 + 1] +
                                         double(n[k * 3 + 2]) * n[k * 3 + 2]);
            // A zero normal gives length 0 and a NaN fails the comparison, so both are caught.
            // ASSERT stops at the first bad normal instead of reporting thousands.
            ASSERT_NEAR(len, 1.0, 1e-5) << mesh.id().buf() << " normal " << k;
        }
    }
    // Also proves that the loop saw the sphere; without this, an import that yields no meshes
    // would pass.
    EXPECT_EQ(sphere, 1u);
}

// The textured room: the floor, ceiling and back wall show the image written beside the scene
// (uncompressed 24-bit TGA) through their texture coordinates, the sphere is a rough conductor;
// the OBJ carries the same coordinates and the MTL names the image.
TEST(RoomScene, TexturedRoomMapsItsImageAndHasAConductorSphere) {
    const std::string folder = std::string(hl::fs::tempDir().buf()) + "/room_textured";
    ASSERT_TRUE(hl::fs::mkDir(folder.c_str()));
    const std::string command =
        std::string(KORVEL_ROOM) + " --textured " + folder + " 32 2 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream image(folder + "/wall.tga", std::ios::binary);
    const std::string tga((std::istreambuf_iterator<char>(image)),
                          std::istreambuf_iterator<char>());
    // An 18-byte header plus 65536 pixels of 3 bytes makes 196626 bytes, with no room for anything
    // else. The size must hold before the header bytes are indexed.
    ASSERT_EQ(tga.size(), 18u + 256 * 256 * 3);
    EXPECT_EQ(tga[2], 2);    // uncompressed true colour
    EXPECT_EQ(tga[16], 24);  // bits per pixel

    Scene scene;
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    ASSERT_TRUE(scene.read((folder + "/room.ksx").c_str()));
    Node tiles = scene.findNode("tiles");
    ASSERT_TRUE(tiles);
    EXPECT_TRUE(tiles.input("reflectance").connected());
    Node texture = scene.findNode("tilesImage");
    ASSERT_TRUE(texture);
    EXPECT_EQ(std::string(texture.input("file").asString().buf()), "wall");
    EXPECT_EQ(std::string(texture.input("ext").asString().buf()), ".tga");
    Node metal = scene.findNode("metal");
    ASSERT_TRUE(metal);
    EXPECT_EQ(std::string(metal.type().buf()), "conductor");
    EXPECT_DOUBLE_EQ(metal.input("roughness").asReal(), 30.0);
    Node walls = scene.findNode("walls");
    ASSERT_TRUE(walls);
    const hl::korvel_sdk::Input step = walls.input("steps").input(uint64_t(0));
    // Three quads with four corners of their own give 12 points, with one texture coordinate for
    // each.
    EXPECT_EQ(step.input("uvs").asBuffer().count, 12u);
    EXPECT_EQ(step.input("points").asBuffer().count, 12u);

    std::ifstream mtl(folder + "/room.mtl");
    const std::string materials((std::istreambuf_iterator<char>(mtl)),
                                std::istreambuf_iterator<char>());
    // Searching for the lines as one string also pins their order and that nothing stands between
    // them.
    EXPECT_NE(materials.find("newmtl tiles\nKd 1 1 1\nmap_Kd wall.tga\n"), std::string::npos);
    EXPECT_NE(materials.find("newmtl metal\n"), std::string::npos);
    std::ifstream obj(folder + "/room.obj");
    std::string line;
    size_t coordinates = 0, mappedFaces = 0, faces = 0;
    while (std::getline(obj, line)) {
        coordinates += line.rfind("vt ", 0) == 0;
        faces += line.rfind("f ", 0) == 0;
        // A face that uses texture coordinates has a slash between its indices. The three mapped
        // quads are two triangles each, hence 6.
        mappedFaces += line.rfind("f ", 0) == 0 && line.find('/') != std::string::npos;
    }
    EXPECT_EQ(coordinates, 12u);
    EXPECT_EQ(mappedFaces, 6u);
    EXPECT_EQ(faces, 262144u + 4 * 2 + 2 + 2);
}

// A missing folder is made with its parents; one that cannot be made is named in the error.
TEST(RoomScene, MakesItsFolderOrSaysWhichItCannot) {
    // The process id keeps simultaneous runs apart. The root is deliberately not made here, so the
    // program has to create three levels itself.
    const std::string root =
        std::string(hl::fs::tempDir().buf()) + "/room_folders_" + std::to_string(getpid());
    const std::string folder = root + "/a/b";
    const std::string log = root + ".err";
    const std::string command = std::string(KORVEL_ROOM) + " " + folder + " 8 1 > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(hl::fs::isFile((folder + "/room.ksx").c_str()));
    EXPECT_TRUE(hl::fs::isFile((folder + "/room.obj").c_str()));

    // A folder below a file cannot be made.
    const std::string blocked = folder + "/room.ksx/c";
    const std::string failing =
        std::string(KORVEL_ROOM) + " " + blocked + " 8 1 > /dev/null 2> " + log;
    const int status = std::system(failing.c_str());
    // system() returns a wait status, whose exit code has meaning only if the process ended
    // normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(log);
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("korvel_room: could not create the folder " + blocked), std::string::npos)
        << text;

    // Files go first, then the folders from the innermost outwards, so that each is emptied before
    // its turn. The error log lies beside the root, not in it.
    for (const char* name : {"/room.ksx", "/room.obj", "/room.mtl"})
        hl::fs::rmFile((folder + name).c_str());
    for (const std::string& dir : {folder, root + "/a", root}) hl::fs::rmDir(dir.c_str());
    hl::fs::rmFile(log.c_str());
}

// Help prints the usage; an option-like folder name is refused; neither makes a folder.
TEST(RoomScene, HelpAndOptionLikeNamesMakeNoFolder) {
    const std::string root =
        std::string(hl::fs::tempDir().buf()) + "/room_options_" + std::to_string(getpid());
    ASSERT_TRUE(hl::fs::mkDir(root.c_str()));
    const std::string out = root + "/out.txt";
    struct Case {
        const char* argument;
        int status;
        const char* text;
    };
    for (const Case& c : {Case{"--help", 0, "usage: korvel_room [--textured] <folder>"},
                          Case{"-h", 0, "usage: korvel_room [--textured] <folder>"},
                          Case{"--size", 2, "korvel_room: unknown option --size"}}) {
        // Running from inside the root means that a folder wrongly made from the relative argument
        // would appear where isDir looks below. KORVEL_ROOM therefore has to resolve from there
        // too. Both output streams go to one file, so the text is found whichever one carries it.
        const std::string command = "cd " + root + " && " + std::string(KORVEL_ROOM) + " " +
                                    c.argument + " > " + out + " 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.argument;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.argument;
        std::ifstream in(out);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.text), std::string::npos) << c.argument << ": " << text;
        EXPECT_FALSE(hl::fs::isDir((root + "/" + c.argument).c_str())) << c.argument;
    }
    hl::fs::rmFile(out.c_str());
    hl::fs::rmDir(root.c_str());
}

}  // namespace
