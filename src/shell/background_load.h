// Loads of big models on a worker thread. The window keeps drawing the open model and
// answering its menus while the file is read; the loop's ticks watch the worker, show
// its progress in the status bar and, on the GUI thread, swap the finished model in or
// show its refusal. A cancelled load is left to end on its own and its model dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/registry.h"
#include "io/text_chunks.h"
#include "scene/view_state.h"

namespace facetor {

struct Shell;

// Why a load runs, which says how its model is taken in: an open (Open, Recent, a
// drop), a reload of the open file that changed on disk, or a step to the next or
// previous file of its folder (those two keep the view and show a refusal in the status
// bar, shell/reload.h).
enum class LoadPurpose { Open, Reload, Step };

// One load: what the worker is given, how far it is, and what it hands back.
struct LoadJob {
    std::string path;
    LoadPurpose purpose = LoadPurpose::Open;
    LoadControl control;
    std::mutex mutex;
    bool finished = false;  // guarded by mutex, as is result
    ModelLoad result;
    std::thread worker;
    int shownPercent = 0;  // what the status bar shows (GUI thread only)
};

struct BackgroundLoads {
    std::unique_ptr<LoadJob> current;
    std::vector<std::unique_ptr<LoadJob>> cancelled;  // still running; joined once done

    BackgroundLoads() = default;
    BackgroundLoads(BackgroundLoads&&) = default;
    // Cancels what runs here and waits for it, then takes other's loads.
    BackgroundLoads& operator=(BackgroundLoads&& other);
    // Cancels what runs and waits for it.
    ~BackgroundLoads();

private:
    void cancelAndWait();
};

// Files at least this big load on a worker; smaller ones load at once, faster than a
// frame, and never show a progress text.
inline constexpr uint64_t kWorkerLoadMinBytes = uint64_t{4} << 20;

// How often the loop looks at a running load.
inline constexpr double kLoadTickSeconds = 0.05;
// How often it looks at a reload or a step.
inline constexpr double kWatchedLoadTickSeconds = 0.01;

// loadModel as the viewer takes a model in: once the file is read, on the thread that
// read it, the scene gets the drawing copy it is drawn from (prepareDrawing) and its
// corner normals for smooth shading at creaseAngle.
ModelLoad loadModelForViewing(const char* path, float creaseAngle = ViewState{}.creaseAngle);

// Starts reading path on a worker (the recent entry is already written), cancelling a
// load that runs.
void startBackgroundLoad(Shell& shell, const std::string& path);

// Starts a load as startBackgroundLoad does, for a reload or a step.
void startBackgroundLoad(Shell& shell, const std::string& path, LoadPurpose purpose);

// Makes a load already running on its worker (a read-ahead) the one the window waits
// for and shows, cancelling another that runs.
void adoptBackgroundLoad(Shell& shell, std::unique_ptr<LoadJob> job);

// Starts a job reading path on a worker, watched by nobody yet.
std::unique_ptr<LoadJob> startLoadJob(const std::string& path, LoadPurpose purpose);

// True when the job's worker has finished.
bool loadJobFinished(LoadJob& job);

// Abandons the running load, if any, keeping the open model; true when one ran.
bool cancelBackgroundLoad(Shell& shell);

// True while a load runs that has not been cancelled.
bool backgroundLoadRunning(const Shell& shell);

// True while the loads are watched: one runs, or a cancelled one has yet to end.
bool loadsWatched(const Shell& shell);

// On every tick: ends cancelled loads that are done, shows the running one's progress
// ("Loading NAME… 42%") and takes its model in once it is finished.
void pollBackgroundLoads(Shell& shell);

// Waits until every worker has finished (tests); the next poll takes the result.
void waitForBackgroundLoads(Shell& shell);

// The per cent a load shows, done bytes of total ones: never less than shown, what it
// showed before (a reading that learns more of its work raises the total), and at most
// 99, as the last per cent is taking the model in.
int loadPercent(uint64_t done, uint64_t total, int shown);

// "Loading NAME… 42%", NAME the file's name without its folder.
std::string loadingText(const std::string& path, int percent);

}  // namespace facetor
