#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "io/file_bytes.h"
#include "test_support.h"

namespace facetor {
namespace {

std::string text(const FileBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(FileBytes, ReadsARegularFileWhole) {
    test::TempDir dir;
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"short", "OFF\n"},
        {"binary", std::string("a\0b\xff", 4)},
        {"long", std::string(300000, 'x') + "end"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        test::writeFile(path, c.contents);
        const auto bytes = readFileBytes(path.c_str());
        ASSERT_TRUE(bytes.has_value()) << c.name;
        EXPECT_EQ(text(*bytes), c.contents) << c.name;
        EXPECT_NE(bytes->data(), nullptr) << c.name;
    }
}

TEST(FileBytes, RefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe.obj");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe without a writer would block an ordinary open for ever.
    EXPECT_FALSE(readFileBytes(fifo.c_str()).has_value());
    EXPECT_FALSE(readFileBytes(dir.path.c_str()).has_value());
    EXPECT_FALSE(readFileBytes(dir.file("missing").c_str()).has_value());
}

}  // namespace
}  // namespace facetor

namespace facetor {
namespace {

// A file cut short and grown back again and again while it is read, in slices on
// several threads: every read ends within the file's sizes, keeps the part never cut,
// and none faults.
TEST(FileBytes, AFileCutShortWhileItIsReadKeepsWhatWasNeverCut) {
    test::TempDir dir;
    const std::string path = dir.file("shrinking.obj");
    constexpr size_t kSize = size_t{40} << 20;  // big enough to be read in slices
    std::string contents(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i) {
        contents[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    test::writeFile(path, contents);
    setenv("FACETOR_THREADS", "4", 1);
    // Read in slices with nothing cutting it: every slice lands where it belongs.
    const auto whole = readFileBytes(path.c_str());
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), kSize);
    EXPECT_EQ(std::memcmp(whole->data(), contents.data(), kSize), 0);
    std::atomic<bool> stop{false};
    std::thread cutter([&]() {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        constexpr size_t kStep = size_t{1} << 20;
        while (!stop.load()) {
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize / 3)), 0);
            // Grown back in order, so the file never holds a hole.
            for (size_t at = kSize / 3; at < kSize; at += kStep) {
                const size_t n = std::min(kStep, kSize - at);
                ASSERT_EQ(pwrite(fd, contents.data() + at, n, static_cast<off_t>(at)),
                          static_cast<ssize_t>(n));
            }
        }
        close(fd);
    });
    for (int round = 0; round < 20; ++round) {
        const auto bytes = readFileBytes(path.c_str());
        ASSERT_TRUE(bytes.has_value());
        EXPECT_GE(bytes->size(), kSize / 3);
        EXPECT_LE(bytes->size(), kSize);
        // The first third is never cut and must be exactly the file's. Past it, a read
        // racing a cut may copy what the file held or zeros (the kernel gives a read
        // that overlaps a truncation no order), so only its length is checked there.
        EXPECT_EQ(std::memcmp(bytes->data(), contents.data(), kSize / 3), 0) << round;
    }
    stop = true;
    cutter.join();
    unsetenv("FACETOR_THREADS");
}

TEST(FileBytes, ReleasedPagesReadAsZerosAndTheRestStays) {
    test::TempDir dir;
    const std::string path = dir.file("big");
    std::string contents(size_t{12} << 20, 'x');
    test::writeFile(path, contents);
    auto bytes = readFileBytes(path.c_str());
    ASSERT_TRUE(bytes.has_value());
    const size_t cut = (size_t{5} << 20) + 123;
    bytes->releaseBefore(cut);
    bytes->releaseBefore(cut / 2);  // already handed back: nothing more happens
    const auto* p = reinterpret_cast<const char*>(bytes->data());
    size_t kept = 0;
    for (size_t i = cut; i < bytes->size(); ++i) {
        kept += p[i] == 'x';
    }
    EXPECT_EQ(kept, bytes->size() - cut);
    EXPECT_EQ(p[cut - 5000], 0);  // inside a page that went back
}

}  // namespace
}  // namespace facetor
