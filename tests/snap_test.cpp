// Runs the facetor-snap program itself: the picture format chosen by the output name,
// the size forms it takes, and the sizes it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "test_support.h"

namespace facetor {
namespace {

const std::string kTool = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-snap";

constexpr const char* kTriangle = "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0.5\n3 0 1 2\n";

uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    }
    return v;
}

uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 4; i-- > 0;) {
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    }
    return v;
}

struct Picture {
    std::string kind;  // "PNG", "BMP" or "?"
    uint32_t width = 0;
    uint32_t height = 0;
};

Picture readPicture(const std::string& path) {
    const std::string file = test::readFile(path);
    Picture p;
    if (file.size() >= 24 && file.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
        file.compare(12, 4, "IHDR") == 0) {
        p = {"PNG", be32(file, 16), be32(file, 20)};
    } else if (file.size() >= 26 && file.compare(0, 2, "BM") == 0) {
        p = {"BMP", le32(file, 18), le32(file, 22)};
    } else {
        p = Picture{"?"};
    }
    return p;
}

TEST(SnapTool, OutputNameChoosesTheFormatAndSizeTheShape) {
    struct Case {
        const char* options;
        const char* output;
        Picture want;
    };
    const Case cases[] = {
        {"--size 64", "thumb.png", {"PNG", 64, 64}},
        {"--size 64", "THUMB.PNG", {"PNG", 64, 64}},
        {"--size 30x20", "wide.Png", {"PNG", 30, 20}},
        {"", "plain.png", {"PNG", 400, 400}},
        {"--size 33", "square.bmp", {"BMP", 33, 33}},
        {"--size 21x10", "wide.bmp", {"BMP", 21, 10}},
        {"--size 16", "picture.png.bmp", {"BMP", 16, 16}},
        {"--size 16", "picturepng", {"BMP", 16, 16}},
    };
    test::TempDir dir;
    const std::string model = dir.file("triangle.off");
    test::writeFile(model, std::string(kTriangle));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.output);
        const std::string out = dir.file(c.output);
        ASSERT_EQ(test::runCommand(kTool + " " + c.options + " " + model + " " + out), 0);
        const Picture got = readPicture(out);
        EXPECT_EQ(c.want.kind, got.kind);
        EXPECT_EQ(c.want.width, got.width);
        EXPECT_EQ(c.want.height, got.height);
    }
}

TEST(SnapTool, RefusesBadSizesWithUsageAndWritesNothing) {
    test::TempDir dir;
    const std::string model = dir.file("triangle.off");
    test::writeFile(model, std::string(kTriangle));
    for (const char* size : {"0", "0x5", "5x0", "-4", "+4", "12x", "x12", "4x4x4", "4 ", "abc",
                             "16385", "99999999999", "3.5"}) {
        SCOPED_TRACE(size);
        const std::string out = dir.file("never.png");
        std::string text;
        EXPECT_EQ(test::runCommand(kTool + " --size '" + size + "' " + model + " " + out + " 2>&1",
                                   &text),
                  2);
        EXPECT_NE(text.find("Usage: facetor-snap"), std::string::npos);
        EXPECT_FALSE(test::fileExists(out));
    }
}

// A settings file without decorations or fog, an orange model on white, in one mode:
// line 7 hidden-line, 11 wireframe, 12 solid, 17 shaded.
std::string settingsInMode(const std::string& mode) {
    auto flag = [&](const char* name) { return mode == name ? "1" : "0"; };
    return std::string("1.1_BETA facetor\n0\n0\n0\n0\n0.000000\n") + flag("hidden") +
           "\n1\n0\n0\n" + flag("wireframe") + "\n" + flag("solid") +
           "\n1\n1 0.5 0\n1 1 1\n10 10 300 300 1\n" + flag("shaded") + "\n1\n";
}

