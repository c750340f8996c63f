#include "shell/reload.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/test_events.h"
#include "render/framing.h"
#include "shell/folder_step.h"
#include "shell/menus.h"
#include "shell/open_model.h"
#include "shell/shell.h"

namespace facetor {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void startReload(Shell& shell) {
    ReloadWatch& watch = shell.watch;
    watch.pending = false;
    if (watch.modelPath.empty() || !shell.view.modelLoaded) {
        return;
    }
    // An open, or a step, that runs will replace the model anyway; a reload that runs
    // reads a file that changed since, and gives way.
    if (shell.loads.current && shell.loads.current->purpose != LoadPurpose::Reload) {
        return;
    }
    if (!isFile(watch.modelPath)) {
        setStatusText(0, fileGoneText(watch.modelPath));
        return;
    }
    testEvent("reloading %s", watch.modelPath.c_str());
    startBackgroundLoad(shell, watch.modelPath, LoadPurpose::Reload);
}

}  // namespace

ReloadWatch watchFor(const std::string& modelPath, const std::vector<std::string>& companions) {
    ReloadWatch watch;
    watch.modelPath = modelPath;
    watch.files.push_back(modelPath);
    for (const std::string& file : companions) {
        if (std::find(watch.files.begin(), watch.files.end(), file) == watch.files.end()) {
            watch.files.push_back(file);
        }
    }
    for (const std::string& file : watch.files) {
        const std::string folder = folderOf(file);
        if (std::find(watch.folders.begin(), watch.folders.end(), folder) == watch.folders.end()) {
            watch.folders.push_back(folder);
        }
    }
    return watch;
}

WatchVerdict noteFileChange(ReloadWatch& watch, FileChange change, const std::string& path,
                            uint32_t time) {
    if (watch.modelPath.empty()) {
        return WatchVerdict::Ignore;
    }
    const bool lost = change == FileChange::Lost;
    // Paths compare as text: each watched file's folder is the one its watch reports.
    const bool watched =
        lost || std::find(watch.files.begin(), watch.files.end(), path) != watch.files.end();
    if (!watched) {
        return WatchVerdict::Ignore;
    }
    if (change == FileChange::Removed) {
        return path == watch.modelPath ? WatchVerdict::Removed : WatchVerdict::Ignore;
    }
    if (!watch.pending) {
        watch.pending = true;
        watch.firstChange = time;
    }
    watch.lastChange = time;
    return WatchVerdict::Wait;
}

uint32_t reloadDelayMs(const ReloadWatch& watch, uint32_t now) {
    if (!watch.pending) {
        return 0;
    }
    // Differences of the wrapping millisecond clock, signed so a time before the change
    // counts as no time passed.
    const int64_t sinceLast = static_cast<int32_t>(now - watch.lastChange);
    const int64_t sinceFirst = static_cast<int32_t>(now - watch.firstChange);
    const int64_t quiet = static_cast<int64_t>(kReloadQuietMs) - std::max<int64_t>(sinceLast, 0);
    const int64_t longest =
        static_cast<int64_t>(kReloadLongestWaitMs) - std::max<int64_t>(sinceFirst, 0);
    return static_cast<uint32_t>(std::max<int64_t>(std::min(quiet, longest), 0));
}

std::string reloadRefusedText(const std::string& error) {
    return "Reload refused, the model shown is kept: " + messageText(error);
}

std::string fileGoneText(const std::string& path) {
    return fileTitle(path) + " is gone; the model shown is kept";
}

void watchOpenModel(Shell& shell) {
    stopTimer(kReloadTimer);
    const bool on =
        shell.view.reloadOnChange && shell.view.modelLoaded && !shell.view.currentPath.empty();
    std::vector<std::string> companions;
    if (on) {
        // A model opened through a symbolic link is written where the link leads.
        if (char* real = realpath(shell.view.currentPath.c_str(), nullptr)) {
            companions.emplace_back(real);
            std::free(real);
        }
        companions.insert(companions.end(), shell.scene.companionFiles.begin(),
                          shell.scene.companionFiles.end());
    }
    shell.watch = on ? watchFor(shell.view.currentPath, companions) : ReloadWatch{};
    watchFolders(shell.watch.folders);
    if (on) {
        testEvent("watching %zu %s", shell.watch.files.size(), shell.watch.modelPath.c_str());
    }
}

void onFileChanged(Shell& shell, const Message& message) {
    const auto change = static_cast<FileChange>(message.command);
    switch (noteFileChange(shell.watch, change, message.text, message.time)) {
        case WatchVerdict::Ignore:
            break;
        case WatchVerdict::Wait:
            startTimer(kReloadTimer, reloadDelayMs(shell.watch, message.time) / 1000.0);
            break;
        case WatchVerdict::Removed:
            // A write that renames a new file over the old one may come next, so a
            // reload that waits goes on waiting.
            setStatusText(0, fileGoneText(shell.watch.modelPath));
            break;
    }
}

void onWatchTimer(Shell& shell, const Message& message) {
    if (message.command != kReloadTimer || !shell.watch.pending) {
        return;
    }
    // A timer that came a little early waits for the rest.
    if (const uint32_t left = reloadDelayMs(shell.watch, message.time); left > 1) {
        startTimer(kReloadTimer, left / 1000.0);
        return;
    }
    startReload(shell);
}

bool takeLoadKeepingView(Shell& shell, const std::string& path, ModelLoad&& load,
                         std::string& error) {
    const WorldExtent extent = shell.extent;
    const ViewScale scale = shell.scale;
    if (!takeLoad(shell, path, std::move(load), error)) {
        return false;
    }
    // The eye stays where it was: the zoom and framing, and the centre the view looks at
    // and turns about. The new bounds are the new model's.
    shell.scale = scale;
    shell.extent.xCenMass = extent.xCenMass;
    shell.extent.yCenMass = extent.yCenMass;
    shell.extent.zCenMass = extent.zCenMass;
    return true;
}

void finishWatchedLoad(Shell& shell, LoadJob& job) {
    std::string error;
    if (job.purpose == LoadPurpose::Reload) {
        if (!takeLoadKeepingView(shell, job.path, std::move(job.result), error)) {
            setStatusText(0, reloadRefusedText(error));
            return;
        }
        shell.view.currentPath = job.path;
        refreshMenus(shell);
        refreshModelStats(shell);
        // The companions may be others now.
        watchOpenModel(shell);
        readAhead(shell);
        return;
    }
    const bool keep = shell.view.keepView;
    const bool loaded = keep ? takeLoadKeepingView(shell, job.path, std::move(job.result), error)
                             : takeLoad(shell, job.path, std::move(job.result), error);
    if (!loaded) {
        passRefusedStep(shell, job.path, error);
        return;
    }
    if (!keep) {
        // Each file in the view its own load gives it, as Reset View would.
        resetView(shell.scale, shell.trackball, shell.view);
        stopTurntable(shell.trackball);
        shell.trackball.pivotSet = false;
    }
    shell.view.currentPath = job.path;
    refreshMenus(shell);
    refreshModelStats(shell);
    watchOpenModel(shell);
    endStep(shell);
}

}  // namespace facetor
