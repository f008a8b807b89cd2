// Runs of korvel_cli that extract archives (usdz packages, a ksz that cannot expand beside
// itself) at once, or that end on a signal: each extracts into a folder of its own, and nothing
// stays behind in the temporary folder, at the latest after the next run that reads an archive.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "korvel_sdk/scene.h"
#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_sdk/test_zip.h"
#include "tests/support/slowdown.h"

namespace {

using korvel_cli_test::awaitOutput;
using korvel_cli_test::freshDir;
using korvel_cli_test::slurp;
using korvel_cli_test::startCli;
namespace fs = std::filesystem;

// A 4 x 4 green PNG file's bytes.
std::string greenPngBytes(const std::string& dir) {
    std::vector<unsigned char> pixels(4 * 4 * 3, 0);
    for (size_t i = 1; i < pixels.size(); i += 3) pixels[i] = 220;
    const std::string path = dir + "/green.png";
    auto out = OIIO::ImageOutput::create(path);
    if (!out || !out->open(path, OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::UINT8))) return {};
    out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
    out->close();
    return slurp(path);
}

// A quad below the camera whose colour is the texture "textures/green.png".
std::string texturedQuadLayer() {
    return "#usda 1.0\n"
           "(\n    defaultPrim = \"World\"\n    upAxis = \"Z\"\n)\n"
           "def Xform \"World\" {\n"
           "    def Mesh \"Quad\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
           "        int[] faceVertexCounts = [4]\n"
           "        int[] faceVertexIndices = [0, 1, 2, 3]\n"
           "        point3f[] points = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]\n"
           "        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (\n"
           "            interpolation = \"vertex\"\n        )\n"
           "        rel material:binding = </World/Looks/Textured>\n"
           "    }\n"
           "    def Scope \"Looks\" {\n" +
           korvel_cli_test::usdTexturedMaterial("Textured", "textures/green.png") +
           "    }\n"
           "}\n";
}

// That quad in a package with its texture.
std::string texturedQuadPackage(const std::string& png) {
    return korvel_test::storedZip(
        {{"scene.usda", texturedQuadLayer()}, {"textures/green.png", png}});
}

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
}

// Folders made in `dir` (inotify), for a test that holds a run as soon as its folder exists.
struct FolderWatch {
    int fd = -1;
    explicit FolderWatch(const std::string& dir) : fd(inotify_init1(IN_CLOEXEC)) {
        if (fd >= 0 && inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_ONLYDIR) < 0) {
            close(fd);
            fd = -1;
        }
    }
    ~FolderWatch() {
        if (fd >= 0) close(fd);
    }
    // The name of the next folder made in `dir`, or empty when `pid` ends first or none comes.
    std::string next(pid_t pid) {
        for (int i = 0; fd >= 0 && i < 600 * korvel_test::kSlowdown; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                alignas(inotify_event) char buffer[4096];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event) + e->len);
                    if ((e->mask & IN_ISDIR) && e->len > 0) return e->name;
                }
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return {};
        }
        return {};
    }
};