TEST(SnapTool, ModeOverridesTheSettingsFile) {
    test::TempDir dir;
    const std::string model = dir.file("triangle.off");
    test::writeFile(model, std::string(kTriangle));
    const char* modes[] = {"solid", "wireframe", "hidden", "shaded"};
    for (const char* mode : modes) {
        test::writeFile(dir.file(std::string(mode) + ".ini"), settingsInMode(mode));
    }
    std::string pictures[4];
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(modes[m]);
        const std::string want = dir.file(std::string("want-") + modes[m] + ".bmp");
        ASSERT_EQ(test::runCommand(kTool + " --size 40 --settings " + dir.file(modes[m]) + ".ini " +
                                   model + " " + want),
                  0);
        pictures[m] = test::readFile(want);
        // The same mode asked for over a settings file of each other mode.
        for (const char* other : modes) {
            const std::string got = dir.file("got.bmp");
            ASSERT_EQ(test::runCommand(kTool + " --size 40 --settings " + dir.file(other) +
                                       ".ini --mode " + modes[m] + " " + model + " " + got),
                      0);
            EXPECT_TRUE(test::readFile(got) == pictures[m]) << "over " << other;
        }
    }
    for (int m = 1; m < 4; ++m) {
        EXPECT_FALSE(pictures[m] == pictures[0]) << modes[m] << " draws like solid";
    }
    std::string text;
    EXPECT_EQ(test::runCommand(kTool + " --mode flat " + model + " " + dir.file("x.bmp") + " 2>&1",
                               &text),
              2);
    EXPECT_NE(text.find("bad mode flat"), std::string::npos);
    EXPECT_FALSE(test::fileExists(dir.file("x.bmp")));
    EXPECT_EQ(test::runCommand(kTool + " " + model + " " + dir.file("x.bmp") + " --mode"), 2);
}

// The columns and rows of a BMP's pixels that hold less blue than the white
// background, as [first, last].
struct Spread {
    int x0 = 1 << 30;
    int x1 = -1;
    int y0 = 1 << 30;
    int y1 = -1;
};

Spread inkOf(const std::string& bmp) {
    const int width = static_cast<int>(le32(bmp, 18));
    const int height = static_cast<int>(le32(bmp, 22));
    const int stride = (3 * width + 3) & ~3;
    Spread s;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = 54 + static_cast<size_t>(y) * stride + 3 * x;
            if (static_cast<uint8_t>(bmp[at]) != 255) {
                s = {std::min(s.x0, x), std::max(s.x1, x), std::min(s.y0, y), std::max(s.y1, y)};
            }
        }
    }
    return s;
}

TEST(SnapTool, FrameCentresTheModelsBox) {
    test::TempDir dir;
    // Off the origin, and its centre of mass far from its box's centre: a bar from x = 1
    // to 7 with ten more vertices (used by no polygon) at its left end.
    const std::string model = dir.file("lopsided.off");
    std::string off = "OFF\n16 2 0\n1 3 0\n1.5 3 0\n1.5 4 0\n1 4 0\n7 3 0\n7 4 0\n";
    for (int i = 0; i < 10; ++i) {
        off += "1 3.5 0\n";
    }
    test::writeFile(model, off + "4 0 1 2 3\n4 1 4 5 2\n");
    test::writeFile(dir.file("solid.ini"), settingsInMode("solid"));
    const std::string base = kTool + " --size 100x60 --settings " + dir.file("solid.ini") + " ";
    ASSERT_EQ(test::runCommand(base + model + " " + dir.file("plain.bmp")), 0);
    ASSERT_EQ(test::runCommand(base + "--frame " + model + " " + dir.file("framed.bmp")), 0);
    const Spread plain = inkOf(test::readFile(dir.file("plain.bmp")));
    const Spread framed = inkOf(test::readFile(dir.file("framed.bmp")));
    ASSERT_GE(framed.x1, 0);
    EXPECT_NEAR((framed.x0 + framed.x1 + 1) / 2.0, 50.0, 1.5);
    EXPECT_NEAR((framed.y0 + framed.y1 + 1) / 2.0, 30.0, 1.5);
    // The box's sphere fills the 60 pixels of height; seen from where it does, the
    // 6-unit bar takes 0.81 of that (tan of its half-angle over tan 35 degrees).
    EXPECT_NEAR(framed.x1 - framed.x0 + 1, 48.5, 2.0);
    // Without --frame the view centres on the centre of mass, left of the box centre.
    EXPECT_GT(std::abs((plain.x0 + plain.x1 + 1) / 2.0 - 50.0), 5.0);
}

