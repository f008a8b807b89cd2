/*
 * Runs one CPU solver on a thread of its own and turns its outcome into observer events. start()
 * announces the pass and launches runSolver(), which hands anything thrown to fail(), so that a
 * failed pass is still reported as ended. The image of an auxiliary pass is generated in the
 * solver's own buffer, posted through notify() and then written.
 */
#include "korvel/core/engine/vantor_cpu_dummy.h"

#include <exception>
#include <new>

#include "korvel/core/ksi/ksi.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/vantor/cpu/render_passes.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/image.h"

namespace hl::korvel::vantor::cpu {

void VantorCpuDummy::AlignedDelete::operator()(Solver* solver) const {
    // Undoes the constructor's placement new by hand: the block came from the aligned operator
    // new, so it has to go back through the aligned form with the same 32.
    solver->~Solver();
    ::operator delete(solver, std::align_val_t(32));
}

VantorCpuDummy::VantorCpuDummy(bool isInteractive, korvel_sdk::Node settings,
                               korvel_sdk::Node passNode)
    : SolverOld(passNode) {
    void* block = ::operator new(sizeof(Solver), std::align_val_t(32));
    cpuSolver.reset(new (block) Solver(isInteractive, std::move(settings), std::move(passNode)));
    cpuSolver->owner = this;
    createsKsi = false;
}

VantorCpuDummy::~VantorCpuDummy() {
    // A render still running would never end by itself: it is aborted first.
    if (thread.joinable()) abortRequested = true;
    // The thread's body uses cpuSolver, so the join has to come before the reset.
    joinThread(thread);
    cpuSolver.reset();
}

void VantorCpuDummy::start() {
    notifyStart();
    logDev("VANTOR CPU START (%d threads)", int(threadCount));
    // A second start waits here until the earlier run's thread has returned, before `thread` is
    // used again.
    joinThread(thread);
    // Started as every render thread is, so that its loops keep to the render's arena.
    if (!startThread(thread, [this] { runSolver(); })) {
        fail(String::format("The render could not start: its driver thread: %s", kThreadRefused));
    }
}

void VantorCpuDummy::runSolver() {
    // Nothing thrown on the driver thread may leave it: the pass fails and ends instead.
    try {
        cpuSolver->run();
        return;
    } catch (const std::exception& e) {
        cpuSolver->renderThreadPool.release();
        fail(String::format("The render failed: %s", e.what()));
    } catch (...) {
        cpuSolver->renderThreadPool.release();
        fail("The render failed.");
    }
}

void VantorCpuDummy::fail(const String& message) {
    // Set before the end is announced, so an observer reacting to the end already finds the pass
    // marked failed. The hasEnded() test keeps the end from being announced twice.
    failed = true;
    error(message);
    if (!hasEnded()) notifyEnd();
}

void VantorCpuDummy::updateImage(bool final, bool denoise) { cpuSolver->updateImage(final, denoise); }

bool VantorCpuDummy::writeImage(korvel_sdk::Node writePass, const String& path, uint64_t bitDepth,
                                const String& colourSpace, const ImageMetadata* metadata) {
    Solver& s = *cpuSolver;
    if (writePass.isTypeOf("beautyPass"))
        return s.writePass(writePass, path, bitDepth, colourSpace, metadata);
    for (Passes::Pass* pass : s.passes) {
        if (!(pass->node == writePass)) continue;
        // Fills s.ksi, which notify() posts next, so the order matters. A pass that cannot be
        // generated is skipped, and the search goes on.
        if (!s.generatePassImage(pass->node, colorSpace(), s.ksi)) continue;
        notify(s.ksi, pass->node.name());
        return s.writePass(pass->node, path, bitDepth, colourSpace, nullptr);
    }
    return false;
}

void VantorCpuDummy::notify(ksi::Ksi& buffer, const String& name) {
    const korvel_sdk::Image image(
        buffer.display.width, buffer.display.height, imageRegion(),
        reinterpret_cast<hl::math::RgbaT<unsigned char>*>(buffer.displayRgba8.data),
        reinterpret_cast<hl::math::RgbT<float>*>(buffer.display.data));
    if (!image.isValid()) return;
    // Held while the observers run. std::mutex is not recursive, so an onImage handler must not
    // call this overload again on the same thread.
    std::lock_guard<std::mutex> lock(imageMutex);
    const String shownAs = name.isEmpty() ? passName() : name;
    notify([&](KorvelObserver* o) { o->onImage(shownAs, image); });
}

}  // namespace hl::korvel::vantor::cpu
