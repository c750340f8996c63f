// facetor-snap --frame-index: the frame of a model's motion it draws, and the values it
// refuses.
#include <gtest/gtest.h>

#include <string>

#include "md2_fixture.h"
#include "test_support.h"

namespace facetor {
namespace {

const std::string kTool = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-snap";

class SnapFrames : public ::testing::Test {
protected:
    // The picture facetor-snap draws of model with these options, or "" when it fails.
    std::string snap(const std::string& model, const std::string& options) {
        const std::string out = dir.file("out" + std::to_string(++pictures) + ".bmp");
        if (test::runCommand(kTool + " --size 48 " + options + " " + model + " " + out) != 0) {
            return "";
        }
        return test::readFile(out);
    }

    test::TempDir dir;
    int pictures = 0;
};

TEST_F(SnapFrames, DrawsTheFrameItIsGiven) {
    const std::string model = dir.file("square.md2");
    test::writeFile(model, test::twoFrameSquare());
    const std::string plain = snap(model, "");
    const std::string first = snap(model, "--frame-index 0");
    const std::string second = snap(model, "--frame-index 1");
    ASSERT_FALSE(plain.empty());
    // The pictures are compared whole, not printed.
    EXPECT_TRUE(first == plain);
    EXPECT_FALSE(second == plain);
    // Past the last frame it goes round again.
    EXPECT_TRUE(snap(model, "--frame-index 3") == second);
    EXPECT_TRUE(snap(model, "--frame-index 4") == plain);
}

TEST_F(SnapFrames, AModelWithoutFramesIsDrawnAsRead) {
    const std::string model = dir.file("t.off");
    test::writeFile(model, std::string("OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0.5\n3 0 1 2\n"));
    const std::string plain = snap(model, "");
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(snap(model, "--frame-index 7") == plain);
}

TEST_F(SnapFrames, BadIndicesAreUsageErrors) {
    const std::string model = dir.file("square.md2");
    test::writeFile(model, test::twoFrameSquare());
    for (const char* bad : {"-1", "x", "1.5", "3x", "''", "1000000001", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        const std::string out = dir.file("bad.bmp");
        EXPECT_EQ(test::runCommand(kTool + " --frame-index " + bad + " " + model + " " + out +
                                   " 2>/dev/null"),
                  2);
        EXPECT_FALSE(test::fileExists(out));
    }
}

}  // namespace
}  // namespace facetor
