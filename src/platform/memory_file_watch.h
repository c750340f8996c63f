// The in-memory form of the folder watches and timers: a test reads what is watched and
// which timers wait, then says what changed on disk and when a timer fires.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_watch.h"

namespace facetor::memory {

struct WatchState {
    std::vector<std::string> folders;  // as the last watchFolders gave them
    int32_t watchCalls = 0;
    std::map<int32_t, double> timers;  // waiting timers: id, seconds asked for
};

// The one state behind watchFolders and the timers; resetWatch gives a fresh one.
WatchState& watchState();
void resetWatch();

// A change to the file at path, sent as the system's watch would send it at time (ms).
int changeFile(FileChange change, const std::string& path, uint32_t time);

// The timer id comes due at time: sent when it waits (and it no longer waits); 0
// otherwise.
int fireTimer(int32_t id, uint32_t time);

}  // namespace facetor::memory
