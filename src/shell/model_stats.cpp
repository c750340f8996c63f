#include "shell/model_stats.h"

#include "platform/platform.h"
#include "shell/menus.h"
#include "shell/shell.h"

namespace facetor {

namespace {

// The ticks go on while a load, the figures or new corner normals are watched.
void updateTicks(const Shell& shell) {
    if (shell.stats.job || shell.smoothing.job) {
        startTicks(kLoadTickSeconds);
    } else if (!loadsWatched(shell)) {
        stopTicks();
    }
}

void show(Shell& shell, std::string title, std::string text, bool raise) {
    showTextWindow(title, text, raise);
    shell.stats.title = std::move(title);
    shell.stats.text = std::move(text);
}

void startWork(Shell& shell) {
    StatsWindow& stats = shell.stats;
    stopAndWait(stats.job);
    // The worker reads the scene's arrays: the scene is not replaced before
    // dropModelStats has stopped it.
    const Scene* scene = &shell.scene;
    stats.job = startWorkerJob<ModelStats>([scene](std::atomic<bool>& cancelled) {
        return computeModelStats(*scene, {.cancelled = &cancelled});
    });
    updateTicks(shell);
}

// Shows what the window holds now and, for an open model, starts its figures.
void showCurrent(Shell& shell, bool raise) {
    if (!shell.view.modelLoaded) {
        stopAndWait(shell.stats.job);
        show(shell, kStatsTitle, kNoModelStatsText, raise);
        updateTicks(shell);
        return;
    }
    const std::string& path = shell.view.currentPath;
    show(shell, statsTitle(path), workingOutText(path), raise);
    startWork(shell);
}

}  // namespace

StatsWindow& StatsWindow::operator=(StatsWindow&& other) {
    if (this != &other) {
        stopAndWait(job);
        job = std::move(other.job);
        title = std::move(other.title);
        text = std::move(other.text);
    }
    return *this;
}

StatsWindow::~StatsWindow() {
    stopAndWait(job);
}

std::string statsTitle(const std::string& path) {
    return std::string(kStatsTitle) + " - " + fileTitle(path);
}

std::string workingOutText(const std::string& path) {
    return "Working out the figures of " + fileTitle(path) + "\u2026\n";
}

void showModelStats(Shell& shell) {
    if (textWindowShown()) {
        // Its figures are the open model's, or on their way.
        showTextWindow(shell.stats.title, shell.stats.text, true);
        return;
    }
    showCurrent(shell, true);
}

void refreshModelStats(Shell& shell) {
    if (textWindowShown()) {
        showCurrent(shell, false);
    } else {
        stopAndWait(shell.stats.job);
    }
}

void dropModelStats(Shell& shell) {
    stopAndWait(shell.stats.job);
}

bool pollModelStats(Shell& shell) {
    StatsWindow& stats = shell.stats;
    if (!stats.job) {
        return false;
    }
    if (!workerFinished(*stats.job)) {
        // Should the loads' watch have ended the ticks on this one, they go on.
        updateTicks(shell);
        return false;
    }
    std::unique_ptr<StatsJob> job = std::move(stats.job);
    waitForWorker(job);
    updateTicks(shell);
    if (job->result.cancelled || !textWindowShown()) {
        return false;
    }
    show(shell, statsTitle(shell.view.currentPath), statsReport(job->result), false);
    return true;
}

void waitForModelStats(Shell& shell) {
    waitForWorker(shell.stats.job);
}

}  // namespace facetor
