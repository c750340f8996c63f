/*
 * Drives openModelFile the way the shell does and looks at what it leaves behind: the scene, the
 * view state, the recent list in memory and its file. Each test makes its own Session, so no state
 * passes from one to the next. The order of effects matters here: a path enters the recent list
 * before the file is judged, while the scene changes only after a successful reading.
 */
#include <gtest/gtest.h>

#include "shell/open_model.h"
#include "test_support.h"

namespace facetor {
namespace {

TEST(StripQuotes, KeepsTextUpToTheClosingQuote) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"my model.obj\"", "my model.obj"},
        {"\"my model.obj\" trailing", "my model.obj"},
        {"\"unclosed.obj", "unclosed.obj"},
        {"plain.obj", "plain.obj"},
        {"\"\"", ""},
    };
    for (const auto& [in, out] : cases) {
        // A copy is needed because stripQuotes edits the string in place.
        std::string path = in;
        stripQuotes(path);
        EXPECT_EQ(path, out) << in;
    }
}

// The references are shorthands for members of shell and must be declared after it, since members
// are initialised in order of declaration.
struct Session {
    test::TempDir dir;
    Shell shell;
    Scene& scene = shell.scene;
    ViewState& view = shell.view;
    RecentList& recent = shell.recent;
    std::string& recentFile = shell.recentPath;

    // Puts the recent list into the temporary directory, so it starts without entries and goes
    // away with the session.
    Session() { shell.recentPath = dir.file("fct_recent.ini"); }

    // The path is taken by value, which gives openModelFile a string of its own to work on even
    // when a test passes a literal. The message is fetched on each call and handed out if error is
    // not null.
    bool open(std::string path, bool skipRecent, std::string* error = nullptr) {
        std::string message;
        const bool ok = openModelFile(shell, path, skipRecent, message);
        if (error != nullptr) {
            *error = message;
        }
        return ok;
    }
};

TEST(OpenModelFile, QuotedPathWithBlanksOpensAndIsRecordedUnquoted) {
    Session s;
    const std::string model = s.dir.file("my cube.off");
    test::writeFile(model, "OFF 3 1 0 0 0 0 1 0 0 0 1 0 3 0 1 2");
    // Cleared first, so that the true checked below can only come from this open.
    s.view.modelLoaded = false;
    ASSERT_TRUE(s.open("\"" + model + "\"", false));
    EXPECT_TRUE(s.view.modelLoaded);
    EXPECT_EQ(s.scene.format, ModelFormat::Off);
    EXPECT_EQ(s.scene.meshCount, 1);
    EXPECT_EQ(s.recent.recentFiles[0].text, model);
    // The file holds the number of entries, then for each its length and its text. The length is
    // that of the path without quotes.
    EXPECT_EQ(test::readFile(s.recentFile),
              "1\n" + std::to_string(model.size()) + "\n" + model + "\n");
}

TEST(OpenModelFile, UnsupportedNameIsRecordedFirstThenRefused) {
    Session s;
    // Capturing has to start before the open, as the message goes to stderr as well as into the
    // error string.
    testing::internal::CaptureStderr();
    std::string error;
    EXPECT_FALSE(s.open("notes.txt", false, &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ">FATAL ERROR --> Unsuported file format!!\n");
    EXPECT_EQ(error, ">FATAL ERROR --> Unsuported file format!!\n");
    // Loading into a fresh list proves that the name reached the file and not just the list in
    // memory.
    RecentList next;
    loadRecentFiles(next, s.recentFile);
    EXPECT_EQ(next.recentFiles[0].text, "notes.txt");
}

TEST(OpenModelFile, RecentEntryLeavesTheListAndFileAlone) {
    Session s;
    const std::string model = s.dir.file("a.off");
    test::writeFile(model, "OFF 3 1 0 0 0 0 1 0 0 0 1 0 3 0 1 2");
    ASSERT_TRUE(s.open(model, false));
    const std::string before = test::readFile(s.recentFile);
    // The second open passes skipRecent, so neither the count nor a byte of the file may change.
    ASSERT_TRUE(s.open(model, true));
    EXPECT_EQ(s.recent.recentCount, 1);
    EXPECT_EQ(test::readFile(s.recentFile), before);
}

TEST(OpenModelFile, RefusedFileKeepsTheOpenModel) {
    Session s;
    const std::string good = s.dir.file("a.off");
    const std::string bad = s.dir.file("b.off");
    test::writeFile(good, "OFF 3 1 0 0 0 0 1 0 0 0 1 0 3 0 1 2");
    test::writeFile(bad, "COFF 3 1 0");
    ASSERT_TRUE(s.open(good, false));
    testing::internal::CaptureStderr();
    std::string error;
    EXPECT_FALSE(s.open(bad, false, &error));
    // Ends the capture; the text is dropped because the error string is checked instead.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "File, " + bad + ", is not a valid OFF file.\n");
    EXPECT_EQ(s.scene.meshCount, 1);
    EXPECT_EQ(s.scene.meshes[0].vertexCount, 3);
    // The refused path is at the front all the same, since recording comes before reading.
    EXPECT_EQ(s.recent.recentFiles[0].text, bad);
}

}  // namespace
}  // namespace facetor
