#include "shell/folder_step.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "formats/registry.h"
#include "platform/test_events.h"
#include "shell/menus.h"
#include "shell/reload.h"
#include "shell/shell.h"

namespace facetor {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

unsigned char folded(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Below zero when a comes first, above when b does, zero for names natural order does
// not tell apart.
int naturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Numbers of any length compare by their digits past the leading zeros: the
            // longer is the bigger, and equal lengths compare digit by digit.
            size_t si = i;
            size_t sj = j;
            while (si < a.size() && a[si] == '0') {
                ++si;
            }
            while (sj < b.size() && b[sj] == '0') {
                ++sj;
            }
            size_t ei = si;
            size_t ej = sj;
            while (ei < a.size() && isDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && isDigit(b[ej])) {
                ++ej;
            }
            if (ei - si != ej - sj) {
                return ei - si < ej - sj ? -1 : 1;
            }
            const int digits = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (digits != 0) {
                return digits;
            }
            i = ei;
            j = ej;
            continue;
        }
        const unsigned char ca = folded(a[i]);
        const unsigned char cb = folded(b[j]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    const size_t restA = a.size() - i;
    const size_t restB = b.size() - j;
    return restA == restB ? 0 : (restA < restB ? -1 : 1);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && a.size == b.size && a.changed == b.changed;
}

// A read-ahead that is done is let go at once; one that runs is cancelled and left to
// end on its own with the cancelled loads, which the next poll of the loads joins.
void dropJob(Shell& shell, std::unique_ptr<LoadJob> job) {
    if (!job) {
        return;
    }
    job->control.cancelled = true;
    if (loadJobFinished(*job)) {
        job->worker.join();
        return;
    }
    shell.loads.cancelled.push_back(std::move(job));
}

// Read-aheads dropped before that have ended since are let go.
void reapDropped(Shell& shell) {
    if (shell.loads.current) {
        return;  // the loop's ticks look after them
    }
    std::erase_if(shell.loads.cancelled, [](std::unique_ptr<LoadJob>& job) {
        if (!loadJobFinished(*job)) {
            return false;
        }
        job->worker.join();
        return true;
    });
}

// The next file of the walk: the one read ahead when it is still the file on disk, else
// a load of it; a walk with nothing left says so.
void tryNextStep(Shell& shell) {
    FolderStep& step = shell.step;
    if (step.order.empty()) {
        setStatusText(0, step.passedNote.empty() ? kNoOtherFileText : step.passedNote);
        step.passedNote.clear();
        step.origin.clear();
        return;
    }
    const std::string path = step.order.front();
    step.order.erase(step.order.begin());
    if (step.ahead && step.ahead->path == path && sameStamp(fileStamp(path), step.aheadStamp)) {
        testEvent("step read ahead %s", path.c_str());
        std::unique_ptr<LoadJob> job = std::move(step.ahead);
        if (!loadJobFinished(*job)) {
            adoptBackgroundLoad(shell, std::move(job));
            return;
        }
        // Done already: taken in at once, without the busy cursor's redraw.
        cancelBackgroundLoad(shell);
        job->worker.join();
        finishWatchedLoad(shell, *job);
        requestFrame();
        return;
    }
    dropJob(shell, std::move(step.ahead));
    startBackgroundLoad(shell, path, LoadPurpose::Step);
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    const int order = naturalCompare(a, b);
    return order != 0 ? order < 0 : a < b;
}

std::vector<std::string> folderModels(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden files, as a file manager leaves them out (editors' swap files among them).
        if (name.empty() || name[0] == '.' || formatEntryFor(name) == nullptr) {
            continue;
        }
        struct stat info {};
        if (stat(joined(folder, name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    return names;
}

std::vector<std::string> stepOrder(const std::vector<std::string>& names,
                                   const std::string& current, int direction) {
    // Where current stands: its place, or the first name after where it would be.
    const auto at = std::lower_bound(
        names.begin(), names.end(), current,
        [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    const size_t place = static_cast<size_t>(at - names.begin());
    const bool present = at != names.end() && *at == current;
    const size_t n = names.size();
    std::vector<std::string> order;
    order.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        size_t index = 0;
        if (direction >= 0) {
            index = (place + (present ? 1 : 0) + k) % n;
        } else {
            index = (place + n - 1 - k) % n;
        }
        if (names[index] != current) {
            order.push_back(names[index]);
        }
    }
    return order;
}

FileStamp fileStamp(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return {true, info.st_size,
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

FolderStep& FolderStep::operator=(FolderStep&& other) {
    if (this != &other) {
        if (ahead) {
            ahead->control.cancelled = true;
            ahead->worker.join();
        }
        origin = std::move(other.origin);
        direction = other.direction;
        order = std::move(other.order);
        passedNote = std::move(other.passedNote);
        ahead = std::move(other.ahead);
        aheadStamp = other.aheadStamp;
    }
    return *this;
}

FolderStep::~FolderStep() {
    if (ahead) {
        ahead->control.cancelled = true;
        ahead->worker.join();
    }
}

std::string passedText(const std::string& path, const std::string& error) {
    std::string why = error;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) {
        why.pop_back();
    }
    return "Passed " + fileTitle(path) + ": " + why;
}

void stepFile(Shell& shell, int direction) {
    ViewState& view = shell.view;
    if (!view.modelLoaded || view.currentPath.empty()) {
        return;
    }
    FolderStep& step = shell.step;
    // A step pressed while another is read goes on from the file being read.
    std::string from = view.currentPath;
    if (shell.loads.current && shell.loads.current->purpose == LoadPurpose::Step) {
        from = shell.loads.current->path;
    } else {
        step.origin = view.currentPath;
        step.passedNote.clear();
    }
    const std::string folder = folderOf(from);
    const std::vector<std::string> names = folderModels(folder);
    const size_t slash = from.rfind('/');
    const std::string current = slash == std::string::npos ? from : from.substr(slash + 1);
    step.direction = direction < 0 ? -1 : 1;
    step.order.clear();
    for (const std::string& name : stepOrder(names, current, step.direction)) {
        const std::string path = joined(folder, name);
        if (path != step.origin) {
            step.order.push_back(path);
        }
    }
    tryNextStep(shell);
}

void passRefusedStep(Shell& shell, const std::string& path, const std::string& error) {
    FolderStep& step = shell.step;
    const std::string line = passedText(path, error);
    testEvent("passed %s", path.c_str());
    setStatusText(0, line);
    step.passedNote = line;
    tryNextStep(shell);
}

void endStep(Shell& shell) {
    FolderStep& step = shell.step;
    step.order.clear();
    step.origin.clear();
    // The files passed on the way are what the status bar shows after the step.
    if (!step.passedNote.empty()) {
        setStatusText(0, step.passedNote);
        step.passedNote.clear();
    }
    readAhead(shell);
}

void readAhead(Shell& shell) {
    reapDropped(shell);
    FolderStep& step = shell.step;
    const ViewState& view = shell.view;
    if (!view.modelLoaded || view.currentPath.empty()) {
        dropReadAhead(shell);
        return;
    }
    const std::string folder = folderOf(view.currentPath);
    const size_t slash = view.currentPath.rfind('/');
    const std::string current =
        slash == std::string::npos ? view.currentPath : view.currentPath.substr(slash + 1);
    const std::vector<std::string> order = stepOrder(folderModels(folder), current, step.direction);
    if (order.empty()) {
        dropReadAhead(shell);
        return;
    }
    const std::string next = joined(folder, order.front());
    const FileStamp stamp = fileStamp(next);
    if (step.ahead && step.ahead->path == next && sameStamp(stamp, step.aheadStamp)) {
        return;
    }
    dropReadAhead(shell);
    if (!stamp.exists || static_cast<uint64_t>(stamp.size) > kReadAheadMaxBytes) {
        return;
    }
    step.ahead = startLoadJob(next, LoadPurpose::Step);
    step.aheadStamp = stamp;
    testEvent("reading ahead %s", next.c_str());
}

void dropReadAhead(Shell& shell) {
    dropJob(shell, std::move(shell.step.ahead));
}

}  // namespace facetor
