/*
 * Runs the command-line program in one of two ways, and supplies the scenes, images and odd files
 * its tests feed it. runCli goes through the shell and blocks until the program ends or is timed
 * out, then reads exit code and captured text back. startCli forks and returns at once;
 * awaitOutput then polls the file that the child's output goes to. Both give the child a default
 * seed and no Vulkan loader unless the caller's settings say otherwise.
 */
#include "tests/korvel_cli/cli_process.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "hl/fs.h"
#include "tests/support/slowdown.h"

namespace korvel_cli_test {

namespace {

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

const int kCliTimeoutSeconds = int(300 * korvel_test::kSlowdown);


}  // namespace

// With no offset, k = 0 gives KORVEL_TEST_SEED=1; with an offset of 10, k = 2 gives 13. An offset
// that is not a number counts as 0.
std::string seedSetting(uint64_t k) {
    const char* offset = std::getenv("KORVEL_TEST_SEED_OFFSET");
    return "KORVEL_TEST_SEED=" +
           std::to_string(1 + k + (offset ? std::strtoull(offset, nullptr, 10) : 0ull));
}

// A missing file reads as empty text, which lets awaitOutput poll before the child has created its
// output.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t startCli(const std::vector<std::string>& args, const std::string& out,
               const std::string& tmp, const std::vector<std::string>& env) {
    const std::string seedSet = seedSetting(0);
    // setenv wants the bare value, so the name and '=' are cut off.
    const std::string seed = seedSet.substr(seedSet.find('=') + 1);
    const pid_t pid = fork();
    // The parent leaves here, with -1 if the fork failed; everything below runs in the child
    // alone.
    if (pid != 0) return pid;
    setenv("KORVEL_VULKAN_LOADER", kNoVulkanLoader, 1);
    // The final 0 keeps a seed that is already in the environment, while the loader above is
    // replaced regardless.
    setenv("KORVEL_TEST_SEED", seed.c_str(), 0);
    if (!tmp.empty()) setenv("TMPDIR", tmp.c_str(), 1);
    // Comes last so that the caller's settings win over the defaults. putenv keeps the pointer
    // itself, so the strings must live until execv.
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
    if (!freopen(out.c_str(), "w", stdout) || !freopen((out + ".err").c_str(), "w", stderr))
        _exit(126);
    std::vector<char*> argv{const_cast<char*>(KORVEL_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KORVEL_CLI, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test program, which would otherwise run or be flushed twice.
    _exit(127);
}

bool awaitOutput(pid_t pid, const std::string& out, const std::string& text) {
    int status = 0;
    for (int i = 0; i < 600 * korvel_test::kSlowdown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // On success the child has not been reaped; that stays with the caller.
        if (slurp(out).find(text) != std::string::npos) return true;
        // A child that has ended is reaped by this call, so it must not be killed or waited for
        // again below.
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

std::string freshDir(const std::string& name) {
    const std::string dir = std::string(hl::fs::tempDir().buf()) + "/" + name;
    // Asking for the same name again wipes what the earlier call's folder held.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string writeRoom(const std::string& dir, int size, int samples) {
    const std::string command = quote(KORVEL_ROOM) + " " + quote(dir) + " " +
                                std::to_string(size) + " " + std::to_string(samples) +
                                " > /dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    return dir + "/room.ksx";
}

bool rewriteScene(const std::string& from, const std::string& to,
                  const std::function<bool(hl::korvel_sdk::Scene&)>& change) {
    // The chain stops at the first failure, so when `change` returns false `to` is left untouched.
    hl::korvel_sdk::Scene scene;
    return scene.loadDefs("load-core-nodes-only") && scene.read(from.c_str()) &&
           change(scene) && scene.write(to.c_str());
}

std::string usdTexturedMaterial(const std::string& material, const std::string& file,
                                const std::string& surfaceInputs) {
    // Holds the opening '<' only; each use adds the rest of the path and the '>'. `surfaceInputs`
    // goes in verbatim, so its lines bring their own newlines.
    const std::string at = "</World/Looks/" + material;
    return "        def Material \"" + material +
           "\" {\n"
           "            token outputs:surface.connect = " +
           at +
           "/Surface.outputs:surface>\n"
           "            def Shader \"Surface\" {\n"
           "                uniform token info:id = \"UsdPreviewSurface\"\n"
           "                color3f inputs:diffuseColor.connect = " +
           at + "/Tex.outputs:rgb>\n" + surfaceInputs +
           "                token outputs:surface\n"
           "            }\n"
           "            def Shader \"Tex\" {\n"
           "                uniform token info:id = \"UsdUVTexture\"\n"
           "                asset inputs:file = @" +
           file +
           "@\n"
           "                float2 inputs:st.connect = " +
           at +
           "/St.outputs:result>\n"
           "                float3 outputs:rgb\n"
           "            }\n"
           "            def Shader \"St\" {\n"
           "                uniform token info:id = \"UsdPrimvarReader_float2\"\n"
           "                string inputs:varname = \"st\"\n"
           "                float2 outputs:result\n"
           "            }\n"
           "        }\n";
}

FifoWatchdog::FifoWatchdog(const std::string& path, double seconds) : m_path(path) {
    m_made = ::mkfifo(path.c_str(), 0600) == 0;
    // mkfifo also fails when the path exists; then no thread starts, and the destructor leaves
    // that file alone.
    if (!m_made) return;
    m_thread = std::thread([this, seconds] {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(int64_t(seconds * 1000));
        // Sleeps in short slices so that the destructor's join need not wait out `seconds`.
        while (!m_done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!m_done) {
            // Opens only while a reader has it open; closing gives that reader an end of file.
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_readerSeen = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

FifoWatchdog::~FifoWatchdog() {
    // The flag must be set before the join, or the thread would never leave its loop; the FIFO
    // goes once nobody opens it any more.
    m_done = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_made) ::unlink(m_path.c_str());
}

UndecodableFiles undecodableFiles(const std::string& png) {
    UndecodableFiles files;
    uint32_t state = 12345;
    // Unsigned arithmetic wraps at 32 bits, and the top byte is used because the low bits of such
    // a generator repeat quickly. The fixed start gives the same bytes on every run.
    auto next = [&state] { return char((state = state * 1664525u + 1013904223u) >> 24); };
    // Noise, so that the file is long enough to end inside its pixel data.
    const int side = 64;
    std::vector<unsigned char> pixels(size_t(side) * side * 3);
    for (unsigned char& p : pixels) p = static_cast<unsigned char>(next());
    auto out = OIIO::ImageOutput::create(png);
    if (!out || !out->open(png, OIIO::ImageSpec(side, side, 3, OIIO::TypeDesc::UINT8)) ||
        !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) || !out->close())
        return files;
    const std::string whole = slurp(png);
    // 64 x 64 x 3 is 12288 bytes of noise, which barely compresses. A shorter file returns with
    // both members empty.
    if (whole.size() < 4000) return files;
    files.random.resize(2000);
    for (char& c : files.random) c = next();
    files.cut = whole.substr(0, whole.size() / 2);
    return files;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const std::string dir = std::string(hl::fs::tempDir().buf());
    const std::string out = dir + "/cli_stdout.txt";
    const std::string err = dir + "/cli_stderr.txt";
    // A run that never ends fails its test instead of holding up the suite.
    std::string command =
        "cd " + quote(dir) + " && timeout -k 10 " + std::to_string(kCliTimeoutSeconds) + " env";
    // No Vulkan loader unless the test speaks of Vulkan (see kNoVulkanLoader).
    bool vulkan = false, seeded = false;
    // rfind at position 0 is a prefix test.
    for (const std::string& e : env) {
        vulkan = vulkan || e.rfind("KORVEL_VULKAN_", 0) == 0;
        seeded = seeded || e.rfind("KORVEL_TEST_SEED=", 0) == 0;
    }
    if (!vulkan) command += std::string(" KORVEL_VULKAN_LOADER=") + kNoVulkanLoader;
    if (!seeded && !std::getenv("KORVEL_TEST_SEED")) command += " " + seedSetting(0);
    // Follows the defaults because env lets the later of two equal names win.
    for (const std::string& e : env) command += " " + quote(e);
    command += " " + quote(KORVEL_CLI);
    for (const std::string& a : args) command += " " + quote(a);
    command += " > " + quote(out) + " 2> " + quote(err) + " < /dev/null";
    CliRun run;
    const int status = std::system(command.c_str());
    // -1 stands for a shell that did not exit normally.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    // timeout reports 124 when the limit passes, and 137 (128 + 9) when the kill 10 s later was
    // needed.
    if (run.code == 124 || run.code == 137)
        run.err += "korvel_cli was stopped after " + std::to_string(kCliTimeoutSeconds) + " s\n";
    return run;
}

Image8 readImage(const std::string& path, const std::string& context, int channels) {
    Image8 image;
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << "no image " << path << "\n" << context;
        return image;
    }
    const OIIO::ImageSpec& spec = in->spec();
    const int kept = channels > 0 ? channels : spec.nchannels;
    std::vector<unsigned char> pixels(size_t(spec.width) * spec.height * kept);
    if (!in->read_image(0, 0, 0, kept, OIIO::TypeDesc::UINT8, pixels.data())) {
        ADD_FAILURE() << "cannot read " << path << ": " << in->geterror() << "\n" << context;
        return image;
    }
    // Filled in only after a successful read, so a failure leaves the width at 0.
    image.width = spec.width;
    image.height = spec.height;
    image.channels = kept;
    image.pixels = std::move(pixels);
    return image;
}

void expectAlternatingCells(const Image8& image, double left, int y, double cell, int channel) {
    std::vector<int> levels;
    for (int k = 0; k < 8; ++k)
        levels.push_back(image.at(int(left + (k + 0.5) * cell), y, channel));
    for (int k = 0; k < 8; ++k) {
        const int other = levels[k % 2 ? 0 : 1];
        // Cells 0 and 1 are the references: k = 3 must be near levels[1] and far from levels[0].
        const int same = levels[k % 2];
        EXPECT_GT(std::abs(levels[k] - other), 40) << k;
        EXPECT_LT(std::abs(levels[k] - same), 20) << k;
    }
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace korvel_cli_test
