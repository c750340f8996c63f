/*
 * Checks the recent-files list in memory against the text file it is stored in. The file-backed
 * tests add paths to a RecentList with addRecentFile, which also rewrites the file, then compare
 * the list, the file's bytes or a second list loaded from the same file. The file holds a count
 * line and then, newest first, a length line and a path line for each entry. Each of these tests
 * has its own temporary directory, so no entries carry over. The damaged-input cases skip the disk
 * and hand their text straight to parseRecentFiles.
 */
#include <gtest/gtest.h>

#include "persist/recent.h"
#include "test_support.h"

namespace facetor {
namespace {

// Goes by recentCount, so slots past the count take no part in the comparisons.
std::vector<std::string> texts(const RecentList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.recentCount; ++i) {
        out.push_back(list.recentFiles[i].text);
    }
    return out;
}

TEST(RecentFiles, NewestFirstInListAndFile) {
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    // Nothing has been added yet, but the load succeeds and leaves the file of an empty list
    // behind.
    ASSERT_TRUE(loadRecentFiles(list, file));
    EXPECT_EQ(test::readFile(file), "0\n");
    for (const char* p : {"a", "b", "c"}) {
        ASSERT_TRUE(addRecentFile(list, p, file));
    }
    EXPECT_EQ(texts(list), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(test::readFile(file), "3\n1\nc\n1\nb\n1\na\n");
}

// Adding a path again neither moves nor merges the earlier entry: a, b, a gives three entries.
TEST(RecentFiles, SamePathTwiceIsKeptTwice) {
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    for (const char* p : {"a", "b", "a"}) {
        addRecentFile(list, p, file);
    }
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "a"}));
}

TEST(RecentFiles, EleventhDropsTheOldest) {
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    for (int i = 0; i < 11; ++i) {
        addRecentFile(list, "model" + std::to_string(i) + ".off", file);
    }
    // The names run from model0 to model10, so with ten slots model10 is in slot 0, model1 in slot
    // 9, and model0 is gone.
    EXPECT_EQ(list.recentCount, 10);
    EXPECT_EQ(list.recentFiles[0].text, "model10.off");
    EXPECT_EQ(list.recentFiles[9].text, "model1.off");
    RecentList back;
    ASSERT_TRUE(loadRecentFiles(back, file));
    EXPECT_EQ(texts(back), texts(list));
}

TEST(RecentFiles, PathWithBlanksReadsBackWhole) {
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    addRecentFile(list, "/home/me/my models/cube one.off", file);
    RecentList back;
    loadRecentFiles(back, file);
    EXPECT_EQ(texts(back), (std::vector<std::string>{"/home/me/my models/cube one.off"}));
    // The length counts the blanks too: 9 for "/home/me/", 10 for "my models/" and 12 for "cube
    // one.off".
    EXPECT_EQ(back.recentFiles[0].length, 31);
}

// The stored length, 4 for "odd\r", is what tells a carriage return in the path from one that
// belongs to the line break.
TEST(RecentFiles, PathEndingInCarriageReturnReadsBackWhole) {
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    addRecentFile(list, "odd\r", file);
    addRecentFile(list, "b", file);
    RecentList back;
    ASSERT_TRUE(loadRecentFiles(back, file));
    EXPECT_EQ(texts(back), (std::vector<std::string>{"b", "odd\r"}));
}

TEST(RecentFiles, PathLongerThanAnEntryIsKeptOut) {
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    addRecentFile(list, "a", file);
    // 259 characters is the longest path that fits. One more is left out, and the list stays as it
    // was, with this path still in front.
    addRecentFile(list, std::string(259, 'x'), file);
    addRecentFile(list, std::string(260, 'y'), file);
    EXPECT_EQ(list.recentCount, 2);
    EXPECT_EQ(list.recentFiles[0].text.size(), 259u);
}

// A line feed would end the entry's line early, and blanks at the start of a line are
// passed over when it is read (a name of blanks alone takes the next line with it): such
// a path is left out of the list and the file, which still reads back whole, and the log
// says why.
TEST(RecentFiles, PathTheFileCannotGiveBackIsKeptOut) {
    const std::string lineFeed =
        "a path holding a line feed is not kept in the recent-files list\n";
    const std::string blank = "a path starting with a blank is not kept in the recent-files list\n";
    const struct {
        const char* path;
        // Refers to one of the two strings above, which must outlive this table.
        const std::string& log;
    } cases[] = {
        {"/home/me/a\n5\nevil.off", lineFeed},
        {"ends\n", lineFeed},
        {"\n", lineFeed},
        {"   ", blank},
        {" lead.off", blank},
        {"\tlead.off", blank},
    };
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    addRecentFile(list, "old.off", file);
    addRecentFile(list, "older.off", file);
    const std::string before = test::readFile(file);
    // The cases share one list and one file, so an entry that slipped in would fail the cases
    // after it as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        // Leaving a path out still returns true; only the log shows that it was not kept.
        EXPECT_TRUE(addRecentFile(list, c.path, file));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(texts(list), (std::vector<std::string>{"older.off", "old.off"}));
        EXPECT_EQ(test::readFile(file), before);
    }
    RecentList back;
    ASSERT_TRUE(loadRecentFiles(back, file));
    EXPECT_EQ(texts(back), texts(list));
}

// A count larger than the entries present shrinks to those read: 2 before a single entry gives a
// list of one. A length is an upper limit, because a line break ends the path sooner: 10 before
// "short" gives five characters.
TEST(RecentFiles, DamagedFilesGiveDefinedLists) {
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"-4\n1\na\n", {}},
        {"12\n1\na\n", {"a"}},  // count clamped to 10, then the file ends
        {"2\n3\nabc\n", {"abc"}},
        {"2\n1\nabc\n1\nd\n", {"a"}},  // "bc" is not a length: reading stops
        {"1\n10\nshort\n", {"short"}},
        {"1\n3\nabc", {"abc"}},
        {"1\n0\n\n", {""}},
        {"2\n1\r\na\r\n1\r\nb\r\n", {"a", "b"}},
        {"1\n5\na\r\n", {"a"}},    // shorter than its length: ends at the line break
        {"1\n2\na\r\n", {"a\r"}},  // a carriage return within the length is text
    };
    for (const auto& c : cases) {
        RecentList list;
        parseRecentFiles(c.text, list);
        EXPECT_EQ(texts(list), c.expected) << c.text;
        // Slots past the count must be empty whatever the input was.
        for (int i = list.recentCount; i < kMaxRecent; ++i) {
            EXPECT_TRUE(list.recentFiles[i].text.empty());
        }
    }
}

TEST(RecentFiles, ClearedListIsTheSingleLineZero) {
    test::TempDir dir;
    const std::string file = dir.file("fct_recent.ini");
    RecentList list;
    addRecentFile(list, "a", file);
    // Lowering the count is enough to clear the list: saving goes by recentCount, so the text
    // still in slot 0 is not written.
    list.recentCount = 0;
    ASSERT_TRUE(saveRecentFiles(list, file));
    EXPECT_EQ(test::readFile(file), "0\n");
}

}  // namespace
}  // namespace facetor
