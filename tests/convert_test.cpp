// Runs the facetor-convert program itself: its output text, files and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "test_support.h"

namespace facetor {
namespace {

// Each case works in its own temporary folder, writes its models there, builds a shell command
// from this path and runs it through test::runCommand, then compares the exit status, the captured
// text and the files left behind. Text and messages are compared whole in most places, so a change
// of wording in the tool has to be made here as well.
const std::string kTool = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-convert";

constexpr const char* kCube =
    "OFF\n8 6 0\n-1.000000 -1.000000 -1.000000 \n1.000000 -1.000000 -1.000000\n"
    "1.000000 1.000000 -1.000000\n-1.000000 1.000000 -1.000000\n-1.000000 -1.000000 1.000000\n"
    "1.000000 -1.000000 1.000000\n1.000000 1.000000 1.000000\n-1.000000 1.000000 1.000000\n"
    "4 0 1 2 3 \n4 4 5 6 7 \n4 0 1 5 4 \n4 2 3 7 6 \n4 1 2 6 5 \n4 0 3 7 4 \n";

// The second output is compared with the first and not with kCube, whose lines end unevenly, some
// with a blank before the line end. What must hold is that the tool reads back its own output and
// writes the same bytes again.
TEST(ConvertTool, RoundTripsACubeExactly) {
    test::TempDir dir;
    test::writeFile(dir.file("cube.off"), std::string(kCube));
    ASSERT_EQ(test::runCommand(kTool + " " + dir.file("cube.off") + " " + dir.file("a.off")), 0);
    ASSERT_EQ(test::runCommand(kTool + " " + dir.file("a.off") + " " + dir.file("b.off")), 0);
    const std::string once = test::readFile(dir.file("a.off"));
    // The 19 characters are 4 for the OFF line, 6 for the counts line and 9 for the first
    // coordinate, which pins the six decimals.
    EXPECT_EQ(once.substr(0, 19), "OFF\n8 6 0\n-1.000000");
    EXPECT_EQ(test::readFile(dir.file("b.off")), once);
}

TEST(ConvertTool, InfoPrintsMeshesTotalsAndWorld) {
    test::TempDir dir;
    test::writeFile(dir.file("cube.off"), std::string(kCube));
    std::string out;
    ASSERT_EQ(test::runCommand(kTool + " --info " + dir.file("cube.off"), &out), 0);
    // The figures follow from kCube: six quads split into 12 triangles, and each face's cone from
    // the origin holds 4 * 1 / 3. Four faces point outwards and two inwards, so the volume is (4 -
    // 2) * 4 / 3 = 2.66666667 instead of 8. The two reversed faces share an edge that still
    // agrees, which leaves 3 + 3 = 6 misoriented edges.
    EXPECT_EQ(out,
              "mesh 0: vertices 8 polygons 6 bounds -1.000000 1.000000 -1.000000 1.000000 "
              "-1.000000 1.000000 center 0.000000 0.000000 0.000000\n"
              "total: meshes 1 vertices 8 polygons 6\n"
              "world: center 0.000000 0.000000 0.000000 bounds -1.000000 1.000000 -1.000000 "
              "1.000000 -1.000000 1.000000 axisLength 1 viewDistance 3.000000\n"
              // The cube's first and last faces run the wrong way round.
              "stats mesh 0: triangles 12 box 2 2 2 area 24 volume 2.66666667 closed yes "
              "wound-consistently no edges 12 open-edges 0 non-manifold-edges 0 "
              "misoriented-edges 6 degenerate-faces 0\n"
              "stats total: triangles 12 box 2 2 2 area 24 volume 2.66666667 closed yes "
              "wound-consistently no edges 12 open-edges 0 non-manifold-edges 0 "
              "misoriented-edges 6 degenerate-faces 0\n"
              "volume: the volume is what a closed, consistently wound mesh encloses (negative "
              "when its faces point inwards); for a mesh that is open or wound inconsistently it "
              "is the signed sum of the cones from the origin to its faces, which changes when "
              "the mesh moves.\n");
}

TEST(ConvertTool, RefusedFilesExitWithTheirStatusTheMessageAndWriteNothing) {
    test::TempDir dir;
    for (const char* word : {"Off", "COFF", "4OFF"}) {
        const std::string in = dir.file("bad.off");
        test::writeFile(in, std::string(word) + "\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
        std::string out;
        EXPECT_EQ(test::runCommand(kTool + " " + in + " " + dir.file("out.off") + " 2>&1", &out), 4)
            << word;
        // Standard error is merged into the output, so this equality also shows that nothing else
        // was printed.
        EXPECT_EQ(out, "File, " + in + ", is not a valid OFF file.\n");
        EXPECT_FALSE(test::fileExists(dir.file("out.off")));
    }
    std::string out;
    // The file does not exist yet, which gives 3; once it is written the status becomes 4. The
    // message is the same both times, so only the status tells the cases apart.
    EXPECT_EQ(test::runCommand(kTool + " --info " + dir.file("notes.txt") + " 2>&1", &out), 3);
    EXPECT_EQ(out, ">FATAL ERROR --> Unsuported file format!!\n");
    test::writeFile(dir.file("notes.txt"), "notes");
    EXPECT_EQ(test::runCommand(kTool + " --info " + dir.file("notes.txt") + " 2>&1", &out), 4);
    EXPECT_EQ(out, ">FATAL ERROR --> Unsuported file format!!\n");
}

TEST(ConvertTool, HelpAndUsage) {
    std::string out;
    EXPECT_EQ(test::runCommand(kTool + " --help", &out), 0);
    EXPECT_NE(out.find("Usage: facetor-convert"), std::string::npos);
    EXPECT_EQ(test::runCommand(kTool + " --version", &out), 0);
    EXPECT_EQ(out.rfind("facetor-convert ", 0), 0u);
    EXPECT_EQ(test::runCommand(kTool + " 2>/dev/null"), 2);
}

// Outputs that are not plain files: a link keeps pointing at the file that gets the
// model, a pipe's reader gets the model, and a device that is always full makes the
// tool fail with its message while the device itself stays.
TEST(ConvertTool, WritesThroughLinksAndIntoPipesAndDevices) {
    test::TempDir dir;
    const std::string cube = dir.file("cube.off");
    test::writeFile(cube, std::string(kCube));
    ASSERT_EQ(test::runCommand(kTool + " " + cube + " " + dir.file("plain.off")), 0);
    const std::string plain = test::readFile(dir.file("plain.off"));

    ASSERT_EQ(symlink("plain.off", dir.file("link.off").c_str()), 0);
    // The old text makes sure that the match below comes from writing through the link, not from
    // the conversion before it.
    test::writeFile(dir.file("plain.off"), "old");
    ASSERT_EQ(test::runCommand(kTool + " " + cube + " " + dir.file("link.off")), 0);
    EXPECT_EQ(test::readFile(dir.file("plain.off")), plain);
    struct stat info {};
    ASSERT_EQ(lstat(dir.file("link.off").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // The reader is set up before the tool starts, because opening a pipe for writing normally
    // blocks until something opens it for reading.
    test::FifoReader reader(dir.file("pipe.off"));
    ASSERT_TRUE(reader.ready);
    ASSERT_EQ(test::runCommand(kTool + " " + cube + " " + dir.file("pipe.off")), 0);
    EXPECT_EQ(reader.finish(), plain);

    // Making a device node needs privileges. The skip leaves the test here, so checks that need
    // none belong above it.
    if (const std::string why = test::needsRoot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string full = dir.file("full");
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
    std::string out;
    EXPECT_EQ(test::runCommand(kTool + " " + cube + " " + full + " 2>&1", &out), 8);
    EXPECT_EQ(out, "File, " + full + ", cannot be written.\n");
    // lstat looks at the path itself, so a regular file put in the device's place would fail the
    // next check.
    ASSERT_EQ(lstat(full.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A pipe given as the model ends the tool with the usual message at once (the run is cut
// off after a few seconds, which fails the case).
TEST(ConvertTool, PipeAsTheModelIsRefusedAtOnce) {
    test::TempDir dir;
    for (const char* name : {"f.off", "f.dxf"}) {
        SCOPED_TRACE(name);
        const std::string fifo = dir.file(name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string out;
        // Nothing ever writes to the pipe, so a plain blocking open would wait forever. When
        // timeout cuts a run off it exits with 124, which is not the expected 4.
        EXPECT_EQ(test::runCommand("timeout 10 " + kTool + " --info " + fifo + " 2>&1", &out), 4);
        EXPECT_EQ(out, "File, " + fifo + ", cannot be opened.\n");
    }
}

}  // namespace
}  // namespace facetor
