// The settings file "facetor.ini": sixteen lines of display options, colours and window
// placement, then the shaded mode, model colours and fast interaction flags (lines 17 to 19),
// the turntable flag and the up axis (lines 20 and 21), the point size of point clouds
// (22), smooth shading and its crease angle in degrees (23 and 24), and the reload on
// change and keep view flags (25 and 26). A missing file or one
// of another version is replaced by defaults; a file of this version with a wrong program tag is
// refused, and so is one that cannot be read. Values the file does not supply keep those of a
// new file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scene/view_state.h"

namespace facetor {

inline constexpr const char* kSettingsFileName = "facetor.ini";
inline constexpr const char* kSettingsCorruptMessage = "facetor initialization file is corrupt!";

// No settings file holds more than this; only that much of a file is read.
inline constexpr size_t kMaxSettingsBytes = 64 << 10;

// Shows a message to the user and waits for OK (a message box in the viewer).
using ShowMessageFn = std::function<void(const char* text)>;

enum class SettingsStatus {
    Loaded,       // the values are in the ViewState
    Corrupt,      // right version, wrong tag: the message has been shown, the file is kept
    CannotWrite,  // the default file could not be written
    CannotRead,   // there is a file, but it cannot be read: it is left as it is
};

// What the text of a settings file holds.
enum class SettingsText { Read, OtherVersion, WrongTag };

// What reading a settings file found.
enum class SettingsFile { Read, Missing, OtherVersion, WrongTag, CannotRead };

// Reads the settings in the file's layout into view. Values are read in order, free-form;
// a flag other than 0 or 1 leaves its field as it was, and at the first value that is
// missing or not a number reading stops, so the remaining fields keep what they held.
SettingsText parseSettings(std::string_view text, ViewState& view);

// The default file, with the placement values of view and 1 as the show command.
std::string formatDefaultSettings(const ViewState& view);

// Gives view the values a new default file holds, as read back from that file.
void applyDefaultSettings(ViewState& view);

// Reads the file at path into view over the values of a new file, so every field the
// file does not supply keeps its default (all of them for a file that is missing, of
// another version or unreadable). Reads nothing but a regular file, and at most
// kMaxSettingsBytes of it; changes no file.
SettingsFile readSettingsFile(ViewState& view, const std::string& path);

// The file holding view's current values (show command always written as 1).
std::string formatSettings(const ViewState& view);

// Reads path into view as readSettingsFile does, writing the defaults when the file is
// missing or was read and is of another version. A file that cannot be read is kept.
// For CannotWrite, errno says why the write failed.
SettingsStatus loadSettings(ViewState& view, const std::string& path,
                            const ShowMessageFn& showMessage);

bool writeDefaultSettings(const ViewState& view, const std::string& path);

// Writes view's values; on failure the old file stays as it was and errno says why.
bool saveSettings(const ViewState& view, const std::string& path);

}  // namespace facetor
