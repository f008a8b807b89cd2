/*
 * Stands in for the outside of the engine in its tests: an observer that writes callbacks down as
 * text, and solvers that render nothing but note what they are asked to do. Callbacks can arrive
 * from a solver's own thread, so the recorder guards its lists with a mutex and hands events over
 * in one swap. The run solver reports its end either inside start() or from a thread that waits
 * for a stop request, which lets a test choose how a run finishes.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../runtime/log_capture.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/runtime/thread.h"

namespace korvel_engine_test {

using hl::String;
using hl::korvel::KorvelObserver;

/// Records every event as "event pass [detail]".
class Recorder : public KorvelObserver {
public:
    void onStarted(const String& pass) override { add("started", pass); }
    void onStatus(const String& pass, const String& text) override {
        add("status", pass, text.buf());
    }
    void onError(const String& pass, const String& message) override {
        add("error", pass, message.buf());
    }
    void onProgress(const String& pass, const hl::korvel_sdk::Progress& progress) override {
        // Both lists change under one hold of the lock. Calling add() from here would deadlock,
        // since it takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex);
        progresses.push_back(progress);
        events.push_back("progress " + std::string(pass.buf()) + " " + progress.info().buf());
    }
    void onImage(const String& pass, const hl::korvel_sdk::Image& image) override {
        // This has to come before the lock below, because add() locks and releases the mutex
        // itself.
        add("image", pass);
        std::lock_guard<std::mutex> lock(mutex);
        images.push_back(image);
    }
    void onStopping(const String& pass) override { add("stopping", pass); }
    void onAbort(const String& pass) override { add("abort", pass); }
    void onStopped(const String& pass) override { add("stopped", pass); }
    void doEvents() override { add("doEvents", String()); }

    // Empties the event list as it returns it, so a second call gives just what came in between;
    // progresses and images stay.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    // Guards the three lists below. A test that reads them directly while a solver may still call
    // back must hold it too.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<hl::korvel_sdk::Progress> progresses;
    std::vector<hl::korvel_sdk::Image> images;

private:
    void add(const char* what, const String& pass, const std::string& detail = std::string()) {
        std::lock_guard<std::mutex> lock(mutex);
        // The detail is added only when there is one: "started beauty", but "status beauty text".
        std::string e = std::string(what) + " " + pass.buf();
        if (!detail.empty()) e += " " + detail;
        events.push_back(e);
    }
};

/// The smallest solver: it renders nothing and records what the base asks of it.
class TestSolver : public hl::korvel::SolverOld {
public:
    explicit TestSolver(hl::korvel_sdk::Node pass, bool keepsKsi = true)
        : SolverOld(std::move(pass)), keepsKsi(keepsKsi) {}

    bool canSaveKsi() const override { return keepsKsi; }
    // Claims the one name "own" and returns false for others, leaving its record untouched.
    bool readSetting(const hl::korvel::SolverSetting& s) override {
        if (s.name != "own") return false;
        ownValue = s.value.buf();
        return true;
    }
    void prepareSampling() override { calls.push_back("prepareSampling"); }
    void createThreads(uint32_t count) override {
        calls.push_back("createThreads " + std::to_string(count));
    }
    void start() override { calls.push_back("start"); }
    void renderThread(hl::korvel::ThreadImageOld&) override {}

    bool keepsKsi;
    std::string ownValue;
    std::vector<std::string> calls;
};

// The text may be any part of a message, but has to lie within a single one.
inline bool logged(const korvel_test::LogCapture& log, const std::string& text) {
    for (const auto& m : log.messages()) {
        if (m.text.find(text) != std::string::npos) return true;
    }
    return false;
}

/// A solver whose run ends by itself (optionally failed), or only once asked to stop.
class RunSolver : public TestSolver {
public:
    // AtOnce and Failing end on the thread that calls start(), before it returns; OnStop ends on a
    // thread of its own.
    enum class Ends { AtOnce, Failing, OnStop };

    RunSolver(hl::korvel_sdk::Node pass, Ends ends)
        : TestSolver(std::move(pass), false), ends(ends) {}
    // The thread uses this object, so it is joined before the members go. An OnStop solver must
    // have been asked to stop by then, as its thread loops until that happens.
    ~RunSolver() override { hl::korvel::joinThread(thread); }

    void start() override {
        ++starts;
        if (ends == Ends::OnStop) {
            // A thread left from an earlier run must be joined first: assigning to a std::thread
            // that is still joinable terminates the program.
            hl::korvel::joinThread(thread);
            thread = std::thread([this] {
                while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                notifyEnd();
            });
            return;
        }
        // Set before the end is announced, so that whoever is woken by it already sees the
        // failure.
        if (ends == Ends::Failing) failed = true;
        notifyEnd();
    }
    bool writeImage(hl::korvel_sdk::Node p, const hl::String& path, uint64_t, const hl::String&,
                    const hl::korvel::ImageMetadata*) override {
        // No file is made. A pass without a name leaves just the separating space in front of the
        // path.
        written = std::string(p.name().buf()) + " " + path.buf();
        return true;
    }
    void updateImage(bool final, bool) override {
        ++imageUpdates;
        finalImage = final;
    }

    Ends ends;
    // Atomic because tests poll it while the runner may be starting the solver on another thread.
    std::atomic<int> starts{0};
    std::string written;
    std::atomic<int> imageUpdates{0};
    std::atomic<bool> finalImage{false};
};

}  // namespace korvel_engine_test
