#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
