#pragma once

#include <memory>

#include "hl/string.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/runtime/thread.h"
#include "korvel_sdk/node.h"

namespace hl::korvel::ksi {
class Ksi;
}

namespace hl::korvel::vantor::cpu {

class Solver;

/// The solver of one pass rendered by the CPU core: it owns the CPU solver, which points back
/// to it for the render's scene, settings and stop flags, and posts the CPU solver's images to
/// the observers. It keeps no ksi file and takes no settings of its own.
class VantorCpuDummy : public SolverOld {
public:
    /// `settings` is the scene's settings node, `pass` the beauty pass the CPU solver renders.
    VantorCpuDummy(bool interactive, korvel_sdk::Node settings, korvel_sdk::Node pass);
    /// Aborts a render still running and joins the solver's thread, then deletes the CPU
    /// solver.
    ~VantorCpuDummy() override;

    bool canSaveKsi() const override { return false; }
    bool readSetting(const SolverSetting&) override { return false; }
    void prepareSampling() override {}
    void createThreads(uint32_t) override {}
    /// Tells the observers that the pass started and runs the CPU solver on the adapter's own
    /// thread (after joining the previous run's). A failure to start it, or an exception on it,
    /// marks the pass failed with an error and ends it.
    void start() override;
    /// The CPU solver's current image, posted to the observers.
    void updateImage(bool final, bool denoise) override;
    /// Writes the image of a beauty pass, or of one of the solver's auxiliary passes (posted
    /// first); false for any other pass or a failed write.
    bool writeImage(korvel_sdk::Node pass, const String& path, uint64_t bitDepth,
                    const String& colourSpace, const ImageMetadata* metadata) override;
    void renderThread(ThreadImageOld&) override {}
    String nameSuffix(int) const override { return String(); }

    using ObserverSystem::notify;
    /// Posts the sample buffer's output image (8-bit RGBA and float RGB) to the observers as
    /// `passName`, or as this pass's name when it is empty; the region is the camera's crop
    /// region when the camera crops, else the whole image. Nothing is posted without pixels.
    void notify(ksi::Ksi& buffer, const String& passName);

    struct AlignedDelete {
        void operator()(Solver* solver) const;
    };
    /// The CPU core's solver of this pass, 32-byte aligned.
    std::unique_ptr<Solver, AlignedDelete> cpuSolver;

private:
    /// The body of the adapter's thread.
    void runSolver();
    /// Marks the pass failed with `message` and ends it.
    void fail(const String& message);
};

}  // namespace hl::korvel::vantor::cpu
