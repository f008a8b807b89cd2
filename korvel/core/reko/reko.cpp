#include "korvel/core/reko/reko.h"

#include <cstdint>

#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/solver_levels.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// A setting's integer, saturated to 32 bits.
int32_t leadingInt32(const String& text) {
    const int64_t v = leadingInteger(text);
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

const char* modeSuffix(uint32_t mode) {
    switch (mode) {
        case Reko::kModePpt:
            return "_ppt";
        case Reko::kModePtdl:
            return "_ptdl";
        case Reko::kModePtmis:
            return "_ptmis";
        case Reko::kModeLt:
            return "_lt";
        default:
            return "_bpt";
    }
}

}  // namespace

Reko::Reko(korvel_sdk::Node pass) : SolverOld(std::move(pass)) {}

// A render still running is aborted and its driver joined before the workers end; the
// driver reads every part of the solver.
Reko::~Reko() {
    if (thread.joinable()) abortRequested = true;
    joinThread(thread);
    pool.stopAndJoin();
}

void Reko::prepareSampling() {
    if (camera) {
        imageWidth = camera->sensor.resolution.x;
        imageHeight = camera->sensor.resolution.y;
    }
    String why;
    if (!fillEmitterGuidingFlags()) {
        failed = true;
        error("Insufficient memory: could not allocate the emitter guiding flags.");
        return;
    }
    const uint32_t emitters = static_cast<uint32_t>(emitterGuidingFlags.size);
    if (!samplerTable.buildTable(imageWidth, imageHeight, hostId, why) ||
        !guiding.createGuiding({imageWidth, imageHeight}, emitterGuidingFlags.data, emitters,
                               settings.directionalGuiding, settings.dlGuiding, settings.daGuiding,
                               settings.rrGuiding, why)) {
        failed = true;
        error(why);
    }
}

bool Reko::fillEmitterGuidingFlags() {
    const uint64_t n = coreScene ? coreScene->lighting.lights.size : 0;
    if (!emitterGuidingFlags.create(n)) return false;
    for (uint64_t e = 0; e < n; ++e) {
        // The maps cover the disk through which light paths enter the scene's bounding sphere,
        // which is where a directional light's paths start; the other emitters draw their
        // directions otherwise, and a map of theirs would not match its own density.
        const LightRecord& light = coreScene->lighting.lights[e];
        const bool mapped = settings.directionalGuiding && e < reko::BlockRecord::kMaxEmitters &&
                            light.isDirectional;
        emitterGuidingFlags[e] = mapped ? kHasStartMap : 0u;
    }
    return true;
}

void Reko::createThreads(uint32_t count) {
    String why;
    if (!pool.createWorkers(count, imageWidth, imageHeight)) {
        failed = true;
        error(String::format("Insufficient memory: could not allocate %u render threads.", count));
        return;
    }
    if (!guiding.createThreadTable(count, why)) {
        pool.stopAndJoin();
        failed = true;
        error(why);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        RekoThread& w = pool.worker(i);
        // Extension and hit resolution of a ptmis render keep the diffuseness of each hit.
        w.cameraPath.modeTwo = mode == kModePtmis ? 1 : 0;
        w.sampler.initStream(samplerTable, i);
        if (!guiding.createThreadMaps(i, why)) {
            pool.stopAndJoin();
            failed = true;
            error(why);
            return;
        }
        w.startMaps = guiding.threadMaps(i);
    }
}

bool Reko::readSetting(const SolverSetting& setting) {
    const String& name = setting.name;
    const String& value = setting.value;
    if (name == "rekoMode") {
        if (value == "ppt") {
            mode = kModePpt;
        } else if (value == "ptdl") {
            mode = kModePtdl;
        } else if (value == "pt" || value == "ptmis") {
            mode = kModePtmis;
        } else if (value == "lt") {
            mode = kModeLt;
        } else if (value == "bpt") {
            mode = kModeBpt;
        } else {
            return false;
        }
    } else if (name == "maxPathDepth") {
        const int32_t depth = leadingInt32(value);
        // A negative depth is kept as a huge unsigned one: no limit.
        maxPathDepth = depth >= 0 && depth < 4 ? 3u : static_cast<uint32_t>(depth);
    } else if (name == "useImportonsBSDF") {
        useImportonsBSDF = value == "true";
    } else if (name == "useImportonsDL") {
        useImportonsDL = value == "true";
    } else if (name == "disableMis") {
        disableMis = value == "true";
    } else if (name == "usePureRandoms") {
        usePureRandoms = value == "true";
    } else if (name == "uniqueUnion") {
        uniqueUnion = value == "true";
    } else if (name == "depthImportanceContribution") {
        depthImportanceContribution = static_cast<uint32_t>(leadingInt32(value));
    } else if (name == "depthRadianceContribution") {
        depthRadianceContribution = static_cast<uint32_t>(leadingInt32(value));
    } else {
        return false;
    }
    return true;
}

String Reko::nameSuffix(int denoised) const {
    String s("_KorvelId");
    s += String::format(settings.renderId);
    s += modeSuffix(mode);
    if (maxPathDepth <= 8) {
        s += "_depth";
        s += String::format(maxPathDepth);
    }
    if (uniqueUnion) {
        s += "_IR( ";
        s += String::format(depthImportanceContribution);
        s += "-";
        s += String::format(depthRadianceContribution);
        s += " )";
    }
    if (usePureRandoms) s += "_purernd";
    s += "_Level";
    s += String::format(static_cast<float>(levelFromSamples(samplesPerPixel)), 2);
    s += "_sec";
    const float seconds = elapsedSeconds();
    s += String::format(static_cast<uint64_t>(seconds > 0 ? seconds : 0));
    if (denoised) s += "_Denoised";
    return s;
}

}  // namespace hl::korvel