// Ends the runs that a failed check leaves stopped.
struct Reaper {
    std::vector<pid_t>& pids;
    ~Reaper() {
        for (pid_t& pid : pids)
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
};

// The middle of the image is the quad, green from its texture.
void expectGreenMiddle(const std::string& png, const std::string& log) {
    const korvel_cli_test::Image8 image = korvel_cli_test::readImage(png, log, 3);
    ASSERT_EQ(image.width, 32);
    double r = 0, g = 0;
    for (int y = 14; y < 18; ++y)
        for (int x = 14; x < 18; ++x) r += image.at(x, y, 0), g += image.at(x, y, 1);
    EXPECT_GT(g, r + 16 * 15) << r / 16 << " " << g / 16 << "\n" << log;
}

const char* const kQuickRender =
    "-pf:colorDome d:\n  .multiplier = 1;\nwith nnsettings:\n  .environment = d;\n"
    "with nnbeautyPass:\n  .samplesLimit = 0.004;\n  .denoiseImage = \"never\";\n";

// The first run is stopped as soon as its folder exists, so the second extracts while the first
// holds its folder; the second is stopped likewise, and the two folders are there at once.
TEST(CliUsdzExtraction, TwoRunsOfOnePackageAtOnceBothRenderWithTheirTextures) {
    const std::string dir = freshDir("usdz_parallel");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string archive = dir + "/quad.usdz";
    korvel_cli_test::writeFile(archive, texturedQuadPackage(greenPngBytes(dir)));
    FolderWatch watch(tmp);
    ASSERT_GE(watch.fd, 0);

    std::vector<pid_t> pids;
    const Reaper reaper{pids};
    std::vector<std::string> folders;
    for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k);
        pids.push_back(startCli(
            {"-i:" + archive, "-o:" + dir + "/out" + n + ".png", "-res:32x32", kQuickRender},
            dir + "/log" + n + ".txt", tmp));
        ASSERT_GT(pids.back(), 0);
        folders.push_back(watch.next(pids.back()));
        kill(pids.back(), SIGSTOP);
        ASSERT_EQ(folders.back().rfind("korvel-quad.usdz.", 0), 0u)
            << folders.back() << slurp(dir + "/log" + n + ".txt");
    }
    std::vector<std::string> alive = entriesOf(tmp);
    std::sort(alive.begin(), alive.end());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(alive, folders);
    EXPECT_NE(folders[0], folders[1]);

    // The second ends first, while the first still holds its folder.
    for (const int k : {1, 0}) {
        const std::string n = std::to_string(k);
        kill(pids[size_t(k)], SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(pids[size_t(k)], &status, 0), pids[size_t(k)]);
        pids[size_t(k)] = -1;
        const std::string log = slurp(dir + "/log" + n + ".txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_EQ(log.find("not found"), std::string::npos) << log;
        expectGreenMiddle(dir + "/out" + n + ".png", log);
        EXPECT_EQ(entriesOf(tmp).size(), size_t(k)) << log;
    }
}

