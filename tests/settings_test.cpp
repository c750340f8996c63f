/*
 * Checks how the viewer's settings are read, written and defaulted, and where the configuration
 * files live. Parsing and formatting are tested on strings, mostly as a round trip through
 * ViewState, while loading and saving use a fresh temporary folder for each case. The values have
 * no names in the file, so their order is the format: a new one can only go at the end, and older,
 * shorter files must still read. The later tests put things that can't be read in the files' place
 * and check that they are refused at once and left untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "persist/config_dir.h"
#include "persist/recent.h"
#include "persist/settings.h"
#include "test_support.h"

namespace facetor {
namespace {

// The sixteen lines of the format, then the shaded mode (off), model colours (on), fast
// interaction (on), the turntable (off) and the up axis (y); after them the point size
// (3), smooth shading (on), the crease angle (40), reload on change (on) and keep view
// (off).
constexpr const char* kSixteenDefaultLines =
    "1.1_BETA facetor\n0\n1\n0\n0\n0.300000\n0\n1\n0\n1\n0\n1\n1\n"
    "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n150 150 400 400 1\n";
// Kept apart from the lines before it, so that tests can change the five values in between and
// append these unchanged.
constexpr const char* kLinesAfterTheAxis = "3.000000\n1\n40.000000\n1\n0\n";
// The five values in the middle are the shaded mode, model colours, fast interaction, turntable
// and up axis, where 1 stands for y and 2 for z.
const std::string kDefaultFile =
    std::string(kSixteenDefaultLines) + "0\n1\n1\n0\n1\n" + kLinesAfterTheAxis;

// Collects the messages a load would show. The function from fn() points back to this object, so
// the object must outlive it and stay where it is.
struct Shown {
    std::vector<std::string> messages;
    ShowMessageFn fn() {
        return [this](const char* text) { messages.emplace_back(text); };
    }
};

// With no file there, loading writes the defaults and then reads them back, so both the file and
// the view are checked.
TEST(Settings, FirstStartWritesTheDefaultLines) {
    test::TempDir dir;
    const std::string path = dir.file("facetor.ini");
    ViewState view;
    Shown shown;
    ASSERT_EQ(loadSettings(view, path, shown.fn()), SettingsStatus::Loaded);
    EXPECT_EQ(test::readFile(path), kDefaultFile);
    EXPECT_TRUE(view.showAxes);
    EXPECT_TRUE(view.showBoundingBox);
    EXPECT_TRUE(view.solidMode);
    EXPECT_TRUE(view.pivotAtCenterOfMass);
    EXPECT_TRUE(view.saveSettingsOnExit);
    EXPECT_FALSE(view.showCenterOfMass);
    EXPECT_FALSE(view.wireframeMode);
    EXPECT_EQ(view.depthCue, 0.3f);
    EXPECT_EQ(view.foregroundColor, (std::array<float, 3>{1, 1, 1}));
    // Read back from the file, so the green is the float nearest 0.501961.
    EXPECT_EQ(view.backgroundColor, (std::array<float, 3>{0, 0.501961f, 1}));
    EXPECT_EQ(view.windowX, 150);
    EXPECT_EQ(view.windowWidth, 400);
    EXPECT_TRUE(shown.messages.empty());
}

// The old file's first flag is 1, but showCenterOfMass must come out false: nothing is taken over
// from another version.
TEST(Settings, OtherVersionIsReplacedByDefaultsSilently) {
    test::TempDir dir;
    const std::string path = dir.file("facetor.ini");
    test::writeFile(path, "1.0 facetor\n1\n1\n1\n1\n");
    ViewState view;
    Shown shown;
    ASSERT_EQ(loadSettings(view, path, shown.fn()), SettingsStatus::Loaded);
    EXPECT_EQ(test::readFile(path), kDefaultFile);
    EXPECT_FALSE(view.showCenterOfMass);
    EXPECT_TRUE(shown.messages.empty());
}

// Unlike another version, a wrong second word means the file may not be ours, so it is reported
// and not overwritten.
TEST(Settings, WrongTagShowsTheMessageAndKeepsTheFile) {
    test::TempDir dir;
    const std::string path = dir.file("facetor.ini");
    const std::string text = "1.1_BETA other\n1\n";
    test::writeFile(path, text);
    ViewState view;
    Shown shown;
    EXPECT_EQ(loadSettings(view, path, shown.fn()), SettingsStatus::Corrupt);
    EXPECT_EQ(shown.messages,
              (std::vector<std::string>{"facetor initialization file is corrupt!"}));
    EXPECT_EQ(test::readFile(path), text);
}

// A flag that is neither 0 nor 1 is passed over by itself, and the values after it still land in
// their own fields. The two fields start out opposite to each other, so a 2 or 7 read as either
// true or false would show.
TEST(Settings, FlagOutsideZeroAndOneLeavesTheFieldAndShowCommandIsKept) {
    ViewState view;
    view.showAxes = false;
    view.showCenterOfMass = true;
    ASSERT_EQ(parseSettings("1.1_BETA facetor 2 7 0 0 0.5 0 1 0 1 0 1 1 "
                            "0.1 0.2 0.3 0.4 0.5 0.6 20 30 640 480 3",
                            view),
              SettingsText::Read);
    EXPECT_TRUE(view.showCenterOfMass);  // 2 leaves it as it was
    EXPECT_FALSE(view.showAxes);         // 7 too
    EXPECT_EQ(view.depthCue, 0.5f);
    EXPECT_EQ(view.backgroundColor[2], 0.6f);
    EXPECT_EQ(view.windowY, 30);
    EXPECT_EQ(view.showCommand, 3);
    // The next save writes the show command as 1 again.
    EXPECT_NE(formatSettings(view).find("\n20 30 640 480 1\n"), std::string::npos);
}

// The first number is too large even for 64 bits. The second is -(2^32) - 1, which fits in 64 bits
// but not in an int. Neither may end the reading, as the depth cue and window values after them
// show.
TEST(Settings, FlagTooLargeForAnIntLeavesTheFieldAndReadingGoesOn) {
    ViewState view;
    view.showCenterOfMass = true;
    ASSERT_EQ(parseSettings("1.1_BETA facetor 99999999999999999999 -4294967297 0 0 0.5 0 1 0 1 "
                            "0 1 1 0.1 0.2 0.3 0.4 0.5 0.6 20 30 640 480 3",
                            view),
              SettingsText::Read);
    EXPECT_TRUE(view.showCenterOfMass);
    EXPECT_FALSE(view.showAxes);
    EXPECT_EQ(view.depthCue, 0.5f);
    EXPECT_EQ(view.windowWidth, 640);
    EXPECT_EQ(view.showCommand, 3);
}

// Any white space separates values, so line breaks carry no meaning. Comparing the formatted text
// covers every field that is saved, without naming each one.
TEST(Settings, ValuesOnOneLineReadAsTheSavedFile) {
    ViewState saved;
    saved.showCenterOfMass = true;
    saved.hiddenLineMode = true;
    saved.depthCue = 0.99f;
    saved.foregroundColor = {0.25f, 0.5f, 0.75f};
    saved.windowX = 20;
    saved.windowY = 30;
    saved.windowWidth = 640;
    saved.windowHeight = 480;
    std::string oneLine = formatSettings(saved);
    for (char& c : oneLine) {
        if (c == '\n')
            c = ' ';
    }
    ViewState fromFile;
    ViewState fromLine;
    ASSERT_EQ(parseSettings(formatSettings(saved), fromFile), SettingsText::Read);
    ASSERT_EQ(parseSettings(oneLine, fromLine), SettingsText::Read);
    EXPECT_EQ(formatSettings(fromFile), formatSettings(fromLine));
    EXPECT_EQ(formatSettings(fromFile), formatSettings(saved));
}

// The first text stops after six of the seven flags that follow the depth cue, so the last of
// them, saveSettingsOnExit, is not reached, nor is the placement.
TEST(Settings, FileEndingEarlyOrHoldingTextKeepsTheRest) {
    ViewState view;
    view.windowX = 150;
    view.solidMode = false;
    ASSERT_EQ(parseSettings("1.1_BETA facetor 1 1 0 0 0.3 0 1 0 1 0 1", view), SettingsText::Read);
    EXPECT_TRUE(view.showCenterOfMass);
    EXPECT_TRUE(view.solidMode);
    EXPECT_FALSE(view.saveSettingsOnExit);  // never read
    EXPECT_EQ(view.windowX, 150);
    ViewState other;
    // Text where a number belongs ends the reading, unlike a number out of range. The fourth flag,
    // inertialRotation, is 1 here but comes after the word, so it stays false.
    ASSERT_EQ(parseSettings("1.1_BETA facetor 1 abc 1 1", other), SettingsText::Read);
    EXPECT_TRUE(other.showCenterOfMass);
    EXPECT_FALSE(other.showAxes);
    EXPECT_FALSE(other.inertialRotation);
}

// Fields without a line keep what the view held before. In a new ViewState that is shaded mode off
// and model colours on, which is what the short file must give.
TEST(Settings, ShadedModeAndModelColoursFollowTheSixteenLines) {
    struct Case {
        const char* name;
        std::string tail;  // after the sixteen default lines
        bool shaded;
        bool colours;
    };
    const Case cases[] = {
        {"sixteen lines only", "", false, true},
        {"shaded on, colours off", "1\n0\n", true, false},
        {"shaded only", "1\n", true, true},
        {"flags other than 0 or 1", "2\n7\n", false, true},
        {"text instead of a flag", "x 0\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState view;
        ASSERT_EQ(parseSettings(kSixteenDefaultLines + c.tail, view), SettingsText::Read);
        EXPECT_EQ(view.shadedMode, c.shaded);
        EXPECT_EQ(view.modelColors, c.colours);
        EXPECT_TRUE(view.solidMode);
        EXPECT_EQ(view.windowWidth, 400);
    }
    // The first sixteen lines are written as they always were.
    ViewState view;
    ASSERT_EQ(parseSettings(kSixteenDefaultLines, view), SettingsText::Read);
    view.shadedMode = true;
    view.modelColors = false;
    // Only the first two values after the sixteen lines differ from the defaults.
    EXPECT_EQ(formatSettings(view),
              std::string(kSixteenDefaultLines) + "1\n0\n1\n0\n1\n" + kLinesAfterTheAxis);
    ViewState back;
    ASSERT_EQ(parseSettings(formatSettings(view), back), SettingsText::Read);
    EXPECT_TRUE(back.shadedMode);
    EXPECT_FALSE(back.modelColors);
}

// The tails begin with lines seventeen and eighteen, so the third value in each is the one under
// test. A file that stops before it leaves fast interaction on.
TEST(Settings, FastInteractionIsLineNineteenAndOnByDefault) {
    struct Case {
        const char* name;
        std::string tail;  // after the sixteen default lines
        bool fast;
    };
    const Case cases[] = {
        {"eighteen lines only", "0\n1\n", true},
        {"off", "0\n1\n0\n", false},
        {"on", "1\n1\n1\n", true},
        {"a flag other than 0 or 1", "0\n1\n5\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState view;
        ASSERT_EQ(parseSettings(kSixteenDefaultLines + c.tail, view), SettingsText::Read);
        EXPECT_EQ(view.fastInteraction, c.fast);
    }
    ViewState view;
    ASSERT_EQ(parseSettings(kDefaultFile, view), SettingsText::Read);
    view.fastInteraction = false;
    EXPECT_EQ(formatSettings(view),
              std::string(kSixteenDefaultLines) + "0\n1\n0\n0\n1\n" + kLinesAfterTheAxis);
}

// Each value is judged alone: a turntable flag of 2 is ignored, yet the 2 on the next line still
// selects z. An axis that is out of range, or missing, leaves y.
TEST(Settings, TurntableAndUpAxisAreLinesTwentyAndTwentyOne) {
    struct Case {
        const char* name;
        std::string tail;  // after the sixteen default lines
        bool turntable;
        int32_t upAxis;
    };
    const Case cases[] = {
        {"sixteen lines only", "", false, kUpAxisY},
        {"nineteen lines only", "0\n1\n1\n", false, kUpAxisY},
        {"turntable on, z up", "0\n1\n1\n1\n2\n", true, kUpAxisZ},
        {"turntable on, axis line missing", "0\n1\n1\n1\n", true, kUpAxisY},
        {"an axis other than 1 or 2", "0\n1\n1\n0\n3\n", false, kUpAxisY},
        {"a negative axis", "0\n1\n1\n0\n-2\n", false, kUpAxisY},
        {"text in place of the axis", "0\n1\n1\n1\nz\n", true, kUpAxisY},
        {"a turntable flag of 2", "0\n1\n1\n2\n2\n", false, kUpAxisZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState view;
        ASSERT_EQ(parseSettings(kSixteenDefaultLines + c.tail, view), SettingsText::Read);
        EXPECT_EQ(view.turntable, c.turntable);
        EXPECT_EQ(view.upAxis, c.upAxis);
        // The sixteen lines read as they always did.
        EXPECT_TRUE(view.solidMode);
        EXPECT_TRUE(view.saveSettingsOnExit);
        EXPECT_EQ(view.windowX, 150);
        EXPECT_EQ(view.windowHeight, 400);
        EXPECT_FLOAT_EQ(view.depthCue, 0.3f);
    }
    // The round trip starts from the default file and changes two values, so the expected text
    // differs from it in lines twenty and twenty-one only.
    ViewState view;
    ASSERT_EQ(parseSettings(kDefaultFile, view), SettingsText::Read);
    view.turntable = true;
    view.upAxis = kUpAxisZ;
    const std::string text = formatSettings(view);
    EXPECT_EQ(text, std::string(kSixteenDefaultLines) + "0\n1\n1\n1\n2\n" + kLinesAfterTheAxis);
    ViewState back;
    ASSERT_EQ(parseSettings(text, back), SettingsText::Read);
    EXPECT_TRUE(back.turntable);
    EXPECT_EQ(back.upAxis, kUpAxisZ);
}

// A size of 0.5 or an angle of 181 is refused without touching its neighbours, while 32 and 0 are
// accepted. "nan" still reads as a number, so only that value is dropped and the rest are taken;
// "big" doesn't, so everything after it keeps its value.
TEST(Settings, PointSizeSmoothingReloadAndKeepViewAreLinesTwentyTwoToTwentySix) {
    struct Case {
        const char* name;
        std::string tail;  // after the twenty-one default lines
        float pointSize;
        bool smooth;
        float crease;
        bool reload;
        bool keepView;
    };
    const Case cases[] = {
        {"twenty-one lines only", "", 3.0f, true, 40.0f, true, false},
        {"every line set", "5.5\n0\n12.5\n0\n1\n", 5.5f, false, 12.5f, false, true},
        {"sizes and angles outside their range", "0.5\n1\n181\n1\n0\n", 3.0f, true, 40.0f, true,
         false},
        {"the largest point size, no crease", "32\n1\n0\n1\n0\n", 32.0f, true, 0.0f, true, false},
        {"a size that is not a number is passed over", "nan\n0\n10\n0\n1\n", 3.0f, false, 10.0f,
         false, true},
        {"text in place of the size stops reading", "big\n0\n10\n0\n1\n", 3.0f, true, 40.0f, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState view;
        // The tail goes after all twenty-one earlier lines. Without them its first value would be
        // taken for the shaded mode.
        ASSERT_EQ(
            parseSettings(kSixteenDefaultLines + std::string("0\n1\n1\n0\n1\n") + c.tail, view),
            SettingsText::Read);
        EXPECT_FLOAT_EQ(view.pointSize, c.pointSize);
        EXPECT_EQ(view.smoothShading, c.smooth);
        EXPECT_FLOAT_EQ(view.creaseAngle, c.crease);
        EXPECT_EQ(view.reloadOnChange, c.reload);
        EXPECT_EQ(view.keepView, c.keepView);
        EXPECT_EQ(view.upAxis, kUpAxisY);
    }
    ViewState view;
    ASSERT_EQ(parseSettings(kDefaultFile, view), SettingsText::Read);
    view.pointSize = 7.0f;
    view.smoothShading = false;
    view.creaseAngle = 90.0f;
    view.reloadOnChange = false;
    view.keepView = true;
    const std::string text = formatSettings(view);
    EXPECT_EQ(text, std::string(kSixteenDefaultLines) + "0\n1\n1\n0\n1\n" +
                        "7.000000\n0\n90.000000\n0\n1\n");
    ViewState back;
    ASSERT_EQ(parseSettings(text, back), SettingsText::Read);
    EXPECT_FLOAT_EQ(back.pointSize, 7.0f);
    EXPECT_FALSE(back.smoothShading);
    EXPECT_FLOAT_EQ(back.creaseAngle, 90.0f);
    EXPECT_FALSE(back.reloadOnChange);
    EXPECT_TRUE(back.keepView);
}

// The version is judged before the tag: the first text has the right tag and is still reported as
// another version. The tag only counts once the version matches, as in the last check.
TEST(Settings, LongFirstWordsAreCutAt35Characters) {
    ViewState view;
    EXPECT_EQ(parseSettings(std::string(50, 'x') + " facetor 1", view), SettingsText::OtherVersion);
    // "1.1_BETA" followed directly by more letters is another version, not this one.
    EXPECT_EQ(parseSettings("1.1_BETAX facetor", view), SettingsText::OtherVersion);
    EXPECT_EQ(parseSettings("1.1_BETA " + std::string(40, 'f'), view), SettingsText::WrongTag);
}

TEST(Settings, SaveAllSettingsWritesThePlacement) {
    test::TempDir dir;
    const std::string path = dir.file("facetor.ini");
    ViewState view;
    view.windowX = 20;
    view.windowY = 30;
    view.windowWidth = 640;
    view.windowHeight = 480;
    ASSERT_TRUE(saveSettings(view, path));
    const std::string text = test::readFile(path);
    // After the placement come the show command, always saved as 1, then the shaded mode and the
    // model colours.
    EXPECT_NE(text.find("\n20 30 640 480 1\n0\n1\n"), std::string::npos);
    ViewState back;
    Shown shown;
    ASSERT_EQ(loadSettings(back, path, shown.fn()), SettingsStatus::Loaded);
    EXPECT_EQ(back.windowWidth, 640);
}

// The folder "gone" doesn't exist. A missing file counts as a first start, so the load gets as far
// as writing the defaults and fails there, hence CannotWrite and not CannotRead.
TEST(Settings, UnwritableDirectoryIsReported) {
    test::TempDir dir;
    const std::string path = dir.file("gone/facetor.ini");
    ViewState view;
    Shown shown;
    EXPECT_EQ(loadSettings(view, path, shown.fn()), SettingsStatus::CannotWrite);
    EXPECT_FALSE(saveSettings(view, path));
}

// The view a new settings file gives at start-up, changed as a case says.
ViewState defaultsWith(const std::function<void(ViewState&)>& change) {
    ViewState view;
    applyDefaultSettings(view);
    if (change) {
        change(view);
    }
    return view;
}

// A file of this version that ends early or holds something else than a value: every
// field it does not supply has the value a new file gives it, in the viewer and in the
// snapshot tool (which read through the same function), and the file is left as it is.
TEST(Settings, FieldsTheFileDoesNotSupplyKeepTheDefaults) {
    struct Case {
        const char* text;
        std::function<void(ViewState&)> change;
    };
    // In the fourth text the word stands where the depth cue belongs, so only the four flags
    // before it count. The fifth ends after two colour parts, so the blue keeps its default. In
    // the last, eighteen zeros fill the eleven flags, the depth cue and six colour parts, which
    // leaves 9 and 8 for the window position.
    const Case cases[] = {
        {"1.1_BETA facetor\n1\n0\n",
         [](ViewState& v) {
             v.showCenterOfMass = true;
             v.showAxes = false;
         }},
        {"1.1_BETA facetor\n", nullptr},
        {"1.1_BETA facetor", nullptr},
        {"1.1_BETA facetor\n0\n0\n0\n1\nlots\n0\n",
         [](ViewState& v) {
             v.showAxes = false;
             v.inertialRotation = true;
         }},
        {"1.1_BETA facetor 2 2 2 2 0.5 2 2 2 2 2 2 2 0.25 0.5",
         [](ViewState& v) {
             v.depthCue = 0.5f;
             v.foregroundColor[0] = 0.25f;
             v.foregroundColor[1] = 0.5f;
         }},
        {"1.1_BETA facetor 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 9 8",
         [](ViewState& v) {
             v = ViewState{};
             v.windowX = 9;
             v.windowY = 8;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::TempDir dir;
        const std::string path = dir.file("facetor.ini");
        test::writeFile(path, c.text);
        const ViewState expected = defaultsWith(c.change);

        ViewState viewer;
        Shown shown;
        ASSERT_EQ(loadSettings(viewer, path, shown.fn()), SettingsStatus::Loaded);
        EXPECT_EQ(formatSettings(viewer), formatSettings(expected));
        // Checked by itself, because formatSettings writes 1 whatever the field holds and the
        // comparison above can't see a difference.
        EXPECT_EQ(viewer.showCommand, 1);
        EXPECT_EQ(test::readFile(path), c.text);
        EXPECT_TRUE(shown.messages.empty());

        // Starts with values that aren't the defaults, so the read must set the defaults first;
        // otherwise these would survive wherever the file is silent.
        ViewState tool;
        tool.showAxes = true;
        tool.backgroundColor = {0.5f, 0.5f, 0.5f};
        EXPECT_EQ(readSettingsFile(tool, path), SettingsFile::Read);
        EXPECT_EQ(formatSettings(tool), formatSettings(expected));
    }
}

// Things in the settings file's place that can't be read as a file: each is refused and
// left exactly as it was, never replaced by the defaults.
struct Unreadable {
    const char* name;
    // Makes the thing at path; false when it can't be made here (the case is skipped).
    std::function<bool(const std::string& path)> make;
};

// Some cases depend on who runs the tests: making a device node needs root, while root can read a
// file whatever its permissions. Each of these two returns false for the wrong user and is
// skipped.
std::vector<Unreadable> unreadableThings() {
    return {
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
        {"a link that loops",
         [](const std::string& p) {
             // The two links point at each other, so opening either one never arrives at a file.
             return symlink((p + ".other").c_str(), p.c_str()) == 0 &&
                    symlink(p.c_str(), (p + ".other").c_str()) == 0;
         }},
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"a character device",
         [](const std::string& p) {
             return geteuid() == 0 && mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
         }},
        {"a file without read permission",
         [](const std::string& p) {
             test::writeFile(p, "1.1_BETA facetor\n1\n");
             return chmod(p.c_str(), 0) == 0 && geteuid() != 0;
         }},
    };
}

// A listing of the folder with each entry's type and contents, to see that nothing
// changed.
std::string snapshot(const std::string& dir) {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat info {};
        // lstat looks at a link itself; stat would follow it and fail on the loop.
        lstat(e.path().c_str(), &info);
        out += e.path().filename().string();
        out += ' ';
        out += std::to_string(info.st_mode);
        out += ' ';
        out += std::to_string(info.st_ino);
        // Only regular files are read, since opening a FIFO here could wait for a writer that
        // never comes.
        if (S_ISREG(info.st_mode)) {
            out += ' ';
            out += test::readFile(e.path().string());
        }
        out += '\n';
    }
    return out;
}

// Both places get the same kind of thing, and the folder must look the same after the settings and
// the recent list have been tried. No message is shown: that is for a file that was read and found
// corrupt.
TEST(Settings, SettingsOrListThatCannotBeReadIsKept) {
    for (const Unreadable& thing : unreadableThings()) {
        SCOPED_TRACE(thing.name);
        test::TempDir dir;
        const std::string settings = dir.file("facetor.ini");
        const std::string recent = dir.file("fct_recent.ini");
        if (!thing.make(settings) || !thing.make(recent)) {
            continue;
        }
        const std::string before = snapshot(dir.path);
        ViewState view;
        Shown shown;
        EXPECT_EQ(loadSettings(view, settings, shown.fn()), SettingsStatus::CannotRead);
        EXPECT_TRUE(shown.messages.empty());
        EXPECT_EQ(readSettingsFile(view, settings), SettingsFile::CannotRead);
        RecentList list;
        // A count left from before must be cleared even when the load fails.
        list.recentCount = 3;
        EXPECT_FALSE(loadRecentFiles(list, recent));
        EXPECT_EQ(list.recentCount, 0);
        EXPECT_EQ(snapshot(dir.path), before);
        // Permissions are given back only after the second snapshot, which records the mode and
        // would otherwise differ.
        chmod(settings.c_str(), 0600);
        chmod(recent.c_str(), 0600);
    }
}

// A FIFO in place of either file is refused at once, not waited on until a writer comes.
TEST(Settings, FifoInPlaceOfAConfigFileIsRefusedWithoutWaiting) {
    test::TempDir dir;
    SettingsStatus status = SettingsStatus::Loaded;
    EXPECT_TRUE(test::returnsWithoutWaiting(dir.file("facetor.ini"), [&] {
        ViewState view;
        status = loadSettings(view, dir.file("facetor.ini"), nullptr);
    }));
    EXPECT_EQ(status, SettingsStatus::CannotRead);
    bool loaded = true;
    EXPECT_TRUE(test::returnsWithoutWaiting(dir.file("fct_recent.ini"), [&] {
        RecentList list;
        loaded = loadRecentFiles(list, dir.file("fct_recent.ini"));
    }));
    EXPECT_FALSE(loaded);
}

// Only what a settings file can hold is read: a longer file is read up to that bound.
TEST(Settings, OnlyTheFirstPartOfAnOverlongFileIsRead) {
    test::TempDir dir;
    const std::string path = dir.file("facetor.ini");
    std::string text = "1.1_BETA facetor\n1\n";
    // The spaces bring the text to exactly kMaxSettingsBytes. The reader skips them between
    // values, so without the bound the 0 would be read as the second flag and turn the axes off.
    text.append(kMaxSettingsBytes - text.size(), ' ');
    text += "0\n";  // the second flag, one byte past the bound
    test::writeFile(path, text);
    ViewState view;
    ASSERT_EQ(readSettingsFile(view, path), SettingsFile::Read);
    EXPECT_TRUE(view.showCenterOfMass);
    EXPECT_TRUE(view.showAxes);  // its 0 lies beyond what is read
}

TEST(ConfigDirectory, FollowsXdgConfigHomeAndCreatesIt) {
    test::TempDir dir;
    const char* old = getenv("XDG_CONFIG_HOME");
    // Copied into a string because the setenv calls below may invalidate what getenv returned. The
    // old pointer is used afterwards only to tell whether the variable was set.
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", (dir.path + "/cfg").c_str(), 1);
    EXPECT_EQ(configFilePath("facetor.ini"), dir.path + "/cfg/facetor/facetor.ini");
    EXPECT_TRUE(test::fileExists(dir.path + "/cfg/facetor"));
    // A relative path in this variable is ignored, as the XDG rules ask, and the folder under HOME
    // is used instead.
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    setenv("HOME", dir.path.c_str(), 1);
    EXPECT_EQ(configDirectory(), dir.path + "/.config/facetor");
    if (old != nullptr) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace facetor
