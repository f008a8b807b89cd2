#include "korvel/core/engine/vantor_cpu_dummy.h"

#include <new>

#include "korvel/core/ksi/ksi.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/image.h"

namespace hl::korvel::vantor::cpu {

void VantorCpuDummy::AlignedDelete::operator()(Solver* solver) const {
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
    joinThread(thread);
    cpuSolver.reset();
}

void VantorCpuDummy::start() {
    notifyStart();
    logDev("VANTOR CPU START (%d threads)", int(threadCount));
    joinThread(thread);
    // The CPU solver's render driver is not part of this build: the pass ends at once as failed
    // rather than leaving the runner waiting for an end that never comes.
    failed = true;
    error("The CPU solver cannot render this pass in this build.");
    notifyEnd();
}

void VantorCpuDummy::notify(ksi::Ksi& buffer, const String& name) {
    const korvel_sdk::Image image(
        buffer.display.width, buffer.display.height, imageRegion(),
        reinterpret_cast<hl::math::RgbaT<unsigned char>*>(buffer.displayRgba8.data),
        reinterpret_cast<hl::math::RgbT<float>*>(buffer.display.data));
    if (!image.isValid()) return;
    std::lock_guard<std::mutex> lock(imageMutex);
    const String shownAs = name.isEmpty() ? passName() : name;
    notify([&](KorvelObserver* o) { o->onImage(shownAs, image); });
}

}  // namespace hl::korvel::vantor::cpu