// A missing texture is named as the archive holds it: the folder it was looked for in is gone
// when the user reads the message. One layer opens from the folder, several as a package.
TEST(CliUsdzExtraction, AMissingTextureIsNamedAsTheArchiveHoldsIt) {
    const std::string dir = freshDir("usdz_missing_texture");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::vector<std::vector<std::pair<std::string, std::string>>> packages = {
        {{"scene.usda", texturedQuadLayer()}},
        {{"scene.usda", texturedQuadLayer()}, {"other.usda", "#usda 1.0\n"}},
    };
    for (size_t k = 0; k < packages.size(); ++k) {
        const std::string archive = dir + "/quad" + std::to_string(k) + ".usdz";
        korvel_cli_test::writeFile(archive, korvel_test::storedZip(packages[k]));
        const pid_t pid =
            startCli({"-i:" + archive, "-o:" + dir + "/out.png", "-res:32x32", kQuickRender},
                     dir + "/log.txt", tmp);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string log = slurp(dir + "/log.txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_NE(log.find("not found: " + archive + "[textures/green.png]. Rendering without it."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("not found: " + tmp), std::string::npos) << log;
        EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
    }
}

// A run of korvel_cli rendering `input` for long, once it has begun rendering (so its archive is
// extracted); -1 when it ended before.
pid_t longRender(const std::string& input, const std::string& tmp, const std::string& log) {
    const pid_t pid = startCli({"-i:" + input, "-o:" + log + ".png", "-res:512x512",
                                "-pf:nnbeautyPass.samplesLimit = 100000;"},
                               log, tmp);
    if (pid <= 0) return -1;
    return awaitOutput(pid, log, "Start rendering") ? pid : -1;
}

// Ends the run with `signal`; true when the signal ended it.
bool endWith(pid_t pid, int signal) {
    kill(pid, signal);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// A kill and a closed terminal alike remove the folder, and the signal still ends the run.
TEST(CliUsdzExtraction, SigtermAndSighupRemoveTheExtractionFolder) {
    const std::string dir = freshDir("usdz_sigterm");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string archive = dir + "/quad.usdz";
    korvel_cli_test::writeFile(archive, texturedQuadPackage(greenPngBytes(dir)));
    const std::string log = dir + "/log.txt";
    for (int signal : {SIGTERM, SIGHUP}) {
        // A run started with the signal ignored (the suite under nohup) keeps it ignored.
        struct sigaction byDefault = {}, before = {};
        byDefault.sa_handler = SIG_DFL;
        sigaction(signal, &byDefault, &before);
        const pid_t pid = longRender(archive, tmp, log);
        sigaction(signal, &before, nullptr);
        ASSERT_GT(pid, 0) << signal << "\n" << slurp(log);
        EXPECT_EQ(entriesOf(tmp).size(), 1u);  // the render reads the texture from its folder
        EXPECT_TRUE(endWith(pid, signal)) << signal << "\n" << slurp(log);
        EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{}) << signal;
    }
}

// A second CTRL+C ends the run at once, and the folder goes with it as with a kill.
TEST(CliUsdzExtraction, ASecondInterruptRemovesTheExtractionFolder) {
    const std::string dir = freshDir("usdz_sigint");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string archive = dir + "/quad.usdz";
    korvel_cli_test::writeFile(archive, texturedQuadPackage(greenPngBytes(dir)));
    const std::string log = dir + "/log.txt";
    // Big enough that stopping outlasts the wait for the second interrupt.
    const pid_t pid = startCli({"-i:" + archive, "-o:" + log + ".png", "-res:1024x1024",
                                "-pf:nnbeautyPass.samplesLimit = 100000;"},
                               log, tmp);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(awaitOutput(pid, log, "Start rendering")) << slurp(log);
    EXPECT_EQ(entriesOf(tmp).size(), 1u);
    kill(pid, SIGINT);
    // The second once the first has been seen (two pending at once would be one), while the
    // render is still stopping.
    for (int i = 0; i < 60000 && slurp(log).find("CTRL-C received") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(endWith(pid, SIGINT)) << slurp(log);
    EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
}

// "<dir>/scene.ksz" of the textured quad, with a file "scene.ksx" of the user's beside it, so
// that the archive opens from a folder in the temporary folder.
std::string kszBesideItsName(const std::string& dir) {
    fs::create_directories(dir + "/textures");
    korvel_cli_test::writeFile(dir + "/textures/green.png", greenPngBytes(dir));
    korvel_cli_test::writeFile(dir + "/quad.usda", texturedQuadLayer());
    const std::string ksz = dir + "/scene.ksz";
    if (!korvel_cli_test::rewriteScene(dir + "/quad.usda", ksz,
                                       [](hl::korvel_sdk::Scene&) { return true; }))
        return {};
    korvel_cli_test::writeFile(dir + "/scene.ksx", "the user's own scene");
    return ksz;
}

TEST(CliKszExtraction, SigtermRemovesTheFolderAKszOpensFrom) {
    const std::string dir = freshDir("ksz_sigterm");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string ksz = kszBesideItsName(dir);
    ASSERT_FALSE(ksz.empty());
    const std::string log = dir + "/log.txt";
    const pid_t pid = longRender(ksz, tmp, log);
    ASSERT_GT(pid, 0) << slurp(log);
    const std::vector<std::string> alive = entriesOf(tmp);
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(alive[0].rfind("korvel-scene.ksz.", 0), 0u) << alive[0];
    EXPECT_TRUE(endWith(pid, SIGTERM)) << slurp(log);
    EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
    EXPECT_EQ(slurp(dir + "/scene.ksx"), "the user's own scene");
}

// What a killed run left (SIGKILL: no handler runs) goes with the next run that reads an
// archive, whichever archive it came from and whichever the next one reads.
TEST(CliArchiveExtraction, FoldersLeftByKilledRunsGoWithTheNextReadOfAnyArchive) {
    const std::string dir = freshDir("ksz_killed");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string ksz = kszBesideItsName(dir);
    ASSERT_FALSE(ksz.empty());
    const std::string usdz = dir + "/quad.usdz";
    korvel_cli_test::writeFile(usdz, texturedQuadPackage(greenPngBytes(dir)));
    const std::string other = dir + "/other.usdz";
    korvel_cli_test::writeFile(other, texturedQuadPackage(greenPngBytes(dir)));
    // A ksz with nothing beside it expands there, in no folder of the temporary folder.
    fs::create_directories(dir + "/plain");
    const std::string plain = dir + "/plain/plain.ksz";
    fs::copy_file(ksz, plain);

    struct Case {
        std::string killed;
        std::vector<std::string> next;
    } const cases[] = {
        {usdz, {"-i:" + other, "-o:" + dir + "/out.png", "-res:32x32", kQuickRender}},
        {ksz, {"-i:" + other, "-o:" + dir + "/out.png", "-res:32x32", kQuickRender}},
        {usdz, {"-i:" + plain, "-ln:material"}},
    };
    for (const Case& c : cases) {
        const std::string what = c.killed + " then " + c.next[0];
        const pid_t killed = longRender(c.killed, tmp, dir + "/killed.txt");
        ASSERT_GT(killed, 0) << slurp(dir + "/killed.txt");
        ASSERT_TRUE(endWith(killed, SIGKILL));
        ASSERT_EQ(entriesOf(tmp).size(), 1u) << what;
        const pid_t pid = startCli(c.next, dir + "/next.txt", tmp);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string log = slurp(dir + "/next.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << "\n" << log;
        EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{}) << what << "\n" << log;
    }
}

// Textures packed inside a model file go to a folder of the run's own, as a package's do: two
// runs of one FBX at once each write and read their own, and the second's end takes nothing from
// the first. Before, both used "<file name>_<key>", and the first run ending removed it.
TEST(CliModelTextures, TwoRunsOfOneModelAtOnceBothRenderItsPackedTexture) {
    const std::string model =
        "/usr/share/assimp/models/FBX/embedded_ascii/box_embedded_texture_fragmented.fbx";
    if (!fs::exists(model)) GTEST_SKIP() << "assimp-testmodels absent";
    const std::string dir = freshDir("fbx_parallel");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    FolderWatch watch(tmp);
    ASSERT_GE(watch.fd, 0);
    std::vector<pid_t> pids;
    const Reaper reaper{pids};
    for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k);
        pids.push_back(
            startCli({"-i:" + model, "-o:" + dir + "/out" + n + ".png", "-res:32x32", kQuickRender},
                     dir + "/log" + n + ".txt", tmp));
        ASSERT_GT(pids.back(), 0);
        const std::string folder = watch.next(pids.back());
        kill(pids.back(), SIGSTOP);
        ASSERT_EQ(folder.rfind("korvel-box_embedded_texture_fragmented.fbx.", 0), 0u)
            << folder << slurp(dir + "/log" + n + ".txt");
    }
    // The second ends first, while the first has still to read its texture.
    std::vector<std::vector<unsigned char>> images;
    for (const int k : {1, 0}) {
        const std::string n = std::to_string(k);
        kill(pids[size_t(k)], SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(pids[size_t(k)], &status, 0), pids[size_t(k)]);
        pids[size_t(k)] = -1;
        const std::string log = slurp(dir + "/log" + n + ".txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_NE(log.find("Embedded texture 'paper.png' written to '" + tmp + "/korvel-"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
        const korvel_cli_test::Image8 image =
            korvel_cli_test::readImage(dir + "/out" + n + ".png", log, 3);
        ASSERT_EQ(image.width, 32);
        images.push_back(image.pixels);
        EXPECT_EQ(entriesOf(tmp).size(), size_t(k)) << log;
    }
    // The same scene at the same seeds: one picture, the texture in both.
    ASSERT_EQ(images[0].size(), images[1].size());
    size_t differing = 0;
    for (size_t i = 0; i < images[0].size(); ++i)
        differing += std::abs(int(images[0][i]) - int(images[1][i])) > 8;
    EXPECT_LE(differing, images[0].size() / 100);
}

// A ksz read stopped while it places its 10^4 files beside itself (SIGTERM, or SIGKILL that no
// handler sees, sent among the renames) leaves nothing half-placed there once the next read has
// run: the files are expanded into a marked folder of the run's own beside the archive, which
// the signal's handler removes, or the next read sweeps, and each file reaches its place by one
// rename; the next read completes what the stop left. Before, the files were staged beside
// their places as "<name>.part<hex>", and those stayed for good.
TEST(CliKszExtraction, AReadStoppedWhilePlacingLeavesNoPartialFileBesideTheArchive) {
    const std::string dir = freshDir("ksz_stopped_placing");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    std::string scene;
    {
        hl::korvel_sdk::Scene empty;
        ASSERT_TRUE(empty.loadDefs("load-core-nodes-only"));
        ASSERT_TRUE(empty.write((dir + "/empty.ksa").c_str()));
        scene = slurp(dir + "/empty.ksa");
    }
    std::vector<std::pair<std::string, std::string>> entries = {{"big.ksx", scene}};
    const int count = 10000;
    for (int k = 0; k < count; ++k)
        entries.push_back(
            {"res/f" + std::to_string(k) + ".txt", std::string(64, char('a' + k % 26))});
    const std::string archive = dir + "/big/big.ksz";
    fs::create_directories(dir + "/big");
    korvel_cli_test::writeFile(archive, korvel_test::storedZip(entries));
    auto read = [&](const std::string& log) {
        return startCli({"-i:" + archive, "-ln:camera"}, log, tmp);
    };
    // What is beside the archive: every file whole (as the archive holds it), no other; the
    // marked folder of a killed run only when `ownFolder` (the next read sweeps it).
    auto expectWholeOrNothing = [&](const std::string& what, bool ownFolder) {
        size_t files = 0;
        for (auto e = fs::recursive_directory_iterator(dir + "/big");
             e != fs::recursive_directory_iterator(); ++e) {
            const std::string name = e->path().filename();
            if (e->is_directory()) {
                if (ownFolder && name.rfind("korvel-big.ksz.", 0) == 0 &&
                    fs::exists(e->path() / ".korvel-owner")) {
                    e.disable_recursion_pending();
                    continue;
                }
                EXPECT_EQ(name, "res") << what << ": " << e->path();
                continue;
            }
            ++files;
            if (name == "big.ksz" || name == "big.ksx") continue;
            const bool listed =
                name.size() > 5 && name[0] == 'f' && name.substr(name.size() - 4) == ".txt";
            EXPECT_TRUE(listed) << what << ": " << e->path();
            if (!listed) continue;
            const int k = std::stoi(name.substr(1));
            EXPECT_EQ(slurp(e->path()), std::string(64, char('a' + k % 26))) << what;
        }
        return files;
    };
    // Starts a read and stops it (SIGSTOP) once its first file has reached its place; the files
    // then in place, or -1 when the read ended first (or never placed one).
    auto stopWhilePlacing = [&](pid_t& pid) {
        fs::remove_all(dir + "/big/res");
        fs::remove(dir + "/big/big.ksx");
        pid = read(dir + "/stopped.txt");
        if (pid <= 0) return -1;
        const std::string res = dir + "/big/res";
        for (int i = 0; i < 300000 * korvel_test::kSlowdown; ++i) {
            std::error_code error;
            if (fs::directory_iterator(res, error) != fs::directory_iterator()) {
                kill(pid, SIGSTOP);
                int status = 0;
                if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
                int placed = 0;
                for (auto e = fs::directory_iterator(res); e != fs::directory_iterator(); ++e)
                    ++placed;
                return placed;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return -1;
    };
    for (const int signal : {SIGTERM, SIGKILL}) {
        const std::string what = signal == SIGTERM ? "SIGTERM" : "SIGKILL";
        // Stopped among the renames: some files in place, not all (a read that placed them all
        // before it stopped is tried again, twice at most).
        pid_t pid = -1;
        int placed = -1;
        for (int attempt = 0; attempt < 3 && (placed < 0 || placed == count); ++attempt) {
            if (placed == count) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            placed = stopWhilePlacing(pid);
        }
        std::printf("%s: stopped with %d of the %d files in place\n", what.c_str(), placed, count);
        std::fflush(stdout);  // not again by the next read's child
        if (placed <= 0 || placed == count) {
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
            FAIL() << what << ": the read was not stopped among its renames in three tries ("
                   << placed << " files in place)\n"
                   << slurp(dir + "/stopped.txt");
        }
        kill(pid, signal);
        kill(pid, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << what << ": the read was not ended by the signal\n"
            << slurp(dir + "/stopped.txt");
        // The handler removes the run's own folder; only SIGKILL leaves it.
        const size_t stopped = expectWholeOrNothing(what + ", stopped", signal == SIGKILL);
        EXPECT_GE(stopped, size_t(placed) + 1) << what;

        const pid_t next = read(dir + "/next.txt");
        ASSERT_GT(next, 0);
        ASSERT_EQ(waitpid(next, &status, 0), next);
        const std::string log = slurp(dir + "/next.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << "\n" << log;
        // The next read finds the stop's part of the set beside the archive, places the rest
        // and sweeps a killed run's folder: the whole set, each file whole, nothing else.
        EXPECT_EQ(expectWholeOrNothing(what + ", then read", false), size_t(count) + 2) << log;
        EXPECT_EQ(log.find("Keeping "), std::string::npos) << log;
        EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{}) << what;
    }
}

}  // namespace
