#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

Scene square() {
    test::MeshCopy m;
    m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.polygonSizes = {4};
    m.polygons = {0, 1, 2, 3};
    return test::sceneOf({m});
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
    test::MeshCopy mesh;
    const int n = 120000;
    for (int i = 0; i < n; ++i) {
        mesh.vertices.insert(mesh.vertices.end(), {i * 1.5f, -i * 0.25f, 1000.0f + i});
    }
    for (int i = 0; i + 2 < n; i += 3) {
        mesh.polygonSizes.push_back(3);
        mesh.polygons.insert(mesh.polygons.end(), {i, i + 1, i + 2});
    }
    const Scene big = test::sceneOf({mesh});
    ASSERT_GT(formatOff(big, big.meshes[0]).size(), size_t{2} << 20);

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

bool isLink(const std::string& path, const std::string& text) {
    char got[4096];
    const ssize_t n = readlink(path.c_str(), got, sizeof got);
    return n >= 0 && std::string(got, static_cast<size_t>(n)) == text;
}

mode_t typeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Resets the state a save case writes, so two saves of a case write the same text.
void resetState(RecentList& recent, ViewState& view) {
    recent = RecentList{};
    recent.recentFiles[0] = {3, "a.x"};
    recent.recentCount = 1;
    view = changedView();
}

// What a case writes into an ordinary new file.
std::string plainText(const SaveCase& c, RecentList& recent, ViewState& view) {
    test::TempDir plain;
    resetState(recent, view);
    EXPECT_TRUE(c.save(plain.file(c.fileName)));
    resetState(recent, view);
    return test::readFile(plain.file(c.fileName));
}

struct LinkShape {
    const char* name;
    // Links made in order inside the folder: the link's name and its text ("@" stands
    // for the folder's own absolute path).
    std::vector<std::pair<std::string, std::string>> links;
};

const LinkShape kLinkShapes[] = {
    {"relative", {{"file", "real/file"}}},
    {"absolute", {{"file", "@/real/file"}}},
    {"chain of two", {{"hop", "real/file"}, {"file", "hop"}}},
    {"relative to the link's own folder", {{"links/to", "../real/file"}, {"file", "links/to"}}},
};

// The link stays as it was and the file it finally names is replaced whole, or created
// when the link dangles; no temporary file is left in any of the folders.
TEST(AtomicFile, SymbolicLinkIsFollowedToTheFileItNames) {
    for (const LinkShape& shape : kLinkShapes) {
        for (const bool targetExists : {true, false}) {
            SCOPED_TRACE(std::string(shape.name) + (targetExists ? "" : ", dangling"));
            test::TempDir dir;
            std::filesystem::create_directory(dir.file("real"));
            std::filesystem::create_directory(dir.file("links"));
            std::vector<std::pair<std::string, std::string>> made;
            for (const auto& [name, text] : shape.links) {
                std::string t = text[0] == '@' ? dir.path + text.substr(1) : text;
                ASSERT_EQ(symlink(t.c_str(), dir.file(name).c_str()), 0);
                made.emplace_back(dir.file(name), t);
            }
            if (targetExists) {
                test::writeFile(dir.file("real/file"), "old\n");
                ASSERT_EQ(chmod(dir.file("real/file").c_str(), 0640), 0);
            }
            ASSERT_TRUE(writeFileAtomically(dir.file("file").c_str(), "new\n"));
            for (const auto& [link, text] : made) {
                EXPECT_TRUE(isLink(link, text)) << link;
            }
            EXPECT_EQ(typeOf(dir.file("real/file")), S_IFREG);
            EXPECT_EQ(test::readFile(dir.file("real/file")), "new\n");
            EXPECT_EQ(entries(dir.file("real")), std::vector<std::string>{"file"});
            size_t inLinks = 0;
            for (const auto& link : shape.links) {
                inLinks += link.first.starts_with("links/") ? 1 : 0;
            }
            EXPECT_EQ(entries(dir.file("links")).size(), inLinks);
            if (targetExists) {
                struct stat info {};
                ASSERT_EQ(stat(dir.file("real/file").c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, 0640u);
            }
        }
    }
}

// Settings, recent list and models alike: a link to a dotfile kept elsewhere stays a
// link, and the file behind it gets what a plain save writes.
TEST(AtomicFile, EverySaveWritesThroughALink) {
    RecentList recent;
    ViewState view;
    for (const SaveCase& c : saveCases(recent, view)) {
        SCOPED_TRACE(c.name);
        const std::string expected = plainText(c, recent, view);
        test::TempDir dir;
        std::filesystem::create_directory(dir.file("dotfiles"));
        const std::string real = dir.file("dotfiles/") + c.fileName;
        test::writeFile(real, "old\n");
        const std::string link = dir.file(c.fileName);
        ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
        ASSERT_TRUE(c.save(link));
        EXPECT_TRUE(isLink(link, real));
        EXPECT_EQ(test::readFile(real), expected);
        EXPECT_EQ(entries(dir.file("dotfiles")), std::vector<std::string>{c.fileName});
    }
}

TEST(AtomicFile, LinksInALoopFailAndStay) {
    test::TempDir dir;
    ASSERT_EQ(symlink("b", dir.file("a").c_str()), 0);
    ASSERT_EQ(symlink("a", dir.file("b").c_str()), 0);
    EXPECT_FALSE(writeFileAtomically(dir.file("a").c_str(), "x"));
    EXPECT_TRUE(isLink(dir.file("a"), "b"));
    EXPECT_TRUE(isLink(dir.file("b"), "a"));
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"a", "b"}));
}

