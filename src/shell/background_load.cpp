/*
 * Reads models on worker threads so that the caller need not wait. Each load is a LoadJob:
 * startLoadJob gives it a thread, adoptBackgroundLoad makes it the shell's current load, and
 * repeated calls of pollBackgroundLoads show its progress, then join the thread and hand over the
 * result. The job's mutex guards its result and finished flag, while progress and cancelling go
 * through its control without that lock. A cancelled job waits in a second list until its thread
 * is done, because the thread works on the job through a raw pointer.
 */
#include "shell/background_load.h"

#include <algorithm>

#include "render/smooth_normals.h"
#include "render/weld.h"
#include "shell/menus.h"
#include "shell/open_model.h"
#include "shell/reload.h"
#include "shell/shell.h"

namespace facetor {

namespace {

void runJob(LoadJob* job) {
    // Set before the load, which looks up its control with currentLoadControl.
    ScopedLoadControl scope(&job->control);
    ModelLoad load = loadModelForViewing(job->path.c_str());
    // Locked only once the reading is over, so a poll never waits for it. Result and flag change
    // under one lock: whoever sees finished may take the result.
    const std::lock_guard<std::mutex> lock(job->mutex);
    job->result = std::move(load);
    job->finished = true;
}

bool isFinished(LoadJob& job) {
    const std::lock_guard<std::mutex> lock(job.mutex);
    return job.finished;
}

void showProgress(LoadJob& job) {
    // The total first: a reading raises it before it adds what it has done.
    const uint64_t total = job.control.bytesTotal.load(std::memory_order_relaxed);
    const uint64_t done = job.control.bytesDone.load(std::memory_order_relaxed);
    job.shownPercent = loadPercent(done, total, job.shownPercent);
    setStatusText(0, loadingText(job.path, job.shownPercent));
}

// The busy cursor and the ticks follow what is left to watch.
void updateWatch(Shell& shell, bool wasRunning) {
    // wasRunning is the state before the caller's change, so the busy cursor is switched only when
    // that state differs. Ticks go on for cancelled jobs still to be joined and for a smoothing
    // job.
    BackgroundLoads& loads = shell.loads;
    if (wasRunning != (loads.current != nullptr)) {
        showBusy(loads.current != nullptr);
    }
    enableMenuItem(kCancelLoadCommand, loads.current != nullptr);
    if (loads.current == nullptr && loads.cancelled.empty() && !shell.smoothing.job) {
        stopTicks();
    }
}

}  // namespace

// Without a control nothing can cancel the load. A load cancelled midway can still return ok with
// its scene unprepared, so the caller must drop the result of a cancelled job.
ModelLoad loadModelForViewing(const char* path, float creaseAngle) {
    ModelLoad load = loadModel(path);
    const LoadControl* control = currentLoadControl();
    if (load.ok && (control == nullptr || !control->isCancelled())) {
        prepareDrawing(load.model.scene);
    }
    if (load.ok && (control == nullptr || !control->isCancelled())) {
        prepareCornerNormals(load.model.scene, creaseAngle);
    }
    return load;
}

BackgroundLoads& BackgroundLoads::operator=(BackgroundLoads&& other) {
    if (this != &other) {
        // The jobs held here must end first: destroying a std::thread that is still joinable
        // terminates the program.
        cancelAndWait();
        current = std::move(other.current);
        cancelled = std::move(other.cancelled);
    }
    return *this;
}

BackgroundLoads::~BackgroundLoads() {
    cancelAndWait();
}

// Blocks until every worker has returned. Only current needs its flag set, as cancelBackgroundLoad
// flags a job before listing it.
void BackgroundLoads::cancelAndWait() {
    if (current) {
        current->control.cancelled = true;
        cancelled.push_back(std::move(current));
    }
    for (std::unique_ptr<LoadJob>& job : cancelled) {
        if (job->worker.joinable()) {
            job->worker.join();
        }
    }
    cancelled.clear();
}

int loadPercent(uint64_t done, uint64_t total, int shown) {
    // In floating point, as done * 100 could overflow for a total near the top of 64 bits.
    const double part = total == 0 ? 0.0
                                   : static_cast<double>(std::min(done, total)) * 100.0 /
                                         static_cast<double>(total);
    // Never falls and never reaches 100: 50 of 200 gives 25, and if the total then grows to 400
    // the 12 worked out is passed over for the 25 shown. Done equal to total gives 99, since
    // preparation may still be running.
    return std::clamp(std::max(shown, static_cast<int>(part)), 0, 99);
}

std::string loadingText(const std::string& path, int percent) {
    return "Loading " + fileTitle(path) + "\u2026 " + std::to_string(percent) + "%";
}

void startBackgroundLoad(Shell& shell, const std::string& path) {
    startBackgroundLoad(shell, path, LoadPurpose::Open);
}

std::unique_ptr<LoadJob> startLoadJob(const std::string& path, LoadPurpose purpose) {
    auto job = std::make_unique<LoadJob>();
    job->path = path;
    job->purpose = purpose;
    // Started last, once path and purpose are set. The job must outlive the thread, which holds
    // its bare address.
    job->worker = std::thread(runJob, job.get());
    return job;
}

bool loadJobFinished(LoadJob& job) {
    return isFinished(job);
}

void startBackgroundLoad(Shell& shell, const std::string& path, LoadPurpose purpose) {
    adoptBackgroundLoad(shell, startLoadJob(path, purpose));
}

void adoptBackgroundLoad(Shell& shell, std::unique_ptr<LoadJob> job) {
    // Empties current first, as overwriting it would destroy a job whose thread is not joined. It
    // also resets the status text, so progress is shown after it.
    cancelBackgroundLoad(shell);
    shell.loads.current = std::move(job);
    showProgress(*shell.loads.current);
    // A reload or a step of a small file is over in a few ms: it is looked at sooner.
    startTicks(shell.loads.current->purpose == LoadPurpose::Open ? kLoadTickSeconds
                                                                 : kWatchedLoadTickSeconds);
    updateWatch(shell, false);
}

bool cancelBackgroundLoad(Shell& shell) {
    BackgroundLoads& loads = shell.loads;
    if (!loads.current) {
        return false;
    }
    // Only asks the worker to stop; a later poll joins it and discards its result.
    loads.current->control.cancelled = true;
    loads.cancelled.push_back(std::move(loads.current));
    setStatusText(0, shell.formatText);
    showRecentWriteFault(shell);
    updateWatch(shell, true);
    requestFrame();
    return true;
}

bool backgroundLoadRunning(const Shell& shell) {
    return shell.loads.current != nullptr;
}

bool loadsWatched(const Shell& shell) {
    return backgroundLoadRunning(shell) || !shell.loads.cancelled.empty();
}

void pollBackgroundLoads(Shell& shell) {
    BackgroundLoads& loads = shell.loads;
    const bool wasRunning = loads.current != nullptr;
    std::erase_if(loads.cancelled, [](std::unique_ptr<LoadJob>& job) {
        if (!isFinished(*job)) {
            return false;
        }
        job->worker.join();
        return true;
    });
    if (loads.current) {
        if (isFinished(*loads.current)) {
            // Taken out of current before the result is handled, so updateWatch sees no load
            // running and a load started while finishing finds the place free.
            std::unique_ptr<LoadJob> job = std::move(loads.current);
            job->worker.join();
            updateWatch(shell, wasRunning);
            if (job->purpose != LoadPurpose::Open) {
                finishWatchedLoad(shell, *job);
                requestFrame();
                return;
            }
            std::string error;
            const bool loaded = takeLoad(shell, job->path, std::move(job->result), error);
            finishOpen(shell, job->path, loaded, error);
            requestFrame();
            return;
        }
        showProgress(*loads.current);
    }
    updateWatch(shell, wasRunning);
}

// Neither cancels, joins nor takes results: the next pollBackgroundLoads does the rest without a
// long wait.
void waitForBackgroundLoads(Shell& shell) {
    BackgroundLoads& loads = shell.loads;
    auto wait = [](LoadJob& job) {
        while (!isFinished(job)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    if (loads.current) {
        wait(*loads.current);
    }
    for (std::unique_ptr<LoadJob>& job : loads.cancelled) {
        wait(*job);
    }
}

}  // namespace facetor