// Models the plain view would cut come out framed; a model it shows whole comes out
// exactly as before, which --frame would change.
TEST(SnapTool, ModelsThePlainViewWouldCutAreFramed) {
    test::TempDir dir;
    test::writeFile(dir.file("solid.ini"), settingsInMode("solid"));
    const std::string base = kTool + " --size 60 --settings " + dir.file("solid.ini") + " ";
    struct Case {
        const char* name;
        const char* off;
    };
    const Case cut[] = {
        // Bounds within 0.2: viewDistance 0.3, the whole model nearer than the near plane.
        {"small.off", "OFF\n3 1 0\n-0.2 -0.2 0\n0.2 -0.2 0\n0 0.2 0.1\n3 0 1 2\n"},
        // From z 0 to 8: the near plane cuts through it.
        {"long.off", "OFF\n4 1 0\n-1 -1 0\n1 -1 0\n1 1 8\n-1 1 8\n4 0 1 2 3\n"},
    };
    for (const Case& c : cut) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir.file(c.name), std::string(c.off));
        ASSERT_EQ(test::runCommand(base + dir.file(c.name) + " " + dir.file("plain.bmp")), 0);
        ASSERT_EQ(
            test::runCommand(base + "--frame " + dir.file(c.name) + " " + dir.file("framed.bmp")),
            0);
        EXPECT_GE(inkOf(test::readFile(dir.file("plain.bmp"))).x1, 0) << "nothing drawn";
        EXPECT_TRUE(test::readFile(dir.file("plain.bmp")) ==
                    test::readFile(dir.file("framed.bmp")));
    }
    test::writeFile(dir.file("triangle.off"), std::string(kTriangle));
    ASSERT_EQ(test::runCommand(base + dir.file("triangle.off") + " " + dir.file("plain.bmp")), 0);
    ASSERT_EQ(test::runCommand(base + "--frame " + dir.file("triangle.off") + " " +
                               dir.file("framed.bmp")),
              0);
    EXPECT_FALSE(test::readFile(dir.file("plain.bmp")) == test::readFile(dir.file("framed.bmp")));
}

TEST(SnapTool, PictureThatCannotBeWrittenExitsWithItsStatus) {
    test::TempDir dir;
    const std::string model = dir.file("triangle.off");
    test::writeFile(model, std::string(kTriangle));
    for (const char* name : {"missing/out.bmp", "missing/out.png"}) {
        SCOPED_TRACE(name);
        std::string text;
        EXPECT_EQ(test::runCommand("env -u DISPLAY " + kTool + " --size 8 " + model + " " +
                                       dir.file(name) + " 2>&1",
                                   &text),
                  8);
        EXPECT_EQ(text, "File, " + dir.file(name) + ", cannot be written.\n");
    }
}

