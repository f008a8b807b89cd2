/*
 * Answers developer switches from environment variables held in function-local statics, which the
 * language initialises once and thread-safely, so later changes to the environment have no effect.
 * Developer mode gates two of the other switches and the render counter, the one part here that
 * touches files.
 */
#include "korvel/core/runtime/dev_switches.h"

#include "hl/file.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"

namespace hl::korvel {

namespace {

bool isOne(const char* variable) { return os::getEnv(variable) == "1"; }

bool drawNormalsVariable() {
    static const bool on = isOne("KORVEL_DRAW_NORMALS");
    return on;
}

}  // namespace

bool isDevMode() {
    static const bool on = isOne("KORVEL_DEV");
    return on;
}

bool isDevA() {
    // Tested before the static below, so outside developer mode KORVEL_A is not even read.
    if (!isDevMode()) return false;
    static const bool on = isOne("KORVEL_A");
    return on;
}

bool isDevO() {
    if (!isDevMode()) return false;
    static const bool on = isOne("KORVEL_O");
    return on;
}

bool testSeed(uint64_t& seed) {
    // Read once: the render threads ask at every hand-off of work.
    static const struct Fixed {
        bool on = false;
        uint64_t value = 0;
    } fixed = [] {
        Fixed f;
        const String text = os::getEnv("KORVEL_TEST_SEED");
        f.on = !text.isEmpty();
        // "42" gives 4, then 42. In "4x" the x clears `on` and ends the loop; the value is then
        // ignored and the caller's seed stays untouched.
        for (const char* c = text.buf(); f.on && *c; ++c) {
            f.on = *c >= '0' && *c <= '9';
            f.value = f.value * 10 + uint64_t(*c - '0');
        }
        return f;
    }();
    if (fixed.on) seed = fixed.value;
    return fixed.on;
}

bool isDrawNormalsEnabled() { return drawNormalsVariable(); }

bool isDebugDrawEnabled() {
    static const bool tangentFrames = isOne("KORVEL_DRAW_TANGENT_FRAMES");
    return drawNormalsVariable() || tangentFrames;
}

int32_t writeDevRenderId() {
    if (!isDevMode()) return 0;
    String dir = "output";
    fs::getKorvelOutputDir(dir, true);
    const String path = dir + "/idRender.txt";

    File in;
    if (!in.openReadText(path)) return 0;
    uint32_t id = 0;
    if (String::parse(in.read().trim(), id)) {
        // A file holding 7 yields 8; at 1000000 the number stays put.
        if (id < 1000000) ++id;
    } else {
        id = 0;
    }
    in.close();

    // Written beside the old file and renamed over it, so a failed write keeps the old count.
    fs::ReplacingWrite save(path);
    File out;
    // Closing counts as part of the write, since buffered data may fail only then. A failed save
    // is just a warning: the new number is still returned.
    const bool written =
        !save.failed() && out.openWriteText(save.tempPath()) && out.print("%u", id) && out.close();
    if (!written) save.fail(out.error());
    if (!save.commit()) logWarning("Cannot write the render counter file %s.", path.buf());
    return static_cast<int32_t>(id);
}

}  // namespace hl::korvel
