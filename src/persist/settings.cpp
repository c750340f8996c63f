/*
 * Turns a ViewState into the text of the settings file and back, and decides what happens when the
 * file is absent, foreign or damaged. Writing and reading share one fixed order of values and no
 * names, so formatFile and parseSettings must change together. Loading first puts the defaults
 * into the view, then lays the file's values over them, and writes a default file where none of
 * this version exists. The defaults take the same path through text as a saved file does.
 */
#include "persist/settings.h"

#include <cstdio>

#include "io/atomic_file.h"
#include "io/text_scan.h"
#include "persist/config_file.h"

namespace facetor {

namespace {

constexpr const char* kVersionWord = "1.1_BETA";
constexpr const char* kProgramTag = "facetor";
constexpr size_t kMaxWord = 35;

// A word as "%35s" reads it: at most 35 characters, the rest of a longer word left for
// the next read.
std::string_view boundedWord(TextScan& scan) {
    scan.skipSpace();
    const char* start = scan.position();
    const char* p = start;
    while (p < scan.end() && !TextScan::isSpace(*p) && static_cast<size_t>(p - start) < kMaxWord) {
        ++p;
    }
    scan.setPosition(p);
    return {start, static_cast<size_t>(p - start)};
}

// Passes over a signed run of digits (one that does not fit an int); false when the
// next value is not a number at all.
bool passOverDigits(TextScan& scan) {
    // Starts where the failed readInt left the scan and skips no blanks itself. The scan moves
    // only once a digit is found, so a lone sign gives false and stays unread.
    const char* p = scan.position();
    if (p < scan.end() && (*p == '+' || *p == '-')) {
        ++p;
    }
    const char* digits = p;
    // One comparison tests both ends of the range: a character below '0' gives a negative
    // difference, which becomes a huge unsigned number. For '/' it is -1, far above 9.
    while (p < scan.end() && static_cast<unsigned>(*p - '0') < 10) {
        ++p;
    }
    if (p == digits) {
        return false;
    }
    scan.setPosition(p);
    return true;
}

// The format and the values must agree in type and number, as for printf; floats are therefore
// cast to double by the callers.
void appendLine(std::string& out, const char* format, auto... values) {
    char line[256];
    // snprintf returns the length the whole line would have, even when it was cut, so the append
    // is held to the 255 characters that line can contain. The longest line here is three floats:
    // at most 47 characters each, two blanks and the line feed make 144.
    const int n = snprintf(line, sizeof line, format, values...);
    if (n > 0) {
        out.append(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
    }
}

// A value is known only by its place, so one inserted in the middle would shift all those after it
// in existing files. One added at the end is merely missing from a shorter file, and reading stops
// there with the field unchanged.
std::string formatFile(const ViewState& v) {
    std::string out;
    // The tag is spelled out in the format here, while parseSettings compares it with kProgramTag;
    // the two have to stay equal.
    appendLine(out, "%s facetor\n", kVersionWord);
    appendLine(out, "%d\n", v.showCenterOfMass ? 1 : 0);
    appendLine(out, "%d\n", v.showAxes ? 1 : 0);
    appendLine(out, "%d\n", v.zoomDependentSpeed ? 1 : 0);
    appendLine(out, "%d\n", v.inertialRotation ? 1 : 0);
    appendLine(out, "%f\n", static_cast<double>(v.depthCue));
    appendLine(out, "%d\n", v.hiddenLineMode ? 1 : 0);
    appendLine(out, "%d\n", v.pivotAtCenterOfMass ? 1 : 0);
    appendLine(out, "%d\n", v.pivotAtOrigin ? 1 : 0);
    appendLine(out, "%d\n", v.showBoundingBox ? 1 : 0);
    appendLine(out, "%d\n", v.wireframeMode ? 1 : 0);
    appendLine(out, "%d\n", v.solidMode ? 1 : 0);
    appendLine(out, "%d\n", v.saveSettingsOnExit ? 1 : 0);
    appendLine(out, "%f %f %f\n", static_cast<double>(v.foregroundColor[0]),
               static_cast<double>(v.foregroundColor[1]),
               static_cast<double>(v.foregroundColor[2]));
    appendLine(out, "%f %f %f\n", static_cast<double>(v.backgroundColor[0]),
               static_cast<double>(v.backgroundColor[1]),
               static_cast<double>(v.backgroundColor[2]));
    appendLine(out, "%d %d %d %d %d\n", v.windowX, v.windowY, v.windowWidth, v.windowHeight, 1);
    appendLine(out, "%d\n", v.shadedMode ? 1 : 0);
    appendLine(out, "%d\n", v.modelColors ? 1 : 0);
    appendLine(out, "%d\n", v.fastInteraction ? 1 : 0);
    appendLine(out, "%d\n", v.turntable ? 1 : 0);
    // Any axis other than kUpAxisZ is written as kUpAxisY, so the file holds one of the two
    // numbers that parseSettings accepts.
    appendLine(out, "%d\n", v.upAxis == kUpAxisZ ? kUpAxisZ : kUpAxisY);
    appendLine(out, "%f\n", static_cast<double>(v.pointSize));
    appendLine(out, "%d\n", v.smoothShading ? 1 : 0);
    appendLine(out, "%f\n", static_cast<double>(v.creaseAngle));
    appendLine(out, "%d\n", v.reloadOnChange ? 1 : 0);
    appendLine(out, "%d\n", v.keepView ? 1 : 0);
    return out;
}

}  // namespace

// Fields are stored as they are read, so a text that breaks off has already changed the earlier
// ones, and the result is still Read. OtherVersion and WrongTag are returned before any field is
// touched.
SettingsText parseSettings(std::string_view text, ViewState& view) {
    TextScan scan(text.data(), text.data() + text.size());
    const std::string_view version = boundedWord(scan);
    if (version != kVersionWord) {
        return SettingsText::OtherVersion;
    }
    // The version is tested first because the outcomes differ: loadSettings overwrites a file of
    // another version but keeps one with a wrong tag. An empty file yields an empty word and so
    // counts as another version.
    if (boundedWord(scan) != kProgramTag) {
        return SettingsText::WrongTag;
    }
    bool* const flagsBeforeCue[] = {&view.showCenterOfMass, &view.showAxes,
                                    &view.zoomDependentSpeed, &view.inertialRotation};
    bool* const flagsAfterCue[] = {&view.hiddenLineMode,    &view.pivotAtCenterOfMass,
                                   &view.pivotAtOrigin,     &view.showBoundingBox,
                                   &view.wireframeMode,     &view.solidMode,
                                   &view.saveSettingsOnExit};
    auto readFlag = [&scan](bool* flag) {
        // The result says whether reading can go on, not whether the flag was set: a 7 is
        // consumed, leaves the flag alone and gives true, so the next value still lands in its own
        // field.
        int32_t value = 0;
        if (!scan.readInt(value)) {
            // A number too large for an int is still a value other than 0 or 1.
            return passOverDigits(scan);
        }
        if (value == 0 || value == 1) {
            *flag = value == 1;
        }
        return true;
    };
    for (bool* flag : flagsBeforeCue) {
        if (!readFlag(flag)) {
            return SettingsText::Read;
        }
    }
    if (!scan.readFloat(view.depthCue)) {
        return SettingsText::Read;
    }
    for (bool* flag : flagsAfterCue) {
        if (!readFlag(flag)) {
            return SettingsText::Read;
        }
    }
    for (float* colour : {view.foregroundColor.data(), view.backgroundColor.data()}) {
        for (int k = 0; k < 3; ++k) {
            if (!scan.readFloat(colour[k])) {
                return SettingsText::Read;
            }
        }
    }
    for (int32_t* value :
         {&view.windowX, &view.windowY, &view.windowWidth, &view.windowHeight, &view.showCommand}) {
        if (!scan.readInt(*value)) {
            return SettingsText::Read;
        }
    }
    // Lines after the first sixteen; a file without them leaves them as they were.
    for (bool* flag :
         {&view.shadedMode, &view.modelColors, &view.fastInteraction, &view.turntable}) {
        if (!readFlag(flag)) {
            return SettingsText::Read;
        }
    }
    // The up axis: 1 for y, 2 for z; any other number leaves it as it was.
    int32_t axis = 0;
    if (!scan.readInt(axis)) {
        return SettingsText::Read;
    }
    if (axis == kUpAxisY || axis == kUpAxisZ) {
        view.upAxis = axis;
    }
    // A number outside its range leaves the field as it was.
    auto readRanged = [&scan](float& field, float low, float high) {
        float value = 0.0f;
        if (!scan.readFloat(value)) {
            return false;
        }
        // Both ends of the range are accepted. A NaN would fail both comparisons and leave the
        // field alone too.
        if (value >= low && value <= high) {
            field = value;
        }
        return true;
    };
    // The || chain runs from left to right and stops at the first failure, so the order of the
    // calls is the order of the lines in the file.
    if (!readRanged(view.pointSize, kMinPointSize, kMaxPointSize) ||
        !readFlag(&view.smoothShading) ||
        !readRanged(view.creaseAngle, kMinCreaseAngle, kMaxCreaseAngle)) {
        return SettingsText::Read;
    }
    for (bool* flag : {&view.reloadOnChange, &view.keepView}) {
        if (!readFlag(flag)) {
            return SettingsText::Read;
        }
    }
    return SettingsText::Read;
}

std::string formatDefaultSettings(const ViewState& view) {
    ViewState defaults;
    defaults.showAxes = true;
    defaults.showBoundingBox = true;
    defaults.solidMode = true;
    defaults.pivotAtCenterOfMass = true;
    defaults.saveSettingsOnExit = true;
    defaults.depthCue = 0.3f;
    defaults.foregroundColor = {1.0f, 1.0f, 1.0f};
    defaults.backgroundColor = {0.0f, 128.0f / 255.0f, 1.0f};
    // The placement is taken from view, so applying the defaults does not move or resize the
    // window.
    defaults.windowX = view.windowX;
    defaults.windowY = view.windowY;
    defaults.windowWidth = view.windowWidth;
    defaults.windowHeight = view.windowHeight;
    return formatFile(defaults);
}

std::string formatSettings(const ViewState& view) {
    return formatFile(view);
}

bool writeDefaultSettings(const ViewState& view, const std::string& path) {
    return writeFileAtomically(path.c_str(), formatDefaultSettings(view));
}

bool saveSettings(const ViewState& view, const std::string& path) {
    return writeFileAtomically(path.c_str(), formatSettings(view));
}

void applyDefaultSettings(ViewState& view) {
    // Going through the text gives the view the rounded values a later load will give: the green
    // of the background, 128/255, is written as 0.501961 and read back as that. The temporary
    // string lives until parseSettings returns.
    parseSettings(formatDefaultSettings(view), view);
}

SettingsFile readSettingsFile(ViewState& view, const std::string& path) {
    // Done before the file is opened, so each return below leaves the view complete.
    applyDefaultSettings(view);
    std::string text;
    switch (readConfigFile(path, kMaxSettingsBytes, text)) {
        case ConfigRead::Missing:
            return SettingsFile::Missing;
        case ConfigRead::Unreadable:
            return SettingsFile::CannotRead;
        case ConfigRead::Read:
            break;
    }
    // The text is parsed into a copy, and view takes it over only for Read; with the other results
    // it still holds the defaults.
    ViewState read = view;
    switch (parseSettings(text, read)) {
        case SettingsText::Read:
            view = read;
            return SettingsFile::Read;
        case SettingsText::OtherVersion:
            return SettingsFile::OtherVersion;
        case SettingsText::WrongTag:
            return SettingsFile::WrongTag;
    }
    // The switch returns for each SettingsText value; this line gives the function a result on
    // every path.
    return SettingsFile::CannotRead;
}

SettingsStatus loadSettings(ViewState& view, const std::string& path,
                            const ShowMessageFn& showMessage) {
    switch (readSettingsFile(view, path)) {
        case SettingsFile::Read:
            return SettingsStatus::Loaded;
        case SettingsFile::WrongTag:
            // Calling an empty std::function throws, so a caller may pass none and get just the
            // status.
            if (showMessage) {
                showMessage(kSettingsCorruptMessage);
            }
            return SettingsStatus::Corrupt;
        case SettingsFile::CannotRead:
            return SettingsStatus::CannotRead;
        // Both cases go on to write the defaults; nothing is carried over from a file of another
        // version. If the write fails, view still holds usable defaults.
        case SettingsFile::Missing:
        case SettingsFile::OtherVersion:
            break;
    }
    // view holds the defaults already; they go to the file as they are.
    return writeDefaultSettings(view, path) ? SettingsStatus::Loaded : SettingsStatus::CannotWrite;
}

}  // namespace facetor
