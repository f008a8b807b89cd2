#include "korvel_cli/render_command.h"

#include <chrono>
#include <iostream>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/path.h"
#include "korvel_cli/console_observer.h"
#include "korvel_cli/ksi_names.h"
#include "korvel_cli/options.h"
#include "korvel_cli/output_folders.h"
#include "korvel_cli/overrides.h"
#include "korvel_cli/turntable.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/matrix.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/preview.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_cli {

using korvel_sdk::Engine;
using korvel_sdk::Node;
using korvel_sdk::Scene;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{500};
/// How long a stop asked for by CTRL+C may take before the console says that it does not end.
constexpr int kStopPolls = 20;

const char kRule[] =
    "===============================================================================";

bool supported(Scene& scene, const hl::String& ext) {
    for (const hl::String& type : scene.supportedFileTypes()) {
        if (type.compareNoCase(ext) == 0) return true;
    }
    return false;
}

// The first transform step of a node; a node without one gets an identity step.
korvel_sdk::Input firstStep(const Node& node) {
    korvel_sdk::Input steps = node.input("steps");
    return steps.inputCount() > 0 ? steps.input(uint64_t(0)) : steps.appendElement();
}

// The world's placement; identity when it has no transform step.
korvel_sdk::Mat4 worldXform(const Node& world) {
    korvel_sdk::Input steps = world.input("steps");
    if (steps.inputCount() == 0) return korvel_sdk::Mat4::identity();
    return steps.input(uint64_t(0)).input("xform").asMat4(false);
}

// Imports every "import" file under the world, keeping each root where the import placed it.
// 1 when a file is missing (nothing is rendered then).
int importFiles(const hl::Args& args, Scene& scene) {
    Node world = scene.world(true);
    for (const hl::String& value : args.values("import")) {
        if (!hl::Path::isFile(value, true)) {
            printErrorBanner("--import not found: " + value);
            return 1;
        }
        const hl::String path = hl::Path::canonical(value);
        hl::logInfo("Importing %s", path.buf());
        Node root = scene.import(path, nullptr, true);
        if (!root) {
            hl::logWarning("--import produced no node.");
            continue;
        }
        root.parentTo(world);
        // Parenting under the world would move the root by the world's transform; undo it.
        korvel_sdk::Input xform = firstStep(root).input("xform");
        xform = xform.asMat4(false) * hl::math::inverse(worldXform(world));
        hl::logInfo("Imported root node '%s'", root.name().buf());
    }
    return 0;
}

// The exit code of a render whose imported model brings nothing the render scene can show.
constexpr int kNothingToRender = 3;

bool isNativeScene(const hl::String& ext) {
    for (const char* native : {".ksa", ".ksx", ".ksz"})
        if (ext.compareNoCase(hl::String(native)) == 0) return true;
    return false;
}

// A node that the render scene builds geometry from: a mesh, an analytic shape or an instancer.
bool isRenderableGeometry(const Node& node) {
    if (node.isTypeOf("mesh") || node.isTypeOf("instancer")) return true;
    return node.isTypeOf("procedural") && !node.isTypeOf("light") && !node.isTypeOf("clipPlane");
}

// Geometry, or a light or environment of the file's own (the importers' default sky is not):
// a stage of a dome light alone is a picture of that dome.
bool hasSomethingToRender(Scene& scene) {
    const korvel_sdk::PathVector paths = scene.world(true).paths(hl::String(), false);
    for (uint64_t k = 0; k < paths.size(); ++k)
        if (isRenderableGeometry(paths[k].leaf())) return true;
    if (!scene.nodes("light").empty()) return true;
    const Node environment = scene.environment();
    return environment && !environment.isTypeOf("skyDome");
}

// What an import without geometry holds, as its importer recorded it on the import's root.
hl::String importedContents(Scene& scene) {
    for (Node node : scene.nodes("xform")) {
        const korvel_sdk::Input meta = node.meta();
        if (meta.hasInput("importContents", korvel_sdk::AttrType::String))
            return meta.input("importContents").asString(false);
    }
    return hl::String("no mesh, shape or instancer");
}

// Copies each beauty pass's ksi file into `folder`, never over an existing file.
void collectKsiFiles(Scene& scene, const hl::String& folder, const hl::String& name) {
    printNoticeBanner("Copy KSI file(s) to final dir.");
    for (const Node& pass : scene.beautyPasses()) {
        const hl::String source = scene.ksiPath(pass);
        const hl::String file = name.isEmpty() ? hl::Path::file(source, true, true) : name;
        // A folder left empty without a word reads as a copy that went wrong.
        if (!hl::Path::isFile(source, true)) {
            hl::logWarning("No KSI file to copy: pass '%s' wrote none (%s).", pass.name().buf(),
                           source.buf());
            continue;
        }
        const hl::String target = freeKsiName(hl::Path::join(folder, file));
        if (hl::fs::copyFile(source, target)) {
            hl::logInfo("Copied KSI to: %s", target.buf());
        } else {
            hl::logError("Failed to copy KSI to: %s", target.buf());
        }
    }
}

// One poll interval, cut short once every started pass has posted its end and the engine has
// stopped, so that a finished render does not idle out the rest of the interval.
void awaitPoll(Engine& engine, Observer& observer) {
    const Clock::time_point deadline = Clock::now() + kPollInterval;
    if (!observer.waitForPassesStopped(deadline)) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() > 0) engine.waitStopped(uint32_t(left.count()));
}