// A pipe is written into, not replaced: the reader on the other end gets the whole text,
// also one far larger than the pipe holds at once, and the FIFO is still there.
TEST(AtomicFile, FifoWithAReaderIsWrittenInPlace) {
    RecentList recent;
    ViewState view;
    std::vector<SaveCase> cases = saveCases(recent, view);
    const std::string big(3 << 20, 'z');
    cases.push_back({"large text", "big.fifo", [&big](const std::string& path) {
                         return writeFileAtomically(path.c_str(), big);
                     }});
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = plainText(c, recent, view);
        test::TempDir dir;
        const std::string fifo = dir.file(c.fileName);
        test::FifoReader reader(fifo);
        ASSERT_TRUE(reader.ready);
        EXPECT_TRUE(c.save(fifo));
        EXPECT_EQ(reader.finish(), expected);
        EXPECT_EQ(typeOf(fifo), S_IFIFO);
        EXPECT_EQ(entries(dir.path),
                  (std::vector<std::string>{c.fileName, c.fileName + std::string(".got")}));
    }
}

// Nobody reads the pipe: the write fails at once instead of waiting for ever.
TEST(AtomicFile, FifoWithoutAReaderFailsAndStays) {
    RecentList recent;
    ViewState view = changedView();
    for (const SaveCase& c : saveCases(recent, view)) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string fifo = dir.file(c.fileName);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_FALSE(c.save(fifo));
        EXPECT_EQ(typeOf(fifo), S_IFIFO);
        EXPECT_EQ(entries(dir.path), std::vector<std::string>{c.fileName});
    }
}

// Devices made in the test's folder: one that takes everything and one that is always
// full. Each is written into, never replaced, and the full one's failure is reported.
TEST(AtomicFile, CharacterDeviceIsWrittenInPlace) {
    if (const std::string why = test::needsRoot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    RecentList recent;
    ViewState view = changedView();
    for (const SaveCase& c : saveCases(recent, view)) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string sink = dir.file("sink");
        const std::string full = dir.file("full");
        ASSERT_EQ(mknod(sink.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
        ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
        EXPECT_TRUE(c.save(sink));
        EXPECT_FALSE(c.save(full));
        EXPECT_EQ(typeOf(sink), S_IFCHR);
        EXPECT_EQ(typeOf(full), S_IFCHR);
        EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"full", "sink"}));
    }
}

// A folder that can't be written: permissions do not stop root, so as root it is a small
// file system mounted read-only. The failure is reported and the old file is unchanged.
TEST(AtomicFile, ReadOnlyFolderIsReportedAndTheOldFileStays) {
    RecentList recent;
    ViewState view = changedView();
    for (const SaveCase& c : saveCases(recent, view)) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string folder = dir.file("ro");
        const std::string old = "old contents\n";
        test::SmallFileSystem fs(folder, 1 << 20);
        if (geteuid() == 0) {
            if (!fs.mounted) {
                GTEST_SKIP() << "cannot mount a file system here";
            }
            test::writeFile(folder + "/" + c.fileName, old);
            ASSERT_TRUE(fs.remountReadOnly());
        } else {
            std::filesystem::create_directory(folder);
            test::writeFile(folder + "/" + c.fileName, old);
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        EXPECT_FALSE(c.save(folder + "/" + c.fileName));
        EXPECT_EQ(test::readFile(folder + "/" + c.fileName), old);
        EXPECT_EQ(entries(folder), std::vector<std::string>{c.fileName});
        chmod(folder.c_str(), 0755);
    }
}

// A real full disk, not the fault seam: the old file is byte for byte what it was, no
// temporary file is left, and once there is room again the save goes through.
TEST(AtomicFile, FullFileSystemIsReportedAndTheOldFileStays) {
    if (const std::string why = test::needsRoot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    RecentList recent;
    ViewState view = changedView();
    for (const SaveCase& c : saveCases(recent, view)) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::SmallFileSystem fs(dir.file("small"), 64 << 10);
        if (!fs.mounted) {
            GTEST_SKIP() << "cannot mount a file system here";
        }
        const std::string path = fs.path + "/" + c.fileName;
        const std::string old = "old contents\n";
        test::writeFile(path, old);
        fs.fill(fs.path + "/filler");
        EXPECT_FALSE(c.save(path));
        EXPECT_EQ(test::readFile(path), old);
        std::vector<std::string> expected{c.fileName, "filler"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(fs.path), expected);
        ASSERT_EQ(unlink((fs.path + "/filler").c_str()), 0);
        EXPECT_TRUE(c.save(path));
        EXPECT_NE(test::readFile(path), old);
    }
}

}  // namespace
}  // namespace facetor
