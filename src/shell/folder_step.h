// Next and previous file: the files of the open model's folder that a reader takes by
// name, in the order a file manager shows them (natural order of names, case-folded),
// stepped through with wrapping at the ends. A file that is refused is passed with a
// line in the status bar and the step goes on to the one after it. The file a step
// would open next is read ahead on a worker, so the step itself only swaps it in.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/background_load.h"

namespace facetor {

struct Shell;

// Natural order: runs of digits compare by their value ("a2" before "a10"), everything
// else byte by byte with ASCII letters case-folded ("B" beside "b"). Names equal so far
// (a fold, "a01" and "a1") are ordered by their bytes, so the order is total.
bool naturalLess(std::string_view a, std::string_view b);

// The names of the regular files in folder that a reader takes by their name, in
// natural order; empty when the folder cannot be read.
std::vector<std::string> folderModels(const std::string& folder);

// The names a step from current goes through, in order: from the one after current
// (before it for a negative direction) round to the one before it, current left out. A
// current that is no longer there steps from where its name would stand.
std::vector<std::string> stepOrder(const std::vector<std::string>& names,
                                   const std::string& current, int direction);

// The file a read-ahead holds is the one on disk while its size and change time are
// those it had when the read began.
struct FileStamp {
    bool exists = false;
    off_t size = 0;
    int64_t changed = 0;  // ns
};
FileStamp fileStamp(const std::string& path);

// Files up to this size are read ahead; bigger ones load when the step reaches them.
// One model is held ahead at most (a read-ahead of another file is dropped first), so
// read-ahead memory stays below one model of this size: its scene within the reader's
// budget of 8 times the file plus 32 MB, and mostly two to four times the file.
inline constexpr uint64_t kReadAheadMaxBytes = uint64_t{32} << 20;

struct FolderStep {
    // The walk under way: the file open when it began (a walk stops when every other
    // file was passed) and its direction.
    std::string origin;
    int direction = 1;
    std::vector<std::string> order;  // the paths still to try, in order
    std::string passedNote;          // the status line of the last file passed
    // The read-ahead: the next file's load, its file's stamp when it began.
    std::unique_ptr<LoadJob> ahead;
    FileStamp aheadStamp;

    FolderStep() = default;
    FolderStep(FolderStep&&) = default;
    FolderStep& operator=(FolderStep&& other);
    // Cancels the read-ahead and waits for it.
    ~FolderStep();
};

// Page Down / Page Up, File > Next File and Previous File: steps from the open file.
void stepFile(Shell& shell, int direction);

// A step's load was refused: passes the file with a status line and tries the next.
void passRefusedStep(Shell& shell, const std::string& path, const std::string& error);

// A step's model is in: the walk is over, and the file after it is read ahead.
void endStep(Shell& shell);

// Reads ahead the file a step in the last direction would open, dropping a read-ahead
// of another file; nothing when no model is open or the file is too big.
void readAhead(Shell& shell);

// Drops the read-ahead (Close).
void dropReadAhead(Shell& shell);

// "Passed NAME: WHY" and the line when the walk found nothing else to open.
std::string passedText(const std::string& path, const std::string& error);
inline constexpr const char* kNoOtherFileText = "No other file of this folder could be opened";

}  // namespace facetor
