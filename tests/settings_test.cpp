#include <gtest/gtest.h>

#include "persist/config_dir.h"
#include "persist/settings.h"
#include "test_support.h"

namespace facetor {
namespace {

// The sixteen lines of the format, then the shaded mode (off) and model colours (on).
constexpr const char* kSixteenDefaultLines =
    "1.1_BETA facetor\n0\n1\n0\n0\n0.300000\n0\n1\n0\n1\n0\n1\n1\n"
    "1.000000 1.000000 1.000000\n0.000000 0.501961 1.000000\n150 150 400 400 1\n";
const std::string kDefaultFile = std::string(kSixteenDefaultLines) + "0\n1\n";

struct Shown {
    std::vector<std::string> messages;
    ShowMessageFn fn() {
        return [this](const char* text) { messages.emplace_back(text); };
    }
};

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
    ASSERT_EQ(parseSettings("1.1_BETA facetor 1 abc 1 1", other), SettingsText::Read);
    EXPECT_TRUE(other.showCenterOfMass);
    EXPECT_FALSE(other.showAxes);
    EXPECT_FALSE(other.inertialRotation);
}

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
    EXPECT_EQ(formatSettings(view), std::string(kSixteenDefaultLines) + "1\n0\n");
    ViewState back;
    ASSERT_EQ(parseSettings(formatSettings(view), back), SettingsText::Read);
    EXPECT_TRUE(back.shadedMode);
    EXPECT_FALSE(back.modelColors);
}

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
    EXPECT_NE(text.find("\n20 30 640 480 1\n0\n1\n"), std::string::npos);
    ViewState back;
    Shown shown;
    ASSERT_EQ(loadSettings(back, path, shown.fn()), SettingsStatus::Loaded);
    EXPECT_EQ(back.windowWidth, 640);
}

TEST(Settings, UnwritableDirectoryIsReported) {
    ViewState view;
    Shown shown;
    EXPECT_EQ(loadSettings(view, "/nonexistent-dir/facetor.ini", shown.fn()),
              SettingsStatus::CannotWrite);
    EXPECT_FALSE(saveSettings(view, "/nonexistent-dir/facetor.ini"));
}

TEST(ConfigDirectory, FollowsXdgConfigHomeAndCreatesIt) {
    test::TempDir dir;
    const char* old = getenv("XDG_CONFIG_HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", (dir.path + "/cfg").c_str(), 1);
    EXPECT_EQ(configFilePath("facetor.ini"), dir.path + "/cfg/facetor/facetor.ini");
    EXPECT_TRUE(test::fileExists(dir.path + "/cfg/facetor"));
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
