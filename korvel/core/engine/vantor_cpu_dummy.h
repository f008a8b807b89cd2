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
    /// Joins the solver's thread, then deletes the CPU solver.
    ~VantorCpuDummy() override;

    bool canSaveKsi() const override { return false; }
    bool readSetting(const SolverSetting&) override { return false; }
    void prepareSampling() override {}
    void createThreads(uint32_t) override {}
    /// Tells the observers that the pass started; the CPU solver's render driver is not part of
    /// this build, so the pass then ends at once as failed, with an error.
    void start() override;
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
};

}  // namespace hl::korvel::vantor::cpu
