// What a user waits for on the README's main command: korvel_cli rendering the bundled room
// (512 x 512, 64 samples per pixel, path length 8) from process start to exit, with the scene's
// render threads set to the benchmark's argument. Seconds of wall time per render. Also the
// program's start alone: "-v" from process start to exit, in milliseconds. And a small render
// of a ball below 1,000 and 3,000 nested xforms, from process start to exit, in milliseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/korvel_cli/deep_scene.h"

extern char** environ;

namespace {

// Runs a program with its output thrown away; its exit code, or -1 when it did not exit.
int runQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The room is written once per bench run, outside the timed part.
const std::string& roomFolder() {
    static const std::string folder = [] {
        const std::string dir = std::filesystem::temp_directory_path() / "korvel_cli_bench_room";
        std::filesystem::create_directories(dir);
        return runQuietly({KORVEL_ROOM, dir}) == 0 ? dir : std::string();
    }();
    return folder;
}

void BM_RoomRender(benchmark::State& state) {
    const std::string& room = roomFolder();
    if (room.empty()) {
        state.SkipWithError("korvel_room could not write the room");
        return;
    }
    const std::string threads =
        "with nnsettings:\n  .threads = " + std::to_string(state.range(0)) + ";\n";
    const std::vector<std::string> args = {KORVEL_CLI, "-i:" + room + "/room.ksx",
                                           "-o:" + room + "/out/room.png", "-pf:" + threads};
    for (auto _ : state) {
        if (runQuietly(args) != 0) {
            state.SkipWithError("korvel_cli failed");
            return;
        }
    }
}
BENCHMARK(BM_RoomRender)->Arg(16)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The test's scene of a ball below `levels` xforms, written to the folder.
std::string deepSceneFile(const std::string& folder, int levels) {
    const std::string text = korvel_cli_test::deepScene(levels);
    const std::string path = folder + "/deep" + std::to_string(levels) + ".ksa";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

void BM_DeepHierarchyRender(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path() / "korvel_cli_bench_deep";
    std::filesystem::create_directories(dir);
    const std::string scene = deepSceneFile(dir, int(state.range(0)));
    const std::vector<std::string> args = {KORVEL_CLI, "-i:" + scene, "-o:" + dir + "/deep.png"};
    for (auto _ : state) {
        if (runQuietly(args) != 0) {
            state.SkipWithError("korvel_cli failed");
            return;
        }
    }
}
BENCHMARK(BM_DeepHierarchyRender)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_VersionStart(benchmark::State& state) {
    for (auto _ : state) {
        if (runQuietly({KORVEL_CLI, "-v"}) != 0) {
            state.SkipWithError("korvel_cli failed");
            return;
        }
    }
}
BENCHMARK(BM_VersionStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
