// Folder watches and timers on plain records, for tests: nothing is watched for real.
#include "platform/memory_file_watch.h"

#include "platform/memory_platform.h"

namespace facetor {

namespace memory {

// The state is built on the first call and lives until the program ends, so records carry over
// from one test to the next unless resetWatch runs between them.
WatchState& watchState() {
    static WatchState watch;
    return watch;
}

void resetWatch() {
    watchState() = WatchState{};
}

int changeFile(FileChange change, const std::string& path, uint32_t time) {
    Message message;
    message.kind = MessageKind::FileChanged;
    message.command = static_cast<int32_t>(change);
    message.text = path;
    message.time = time;
    return send(message);
}

int fireTimer(int32_t id, uint32_t time) {
    WatchState& watch = watchState();
    // The timer is taken out before the message goes, so a window procedure that starts the same
    // id again while handling it leaves a new timer waiting. An id that was never started, or was
    // stopped, sends nothing.
    if (watch.timers.erase(id) == 0) {
        return 0;
    }
    Message message;
    message.kind = MessageKind::Timer;
    message.command = id;
    message.time = time;
    return send(message);
}

}  // namespace memory

bool watchFolders(std::span<const std::string> folders) {
    memory::WatchState& watch = memory::watchState();
    // The new list replaces the old one whole; an empty span leaves no folders but still counts as
    // a call.
    watch.folders.assign(folders.begin(), folders.end());
    ++watch.watchCalls;
    return true;
}

void startTimer(int32_t id, double seconds) {
    memory::watchState().timers[id] = seconds;
}

void stopTimer(int32_t id) {
    memory::watchState().timers.erase(id);
}

}  // namespace facetor
