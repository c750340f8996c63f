// Reload on change: the open file and the files its reading read beside it are watched
// through their folders; a file closed after writing or renamed into place starts a
// reload once the burst of changes is over, read on the load worker and swapped in with
// the view kept. A reload that is refused keeps the model shown and says why in the
// status bar; a file deleted keeps the model and says so. Both go on watching.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "platform/file_watch.h"
#include "platform/platform.h"

namespace facetor {

struct Shell;
struct LoadJob;

// A burst of changes is over once none came for kReloadQuietMs; a writer that never
// stops still gets a reload every kReloadLongestWaitMs.
inline constexpr uint32_t kReloadQuietMs = 100;
inline constexpr uint32_t kReloadLongestWaitMs = 500;

// The timer of file_watch.h that ends a burst.
inline constexpr int32_t kReloadTimer = 1;

struct ReloadWatch {
    std::string modelPath;           // the open file; empty when nothing is watched
    std::vector<std::string> files;  // it, then its companions, each once
    std::vector<std::string> folders;
    bool pending = false;  // a change waits for its burst to end
    uint32_t firstChange = 0;
    uint32_t lastChange = 0;
};

// What a change of one file means for the open model.
enum class WatchVerdict {
    Ignore,   // not one of its files, or nothing that changes it
    Wait,     // a reload waits for the burst to end
    Removed,  // the open file itself is gone
};

// The files and folders to watch for a model opened from modelPath that read the
// companion files (the model first, folders each once, in the order of the files).
ReloadWatch watchFor(const std::string& modelPath, const std::vector<std::string>& companions);

// Takes one change in: a write or rename onto a watched file (or lost changes) makes a
// reload wait, counting the burst from the first such change; the open file's removal
// is Removed, a companion's is passed over (the model shown still holds what it read).
WatchVerdict noteFileChange(ReloadWatch& watch, FileChange change, const std::string& path,
                            uint32_t time);

// How long after now the waiting reload is due: kReloadQuietMs after the last change,
// at most kReloadLongestWaitMs after the first; 0 once due (or when none waits).
uint32_t reloadDelayMs(const ReloadWatch& watch, uint32_t now);

// The shell's side, on the platform's watch and timer.

// After a model is shown or closed: watches its file and companions while Reload on
// Change is on, and nothing otherwise. Drops a reload that waited.
void watchOpenModel(Shell& shell);

// The FileChanged and Timer messages.
void onFileChanged(Shell& shell, const Message& message);
void onWatchTimer(Shell& shell, const Message& message);

// A reload or step whose load the worker finished: its model is swapped in with the
// view kept (a step keeps it only with Keep View on), or its refusal is shown in the
// status bar with the model shown kept.
void finishWatchedLoad(Shell& shell, LoadJob& job);

// The status texts.
std::string reloadRefusedText(const std::string& error);
std::string fileGoneText(const std::string& path);

// Swaps a loaded model in keeping the view: the zoom, framing and centre it looks at,
// as well as the orientation and pivot every swap keeps.
bool takeLoadKeepingView(Shell& shell, const std::string& path, ModelLoad&& load,
                         std::string& error);

}  // namespace facetor
