// The Model Statistics window: the figures of the open model (mesh_stats) worked out on
// a worker while the window goes on, shown in the platform's text window, and worked out
// again whenever another model is opened while the window is open.
#pragma once

#include <memory>
#include <string>

#include "scene/mesh_stats.h"
#include "shell/worker_job.h"

namespace facetor {

struct Shell;

using StatsJob = WorkerJob<ModelStats>;

struct StatsWindow {
    std::unique_ptr<StatsJob> job;
    // What the window was last given.
    std::string title;
    std::string text;

    StatsWindow() = default;
    StatsWindow(StatsWindow&&) = default;
    // Stops the work running here and waits for it, then takes other's.
    StatsWindow& operator=(StatsWindow&& other);
    ~StatsWindow();
};

inline constexpr const char* kStatsTitle = "Model Statistics";
inline constexpr const char* kNoModelStatsText = "No model is open.\n";

// "Model Statistics - NAME", and the text shown while the figures are worked out.
std::string statsTitle(const std::string& path);
std::string workingOutText(const std::string& path);

// The command: opens the window (or brings it to the front) with the open model's
// figures, starting their work when they are not shown yet.
void showModelStats(Shell& shell);

// The model changed (opened or closed): an open window starts over with the new one.
void refreshModelStats(Shell& shell);

// Before the scene is replaced: stops work that reads it.
void dropModelStats(Shell& shell);

// On every tick: shows finished figures; true when some came in.
bool pollModelStats(Shell& shell);

// Waits for running work to finish (tests); the next poll takes it.
void waitForModelStats(Shell& shell);

}  // namespace facetor
