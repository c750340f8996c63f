#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/off.h"
#include "io/atomic_file.h"
#include "persist/recent.h"
#include "persist/settings.h"
#include "test_support.h"

namespace facetor {
namespace {

// Names of everything in a directory, so a temporary file left behind shows.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes every write of the temporary file fail from the given byte on, as a full disk
// would, for the life of the object.
struct FullDisk {
    explicit FullDisk(size_t failFrom = 0) {
        setWriteFaultHook([this, failFrom](size_t written) {
            ++calls;
            return written < failFrom;
        });
    }
    ~FullDisk() { setWriteFaultHook(nullptr); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    int calls = 0;
};

ViewState changedView() {
    ViewState view;
    view.showAxes = true;
    view.wireframeMode = true;
    view.depthCue = 0.75f;
    view.windowX = 20;
    view.windowY = 30;
    view.windowWidth = 640;
    view.windowHeight = 480;
    return view;
}

Mesh square() {
    Mesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.polygonSizes = {4};
    m.polygons = {0, 1, 2, 3};
    finishMesh(m);
    return m;
}

struct SaveCase {
    const char* name;
    const char* fileName;
    // Saves into path; the state it saves lives in the case so a retry can reuse it.
    std::function<bool(const std::string& path)> save;
};

// Every writer of a file that must not be lost: the settings, the recent list (saved
// as a whole and through adding a path) and a saved model.
std::vector<SaveCase> saveCases(RecentList& recent, ViewState& view) {
    return {
        {"saveSettings", "facetor.ini",
         [&view](const std::string& path) { return saveSettings(view, path); }},
        {"writeDefaultSettings", "facetor.ini",
         [&view](const std::string& path) { return writeDefaultSettings(view, path); }},
        {"saveRecentFiles", "fct_recent.ini",
         [&recent](const std::string& path) { return saveRecentFiles(recent, path); }},
        {"addRecentFile", "fct_recent.ini",
         [&recent](const std::string& path) {
             return addRecentFile(recent, "/models/new one.obj", path);
         }},
        {"writeOff", "model.off",
         [](const std::string& path) { return writeOff(square(), path.c_str()); }},
    };
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string old = "old contents\nthat must survive\n";
    RecentList recent;
    ViewState view = changedView();
    for (const SaveCase& c : saveCases(recent, view)) {
        SCOPED_TRACE(c.name);
        recent = RecentList{};
        recent.recentFiles[0] = {3, "a.x"};
        recent.recentCount = 1;
        test::TempDir dir;
        const std::string path = dir.file(c.fileName);
        test::writeFile(path, old);
        {
            FullDisk disk;
            EXPECT_FALSE(c.save(path));
            EXPECT_GT(disk.calls, 0);
        }
        EXPECT_EQ(test::readFile(path), old);
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{c.fileName});

        // The state in memory is still whole: the next save, with room on the disk,
        // writes it out.
        ASSERT_TRUE(c.save(path));
        EXPECT_NE(test::readFile(path), old);
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{c.fileName});
    }
}

TEST(AtomicFile, FailedWriteWithoutAnOldFileLeavesNothing) {
    RecentList recent;
    ViewState view = changedView();
    for (const SaveCase& c : saveCases(recent, view)) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FullDisk disk;
        EXPECT_FALSE(c.save(dir.file(c.fileName)));
        EXPECT_TRUE(entries(dir.path).empty());
    }
}

TEST(AtomicFile, SettingsAndListAfterAFailedSaveAreTheOnesLaterSaved) {
    test::TempDir dir;
    const std::string settingsPath = dir.file("facetor.ini");
    const std::string recentPath = dir.file("fct_recent.ini");
    const ViewState view = changedView();
    RecentList recent;
    {
        FullDisk disk;
        EXPECT_FALSE(saveSettings(view, settingsPath));
        EXPECT_FALSE(addRecentFile(recent, "a.obj", recentPath));
        EXPECT_FALSE(addRecentFile(recent, "b.obj", recentPath));
    }
    // The list took both paths although neither write reached the disk.
    ASSERT_EQ(recent.recentCount, 2);
    EXPECT_EQ(recent.recentFiles[0].text, "b.obj");
    ASSERT_TRUE(addRecentFile(recent, "c.obj", recentPath));
    EXPECT_EQ(test::readFile(recentPath), "3\n5\nc.obj\n5\nb.obj\n5\na.obj\n");

    ASSERT_TRUE(saveSettings(view, settingsPath));
    ViewState back;
    EXPECT_EQ(loadSettings(back, settingsPath, nullptr), SettingsStatus::Loaded);
    EXPECT_TRUE(back.wireframeMode);
    EXPECT_EQ(back.windowWidth, 640);
}

// A model large enough to be written in several pieces: the disk fills up after the
// first, so the temporary file held part of the text when the write failed.
TEST(AtomicFile, OffFailingPartWayLeavesNoFileThatLooksComplete) {
    Mesh big;
    const int n = 120000;
    for (int i = 0; i < n; ++i) {
        big.vertices.insert(big.vertices.end(), {i * 1.5f, -i * 0.25f, 1000.0f + i});
    }
    for (int i = 0; i + 2 < n; i += 3) {
        big.polygonSizes.push_back(3);
        big.polygons.insert(big.polygons.end(), {i, i + 1, i + 2});
    }
    finishMesh(big);
    ASSERT_GT(formatOff(big).size(), size_t{2} << 20);

    test::TempDir dir;
    const std::string path = dir.file("big.off");
    {
        FullDisk disk(1);  // the first piece goes through, the next one fails
        EXPECT_FALSE(writeOff(big, path.c_str()));
        EXPECT_GE(disk.calls, 2);
    }
    EXPECT_TRUE(entries(dir.path).empty());

    test::writeFile(path, "OFF\n0 0 0\n");
    {
        FullDisk disk(1);
        EXPECT_FALSE(writeOff(big, path.c_str()));
    }
    EXPECT_EQ(test::readFile(path), "OFF\n0 0 0\n");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"big.off"});
}

TEST(AtomicFile, DirectoryThatIsGoneFailsWithoutCreatingIt) {
    test::TempDir dir;
    const std::string gone = dir.file("gone");
    EXPECT_FALSE(writeFileAtomically((gone + "/facetor.ini").c_str(), "x"));
    EXPECT_FALSE(saveSettings(changedView(), gone + "/facetor.ini"));
    EXPECT_FALSE(test::fileExists(gone));
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissionsAndNewFilesFollowTheUmask) {
    test::TempDir dir;
    const std::string path = dir.file("facetor.ini");
    test::writeFile(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(path.c_str(), "new"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::readFile(path), "new");

    const mode_t mask = umask(022);
    const std::string fresh = dir.file("fct_recent.ini");
    ASSERT_TRUE(writeFileAtomically(fresh.c_str(), "0\n"));
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(AtomicFile, EmptyContentsReplaceTheFile) {
    test::TempDir dir;
    const std::string path = dir.file("empty.off");
    test::writeFile(path, "old");
    ASSERT_TRUE(writeFileAtomically(path.c_str(), ""));
    EXPECT_EQ(test::readFile(path), "");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"empty.off"});
}

}  // namespace
}  // namespace facetor