// The stop asked for by the first CTRL+C: render threads that do not finish are waited for
// (the second CTRL+C still ends the process), and the console says so once.
void awaitInterruptedStop(Engine& engine, Observer& observer) {
    engine.stop(false, false);
    for (int polls = 0; !engine.waitStopped(uint32_t(kPollInterval.count()));) {
        observer.flush();
        if (++polls == kStopPolls)
            hl::logWarning("The render does not stop. Press CTRL+C again to abort immediately.");
    }
}

}  // namespace

int render(const hl::Args& args) {
    hl::os::enableHighPriority();

    hl::Path input = args.iPath();
    if (args.have("benchmark")) input = hl::Path(korvel_sdk::previewPath(), true);
    if (!input.isFile()) {
        printErrorBanner("Input file not found: " + input.input());
        return 1;
    }

    Engine engine;
    Scene scene = engine.scene();
    if (!scene.loadDefs("")) {
        printErrorBanner("Failed to load the node definitions.");
        return 1;
    }
    if (!supported(scene, input.ext(true))) {
        printErrorBanner("Cannot render input file: " + input.input());
        return 2;
    }

    Observer observer;
    engine.subscribe(&observer);
    // `observer` dies before the engine; the unsubscribe returns once no engine thread calls it.
    struct Unsubscribe {
        Engine& engine;
        Observer& observer;
        ~Unsubscribe() { engine.unsubscribe(&observer); }
    } unsubscribe{engine, observer};

    printNoticeBanner("Korvel " + Engine::version().toString(true));
    std::cout << kRule << "\n Rendering " << input.canonical() << '\n'
              << kRule << "\n\n"
              << std::flush;

    // Tells the scene reader that this is a one-off render of a shared archive.
    scene.defineNode("__cli__shared__scene__");
    if (args.have("usdzTempDir")) {
        scene.global(true).input("usdzTempDir") = args.value("usdzTempDir");
    }

    if (!engine.loadScene(input.canonical(), nullptr)) {
        printErrorBanner("Failed to load input file.");
        return 1;
    }
    scene = engine.scene();

    if (importFiles(args, scene) != 0) return 1;

    // A model that brought nothing to render would give a picture of the sky alone.
    if (!isNativeScene(input.ext(true)) && !hasSomethingToRender(scene)) {
        printErrorBanner("Nothing to render: '" + input.file(true) +
                         "' holds no geometry that Korvel reads (" + importedContents(scene) +
                         ").");
        return kNothingToRender;
    }

    const hl::String ocio = scene.applyOcioConfig();
    if (!ocio.contains("no ocio config found", true)) hl::logInfo("OCIO: %s", ocio.buf());

    const int overrides = applyOverrides(args, scene);
    if (overrides == kOutputFolderFailed || overrides == kFragmentRefused) {
        printErrorBanner("Failed.");
        return 1;
    }
    if (overrides != 0) hl::logWarning("Failures occurred while overriding ksx values.");

    hl::String outputDir = scene.outputDir(false);
    if (outputDir.isEmpty()) outputDir = scene.outputDir(true);
    if (!hl::Path::isDir(outputDir, true)) {
        printErrorBanner("Output directory does not exist: " + outputDir);
        return 1;
    }
    if (!outputFormatsKnown(scene) || !outputFoldersWritable(scene)) return 1;

    if (args.have("renderTurnTable")) {
        return isDevMode() ? renderTurntableDev(args, engine, observer)
                           : renderTurntable(args, engine, observer);
    }

    hl::String ksiDir;
    if (args.have("finalKsiDir")) {
        ksiDir = hl::Path::normalize(args.value("finalKsiDir"));
        if (!hl::fs::mkDir(ksiDir)) {
            printErrorBanner("Failed to create KSI output dir: " + ksiDir);
            return 1;
        }
    }
    hl::String ksiName = args.value("finalKsiName");
    if (!ksiName.isEmpty()) ksiName = hl::Path::changeExt(ksiName, ".ksi");

    bool started = false;
    {
        // The engine's own lines (the image saved) take their turn among the observer's.
        const LogThroughObserver ordered(observer);
        started = engine.start();
        if (started && !engine.stopped()) {
            do {
                observer.flush();
                awaitPoll(engine, observer);
                if (stopRequested()) {
                    observer.flush();
                    printNoticeBanner(
                        "CTRL-C received, stopping render. Press CTRL+C again to abort "
                        "immediately.");
                    awaitInterruptedStop(engine, observer);
                    break;
                }
            } while (!engine.stopped());
        }
        if (started) {
            engine.stop(true, false);
            observer.flush();
            // Late messages: a pass posts its end just after the engine saw it end. Once every
            // started pass has, nothing more is on its way.
            observer.waitForPassesStopped(Clock::now() + kPollInterval);
        }
        observer.flush();
    }
    // A start that failed for want of memory (or of the process's limits) is a failed render:
    // its line said why.
    if (!started && engine.failed()) {
        printErrorBanner("Failed.");
        return 1;
    }
    if (!started) {
        printErrorBanner("Failed to start rendering input file.");
        return 2;
    }

    if (engine.failed()) {
        printErrorBanner("Failed.");
        return 1;
    }

    if (!ksiDir.isEmpty() && hl::Path::isDir(ksiDir, true)) collectKsiFiles(scene, ksiDir, ksiName);

    printNoticeBanner("Done.");
    return 0;
}

}  // namespace hl::korvel_cli
