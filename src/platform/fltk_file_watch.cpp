// Folder watches on inotify, read from the toolkit's loop (its file descriptor is one
// of the loop's inputs, so nothing polls), and timers on the toolkit's timeouts. Folders
// are watched rather than files, as editors and exporters write a new file and rename
// it over the old one, which leaves a watch on the old file's inode with nothing to see.
#include <FL/Fl.H>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "platform/file_watch.h"
#include "platform/fltk_dialogs.h"
#include "platform/platform.h"

namespace facetor {

namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;

struct Watches {
    int fd = -1;
    std::map<int, std::string> folders;  // by watch descriptor
};

Watches& watches() {
    static Watches w;
    return w;
}

// The clock of the toolkit's other messages.
uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sendChange(FileChange change, std::string path) {
    Message message;
    message.kind = MessageKind::FileChanged;
    message.command = static_cast<int32_t>(change);
    message.text = std::move(path);
    message.time = nowMs();
    sendToWindow(message);
}

// Reads every event waiting. Each record is a fixed header and a name of the length it
// gives, which is checked against what the read returned before the name is read.
void readEvents(int fd, void*) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return;  // EAGAIN: nothing more for now
        }
        const size_t size = static_cast<size_t>(got);
        size_t at = 0;
        while (size - at >= sizeof(inotify_event)) {
            inotify_event header;
            std::memcpy(&header, buffer + at, sizeof header);
            const size_t room = size - at - sizeof header;
            if (header.len > room) {
                break;
            }
            const char* nameStart = buffer + at + sizeof header;
            const std::string name(nameStart, strnlen(nameStart, header.len));
            at += sizeof header + header.len;
            if ((header.mask & IN_Q_OVERFLOW) != 0) {
                sendChange(FileChange::Lost, {});
                continue;
            }
            const auto folder = watches().folders.find(header.wd);
            if (folder == watches().folders.end() || name.empty()) {
                continue;
            }
            const std::string path =
                folder->second == "/" ? "/" + name : folder->second + "/" + name;
            if ((header.mask & IN_CLOSE_WRITE) != 0) {
                sendChange(FileChange::Written, path);
            } else if ((header.mask & IN_MOVED_TO) != 0) {
                sendChange(FileChange::MovedIn, path);
            } else if ((header.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                sendChange(FileChange::Removed, path);
            }
        }
    }
}

void timerDue(void* data) {
    Message message;
    message.kind = MessageKind::Timer;
    message.command = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
    message.time = nowMs();
    sendToWindow(message);
}

void* timerData(int32_t id) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(id));
}

}  // namespace

bool watchFolders(std::span<const std::string> folders) {
    Watches& w = watches();
    if (w.fd < 0) {
        if (folders.empty()) {
            return true;
        }
        w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (w.fd < 0) {
            return false;
        }
        Fl::add_fd(w.fd, FL_READ, readEvents);
    }
    for (auto it = w.folders.begin(); it != w.folders.end();) {
        if (std::find(folders.begin(), folders.end(), it->second) == folders.end()) {
            inotify_rm_watch(w.fd, it->first);
            it = w.folders.erase(it);
        } else {
            ++it;
        }
    }
    bool all = true;
    for (const std::string& folder : folders) {
        const int wd = inotify_add_watch(w.fd, folder.c_str(), kFolderEvents | IN_ONLYDIR);
        if (wd < 0) {
            all = false;
            continue;
        }
        // Adding a watch twice gives the same descriptor back.
        w.folders[wd] = folder;
    }
    return all;
}

void startTimer(int32_t id, double seconds) {
    Fl::remove_timeout(timerDue, timerData(id));
    Fl::add_timeout(std::max(seconds, 0.0), timerDue, timerData(id));
}

void stopTimer(int32_t id) {
    Fl::remove_timeout(timerDue, timerData(id));
}

}  // namespace facetor
