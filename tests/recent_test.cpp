#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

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

// The bytes this process has read so far, as the kernel counts them for every read call.
std::optional<uint64_t> bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> entryLines(const RecentList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < kMaxRecent; ++i) {
        out.push_back(std::to_string(list.recentFiles[i].length) + " " + list.recentFiles[i].text);
    }
    out.push_back(std::to_string(list.recentCount));
    return out;
}

// Ten entries of the longest text, each number as wide as a 32-bit one is written and
// every line ended by CR LF: the largest list the file can hold, short of blanks.
std::string widestTenEntries(const std::string& blanks) {
    std::string text = blanks + "+0000000010\r\n";
    for (int i = 0; i < kMaxRecent; ++i) {
        text += blanks + "+0000000259\r\n" + blanks;
        text += std::string(kMaxRecentPath - 1, static_cast<char>('a' + i)) + "z\r\n";
    }
    return text;
}

// A list file is read no further than ten entries can reach, and what is read is what
// the whole file gives whenever its entries lie in that part: a file made huge after
// them (sparse, so nothing is written) costs a few kilobytes.
TEST(RecentFiles, HugeFileReadsItsEntriesAndNoMore) {
    const std::string blanksToTheCap((kMaxRecentBytes - widestTenEntries("").size()) / 21, ' ');
    const struct {
        const char* name;
        std::string text;
        int32_t count;
    } cases[] = {
        {"as the list is written", "3\n5\n/a/b1\n5\n/a/b2\n5\n/a/b3\n", 3},
        {"the widest ten entries", widestTenEntries(""), 10},
        {"the widest ten entries with blanks up to the bound", widestTenEntries(blanksToTheCap),
         10},
        {"a damaged list", "12\n1\na\n3\nbc", 2},
        {"a text longer than its length", "1\n2\nabcdef\n", 1},
    };
    const std::optional<uint64_t> before = bytesReadByProcess();
    if (!before) {
        GTEST_SKIP() << "this system does not count the bytes a process reads";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.text.size(), kMaxRecentBytes);
        for (const size_t size : {c.text.size(), size_t{300} << 20}) {
            SCOPED_TRACE(size);
            // What reading the whole file gives: its reading never gets past the entries,
            // so the zeros of the tail past twice the bound take no part in it.
            std::string head = c.text;
            head.resize(std::min(size, 2 * kMaxRecentBytes), '\0');
            RecentList whole;
            parseRecentFiles(head, whole);
            test::TempDir dir;
            const std::string file = dir.file("fct_recent.ini");
            test::writeFile(file, c.text);
            ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0);
            RecentList list;
            const uint64_t start = *bytesReadByProcess();
            ASSERT_TRUE(loadRecentFiles(list, file));
            const uint64_t read = *bytesReadByProcess() - start;
            EXPECT_EQ(entryLines(list), entryLines(whole));
            EXPECT_EQ(list.recentCount, c.count);
            // The counter's own file is read in between too.
            EXPECT_LT(read, kMaxRecentBytes + 4096);
        }
    }
}

// Whatever lies past the bound is not looked at: an entry that ends on the bound's last
// byte is read, one that starts just past it is not.
TEST(RecentFiles, EntryPastTheBoundIsNotRead) {
    const std::string second = "1\nb";
    for (const size_t shift : {size_t{0}, second.size()}) {
        SCOPED_TRACE(shift);
        std::string text = "2\n1\na\n";
        text.append(kMaxRecentBytes - text.size() - second.size() + shift, ' ');
        text += second;
        test::TempDir dir;
        const std::string file = dir.file("fct_recent.ini");
        test::writeFile(file, text);
        RecentList list;
        ASSERT_TRUE(loadRecentFiles(list, file));
        EXPECT_EQ(texts(list), shift == 0 ? (std::vector<std::string>{"a", "b"})
                                          : (std::vector<std::string>{"a"}));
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