// The picture goes where the name leads: through a link to the file behind it, and into
// a pipe to the process reading it (as a thumbnailer given a pipe would).
TEST(SnapTool, PictureGoesThroughLinksAndIntoPipes) {
    test::TempDir dir;
    const std::string model = dir.file("triangle.off");
    test::writeFile(model, std::string(kTriangle));
    const std::string snap = "env -u DISPLAY " + kTool + " --size 8x6 " + model + " ";

    test::writeFile(dir.file("real.bmp"), "old");
    ASSERT_EQ(symlink("real.bmp", dir.file("link.bmp").c_str()), 0);
    ASSERT_EQ(test::runCommand(snap + dir.file("link.bmp")), 0);
    const Picture linked = readPicture(dir.file("real.bmp"));
    EXPECT_EQ(linked.kind, "BMP");
    EXPECT_EQ(linked.width, 8u);
    struct stat info {};
    ASSERT_EQ(lstat(dir.file("link.bmp").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    for (const char* name : {"pipe.bmp", "pipe.png"}) {
        SCOPED_TRACE(name);
        test::FifoReader reader(dir.file(name));
        ASSERT_TRUE(reader.ready);
        ASSERT_EQ(test::runCommand(snap + dir.file(name)), 0);
        test::writeFile(dir.file("got"), reader.finish());
        const Picture piped = readPicture(dir.file("got"));
        EXPECT_EQ(piped.kind, name[5] == 'b' ? "BMP" : "PNG");
        EXPECT_EQ(piped.height, 6u);
    }
}

// --settings takes a regular file only: a pipe nobody writes to and a device that never
// ends are refused at once (the run is cut off after a few seconds, which fails it).
TEST(SnapTool, SettingsThatAreNoRegularFileAreRefused) {
    test::TempDir dir;
    const std::string model = dir.file("triangle.off");
    test::writeFile(model, std::string(kTriangle));
    ASSERT_EQ(mkfifo(dir.file("pipe.ini").c_str(), 0600), 0);
    std::vector<std::string> names = {"pipe.ini"};
    if (test::needsRoot().empty()) {
        ASSERT_EQ(mknod(dir.file("zero.ini").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
        names.push_back("zero.ini");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string text;
        EXPECT_EQ(
            test::runCommand("env -u DISPLAY timeout 10 " + kTool + " --size 8 --settings " +
                                 dir.file(name) + " " + model + " " + dir.file("o.bmp") + " 2>&1",
                             &text),
            4);
        EXPECT_EQ(text, "facetor-snap: cannot read settings file " + dir.file(name) + "\n");
        EXPECT_FALSE(test::fileExists(dir.file("o.bmp")));
    }
}

// A settings file cut short gives the tool the defaults for everything it lacks: the
// background of a new file behind the model (the same reading the viewer does).
TEST(SnapTool, CutShortSettingsKeepTheDefaultBackground) {
    test::TempDir dir;
    const std::string model = dir.file("triangle.off");
    test::writeFile(model, std::string(kTriangle));
    test::writeFile(dir.file("short.ini"), "1.1_BETA facetor\n1\n0\n");
    ASSERT_EQ(test::runCommand("env -u DISPLAY " + kTool + " --size 8 --settings " +
                               dir.file("short.ini") + " " + model + " " + dir.file("o.bmp")),
              0);
    const std::string file = test::readFile(dir.file("o.bmp"));
    ASSERT_GE(file.size(), 57u);
    const size_t pixels = le32(file, 10);
    // The bottom-left pixel, stored blue, green, red.
    EXPECT_EQ(static_cast<uint8_t>(file[pixels]), 255);
    EXPECT_EQ(static_cast<uint8_t>(file[pixels + 1]), 128);
    EXPECT_EQ(static_cast<uint8_t>(file[pixels + 2]), 0);
}

TEST(SnapTool, PipeAsTheModelIsRefusedAtOnce) {
    test::TempDir dir;
    const std::string fifo = dir.file("f.off");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text;
    EXPECT_EQ(test::runCommand("env -u DISPLAY timeout 10 " + kTool + " --size 8 " + fifo + " " +
                                   dir.file("o.png") + " 2>&1",
                               &text),
              4);
    EXPECT_EQ(text, "File, " + fifo + ", cannot be opened.\n");
    EXPECT_FALSE(test::fileExists(dir.file("o.png")));
}

}  // namespace
}  // namespace facetor
