// What the reload on change needs from the system: folders watched for files written,
// replaced by a rename or removed, and one-shot timers, both reported to the window
// procedure as messages. The program's form watches with inotify from the toolkit's
// loop; the in-memory form (memory_file_watch.h) lets a test say what changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace facetor {

// What happened to a file in a watched folder: the command of a FileChanged message.
enum class FileChange : int32_t {
    Written = 1,  // a file opened for writing was closed
    MovedIn = 2,  // a file was renamed to this name in the folder (replaced in place)
    Removed = 3,  // the file was deleted or renamed away
    // Changes were lost (the system's queue overflowed): any watched file may have
    // changed. The message's text is empty.
    Lost = 4,
};

// Watches exactly these folders from now on, in place of those watched before (an
// empty list stops watching). Every change to a file in one of them comes as a
// FileChanged message whose text is the folder, '/' and the file's name. False when a
// folder could not be watched; the others are watched all the same.
bool watchFolders(std::span<const std::string> folders);

// Sends Timer with this id once seconds have passed; a second start of the same id
// replaces the one waiting, and stopTimer drops it.
void startTimer(int32_t id, double seconds);
void stopTimer(int32_t id);

}  // namespace facetor
