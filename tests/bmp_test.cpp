// BMP reading, conversion, scaling and writing, without GL: every refusal, truncation
// and header value the background picture and the export depend on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "render/background.h"
#include "render/image_export.h"
#include "test_support.h"

namespace facetor {
namespace {

// The defaults describe a readable file of 3 by 2 pixels, so a test changes just the fields it is
// about. The fields are independent of each other and may contradict the data, which is how the
// broken files are made.
struct BmpLayout {
    int32_t width = 3;
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    int64_t sizeImage = -1;  // -1: the rows' size
    uint32_t offBits = 54;
    size_t pixelBytes = SIZE_MAX;  // SIZE_MAX: what the rows need
    const char* magic = "BM";
};

std::vector<uint8_t> makeBmp(const BmpLayout& s) {
    // Rows are rounded up to whole groups of 4 bytes: 3 pixels of 24 bits give (72 + 31) / 32 = 3
    // groups, or 12 bytes. The arithmetic is unsigned and wraps for absurd widths, so the cases
    // with such widths set sizeImage and pixelBytes themselves.
    const uint32_t stride = ((s.bitCount * static_cast<uint32_t>(s.width) + 31) / 32) * 4;
    const uint32_t rows = static_cast<uint32_t>(s.height < 0 ? -s.height : s.height);
    const uint32_t need = stride * rows;
    test::ByteWriter w;
    // The 14 bytes of the file header. The file size field stays 0, and since
    // ReadsHeaderInfoAndPixels expects success, the reader must not insist on it.
    w.text(s.magic).u32le(0).u16le(0).u16le(0).u32le(s.offBits);
    w.u32le(40).i32le(s.width).i32le(s.height).u16le(1).u16le(s.bitCount).u32le(s.compression);
    w.u32le(s.sizeImage < 0 ? need : static_cast<uint32_t>(s.sizeImage));
    w.i32le(0).i32le(0).u32le(0).u32le(0);
    // An offset below 54 changes just the header field; the 54 header bytes are written in full
    // all the same.
    if (s.offBits > 54) {
        w.zeros(s.offBits - 54);  // a colour table
    }
    const size_t count = s.pixelBytes == SIZE_MAX ? need : s.pixelBytes;
    for (size_t i = 0; i < count; ++i) {
        // The pixel bytes count up from 1, so the first one can't be confused with the zeros of
        // the colour table before it.
        w.u8(static_cast<uint8_t>(i + 1));
    }
    std::vector<uint8_t> out(w.size());
    std::memcpy(out.data(), w.bytes.data(), w.size());
    return out;
}

TEST(ParseBmp, ReadsHeaderInfoAndPixels) {
    BmpLayout layout;
    // Two colour table entries of 4 bytes each. The info block then runs from byte 14 to byte 62,
    // which makes the 48 bytes expected below.
    layout.offBits = 54 + 8;
    std::vector<uint8_t> file = makeBmp(layout);
    BmpFile bmp;
    ASSERT_TRUE(parseBmpFile(file, bmp));
    EXPECT_EQ(bmp.info.biWidth, 3);
    EXPECT_EQ(bmp.info.biHeight, 2);
    EXPECT_EQ(bmp.info.biBitCount, 24);
    EXPECT_EQ(bmp.infoBlock.size(), 48u);  // header and table
    ASSERT_EQ(bmp.pixels.size(), 24u);     // two rows of 9 bytes padded to 12
    EXPECT_EQ(bmp.pixels[0], 1);
}

TEST(ParseBmp, RefusesWhatIsNotAReadableBmp) {
    struct Case {
        const char* name;
        BmpLayout layout;
    };
    // Each case starts from the readable default and changes what its lambda names, so the refusal
    // can be traced to that change.
    auto with = [](auto change) {
        BmpLayout s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"wrong magic", with([](BmpLayout& s) { s.magic = "MB"; })},
        {"info block too short", with([](BmpLayout& s) { s.offBits = 30; })},
        {"pixel data past the end", with([](BmpLayout& s) {
             // The table fills the file up to byte 200 and no pixel follows, so the offset is
             // exactly the end of the file while biSizeImage still asks for 24 bytes.
             s.offBits = 200;
             s.pixelBytes = 0;
         })},
        {"biSizeImage larger than the file", with([](BmpLayout& s) { s.sizeImage = 1000; })},
        {"rows longer than the file", with([](BmpLayout& s) {
             // With a biSizeImage of 0 the size has to come from the rows: 2 times 12 is 24 bytes,
             // one more than the file has.
             s.sizeImage = 0;
             s.pixelBytes = 23;
         })},
        {"huge rows", with([](BmpLayout& s) {
             // About 6.4e9 bytes a row times 2.1e9 rows is more than a signed 64-bit number holds,
             // so a careless product could wrap to something that seems to fit.
             s.sizeImage = 0;
             s.width = 0x7fffffff;
             s.height = 0x7fffffff;
             s.pixelBytes = 0;
         })},
        {"negative width", with([](BmpLayout& s) {
             s.width = -3;
             // The stated size and the data agree at 24 bytes, which leaves the width as the
             // reason to refuse.
             s.sizeImage = 24;
             s.pixelBytes = 24;
         })},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = makeBmp(c.layout);
        BmpFile bmp;
        // A marker value: a refused file must leave the caller's structure as it was, not half
        // filled.
        bmp.info.biWidth = 77;
        EXPECT_FALSE(parseBmpFile(file, bmp)) << c.name;
        EXPECT_EQ(bmp.info.biWidth, 77) << c.name;
    }
    // bfOffBits beyond the end of the file.
    std::vector<uint8_t> file = makeBmp(BmpLayout{});
    // The default file has 54 + 24 = 78 bytes, so the offset becomes 79. It is patched in at byte
    // 10, where the header keeps it.
    const uint32_t past = static_cast<uint32_t>(file.size()) + 1;
    std::memcpy(file.data() + 10, &past, 4);
    BmpFile bmp;
    EXPECT_FALSE(parseBmpFile(file, bmp));
}

TEST(ParseBmp, EveryTruncationIsRefusedWithoutOverRead) {
    std::vector<uint8_t> file = makeBmp(BmpLayout{});
    // The longest prefix stops short of the full length, because the whole file is valid and would
    // be accepted. One missing pixel byte is already enough for a refusal.
    test::forEachPrefix(
        std::as_bytes(std::span(file)),
        [](std::span<const std::byte> prefix) {
            BmpFile bmp;
            EXPECT_FALSE(parseBmpFile(
                {reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size()}, bmp));
        },
        0, file.size() - 1);
}

TEST(BmpToRgb, SwapsRedAndBlueRowByRowWithoutDrift) {
    // 33 pixels: rows of 99 bytes padded to 100.
    BmpFile bmp;
    // The width is chosen for its single pad byte. A loop that ran through the pixels without
    // skipping it would read the second row one byte off, and its colours would come out in the
    // wrong channels.
    bmp.info = BmpInfo{33, 2, 24, 0, 200};
    bmp.pixels.assign(200, 0xee);  // pad bytes too: they must come out 0
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 33; ++x) {
            uint8_t* p = bmp.pixels.data() + row * 100 + 3 * x;
            p[0] = static_cast<uint8_t>(x);        // blue
            // Green carries the row number, so rows that were swapped or flipped would show up
            // too.
            p[1] = static_cast<uint8_t>(row);      // green
            p[2] = static_cast<uint8_t>(100 + x);  // red
        }
    }
    RgbPicture rgb;
    ASSERT_TRUE(bmpToRgb(bmp, rgb));
    EXPECT_EQ(rgb.stride, 100);
    ASSERT_EQ(rgb.rgb.size(), 200u);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 33; ++x) {
            const uint8_t* p = rgb.rgb.data() + row * 100 + 3 * x;
            EXPECT_EQ(p[0], 100 + x);
            EXPECT_EQ(p[1], row);
            EXPECT_EQ(p[2], x);
        }
        EXPECT_EQ(rgb.rgb[row * 100 + 99], 0);
    }
}

TEST(BmpToRgb, OtherKindsAreBlackAndUnformablePicturesRefused) {
    struct Case {
        const char* name;
        BmpInfo info;
        size_t pixelBytes;
        bool ok;
    };
    // The black pictures have limits as well. 30000 by 30000 pixels would need 2.7e9 bytes for 4
    // bytes of data. 4000 by 8000 needs 96,000,000 bytes, while 16 times 1 MB plus 64 MB allows
    // 83,886,080. In the case with 47 bytes, 4 rows of 12 need 48.
    const Case cases[] = {
        {"8-bit palette", {4, 4, 8, 0, 16}, 16, true},
        {"compressed 24-bit", {4, 4, 24, 1, 10}, 10, true},
        {"top-down rows", {4, -4, 24, 0, 48}, 48, false},
        {"no rows", {4, 0, 24, 0, 0}, 0, false},
        {"no columns", {0, 4, 24, 0, 0}, 0, false},
        {"biSizeImage smaller than the rows", {4, 4, 24, 0, 47}, 47, false},
        {"black picture far larger than its data", {30000, 30000, 1, 1, 4}, 4, false},
        {"black picture beyond 16 times its data plus 64 MB",
         {4000, 8000, 8, 0, 1 << 20},
         1 << 20,
         false},
    };
    for (const Case& c : cases) {
        BmpFile bmp;
        bmp.info = c.info;
        // The source is filled with a value other than 0, so a black result can't be a copy of the
        // input.
        bmp.pixels.assign(c.pixelBytes, 0x55);
        RgbPicture rgb;
        ASSERT_EQ(bmpToRgb(bmp, rgb), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(rgb.width, c.info.biWidth);
            EXPECT_EQ(rgb.rgb.size(), static_cast<size_t>(rgb.stride) * c.info.biHeight);
            for (uint8_t b : rgb.rgb) {
                ASSERT_EQ(b, 0) << c.name;
            }
        }
    }
}

TEST(BackgroundTexture, SizeTable) {
    // The pairs sit on both sides of each step. A size is kept up to one and a half times its
    // value, so 96 still gives 64 and 97 gives 128. The results stay between 64 and 512, however
    // small or large the picture is.
    const std::pair<int, int> cases[] = {
        {1, 64},    {96, 64},   {97, 128},  {192, 128}, {193, 256},  {384, 256}, {385, 512},
        {640, 512}, {480, 512}, {100, 128}, {50, 64},   {2000, 512}, {10, 64}};
    for (auto [n, size] : cases) {
        EXPECT_EQ(textureSizeFor(n), size) << n;
    }
}

TEST(BackgroundTexture, BilinearScalingCoversTheWholeTexture) {
    RgbPicture pic;
    pic.width = 2;
    pic.height = 1;
    // Two pixels take 6 bytes, and 2 pad bytes fill the row to 8. Scaling must not blend the pad
    // bytes in as if they were a third pixel.
    pic.stride = 8;
    pic.rgb = {255, 0, 0, 0, 0, 255, 0, 0};  // red, blue
    RgbPicture tex = scalePicture(pic, 64, 64);
    ASSERT_EQ(tex.stride, 192);
    ASSERT_EQ(tex.rgb.size(), 192u * 64u);
    // The edges keep the edge pixels, the middle blends them.
    EXPECT_EQ(tex.rgb[0], 255);
    EXPECT_EQ(tex.rgb[2], 0);
    // The last pixel of the last row: row 63 of 192 bytes, column 63 of 3 bytes, then the blue
    // channel.
    EXPECT_EQ(tex.rgb[63 * 192 + 3 * 63 + 2], 255);
    EXPECT_EQ(tex.rgb[63 * 192 + 3 * 63], 0);
    // Column 31 lies just left of the middle of columns 0 to 63, so red is slightly ahead of blue.
    // The tolerance leaves room for where exactly the scaling puts its sample points.
    const uint8_t* mid = tex.rgb.data() + 3 * 31;
    EXPECT_NEAR(mid[0], 135, 8);
    EXPECT_NEAR(mid[2], 120, 8);
    // Same size: an exact copy.
    RgbPicture same = scalePicture(tex, 64, 64);
    EXPECT_EQ(same.rgb, tex.rgb);
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is cast before the shift, since a value of 128 or more moved up by 24 bits
    // would reach the sign bit of an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(WriteBmp, HeaderValuesAndRowPadding) {
    struct Case {
        int32_t width, height;
        uint32_t stride;
    };
    // The widths cover one pad byte (303 to 304), none (300) and a row of a single pixel (3 to 4).
    for (Case c : {Case{101, 50, 304}, Case{100, 3, 300}, Case{1, 1, 4}}) {
        BitmapInfoHeader info;
        info.biWidth = c.width;
        info.biHeight = c.height;
        info.biSizeImage = c.stride * c.height;
        EXPECT_EQ(static_cast<uint32_t>(bmpStride(c.width)), c.stride);
        std::vector<uint8_t> pixels(info.biSizeImage, 7);
        std::vector<uint8_t> file = encodeBmpFile(info, pixels);
        ASSERT_EQ(file.size(), 54 + info.biSizeImage);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32At(file, 2), file.size());
        EXPECT_EQ(u32At(file, 6), 0u);
        EXPECT_EQ(u32At(file, 10), 54u);
        EXPECT_EQ(u32At(file, 14), 40u);
        EXPECT_EQ(u32At(file, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(u32At(file, 22), static_cast<uint32_t>(c.height));
        // Two 16-bit fields are read as one number: 1 plane in the low half and 24 bits per pixel
        // in the high half.
        EXPECT_EQ(u32At(file, 26), 1u | 24u << 16);
        EXPECT_EQ(u32At(file, 30), 0u);
        EXPECT_EQ(u32At(file, 34), info.biSizeImage);
        // The test doesn't set this value or the next one. They have to come from the defaults of
        // BitmapInfoHeader or from encodeBmpFile().
        EXPECT_EQ(u32At(file, 38), 2952u);
        EXPECT_EQ(u32At(file, 42), 2952u);
        EXPECT_EQ(u32At(file, 46), 0u);
        EXPECT_EQ(u32At(file, 50), 0u);
        EXPECT_EQ(file[54], 7);
    }
    // A colour table is counted in bfOffBits and bfSize.
    BitmapInfoHeader info;
    info.biSizeImage = 4;
    // The 8 bytes of the table move the pixels from 54 to 62, and with 4 pixel bytes the file ends
    // at 66.
    std::vector<uint8_t> pixels(4), table(8);
    std::vector<uint8_t> file = encodeBmpFile(info, pixels, table);
    EXPECT_EQ(u32At(file, 10), 62u);
    EXPECT_EQ(u32At(file, 2), 66u);
    // Fewer pixels than biSizeImage: nothing, rather than a read past them.
    info.biSizeImage = 5;
    EXPECT_TRUE(encodeBmpFile(info, pixels).empty());
}

TEST(WriteBmp, FailedWriteLeavesNoCompleteLookingFile) {
    test::TempDir dir;
    const std::string path = dir.file("out.bmp");
    BitmapInfoHeader info;
    info.biWidth = 100;
    info.biHeight = 100;
    info.biSizeImage = 30000;
    std::vector<uint8_t> pixels(30000, 1);
    ASSERT_EQ(writeBmpFile(path.c_str(), info, pixels), 0);
    EXPECT_EQ(test::readFile(path).size(), 30054u);
    // From here on every write is made to fail. The hook outlives the call, so it has to be taken
    // out again below, or later writes in this process would fail as well.
    setWriteFaultHook([](size_t) { return false; });
    info.biHeight = 50;
    // The second picture would give a file of 15054 bytes. Finding 30054 afterwards therefore
    // proves that the old content is still there, not a replacement.
    info.biSizeImage = 15000;
    EXPECT_EQ(writeBmpFile(path.c_str(), info, pixels), -1);
    EXPECT_EQ(writeBmpFile(dir.file("new.bmp").c_str(), info, pixels), -1);
    setWriteFaultHook(nullptr);
    EXPECT_EQ(test::readFile(path).size(), 30054u);  // the old file, whole
    EXPECT_FALSE(test::fileExists(dir.file("new.bmp")));
    // The hook is already gone, so this failure comes from the folder that doesn't exist.
    EXPECT_EQ(writeBmpFile(dir.file("missing/dir.bmp").c_str(), info, pixels), -1);
}

TEST(WriteBmp, ReadsBackAsABackgroundPicture) {
    // A red pixel is stored blue, green, red and comes back red.
    test::TempDir dir;
    BitmapInfoHeader info;
    info.biWidth = 1;
    info.biHeight = 1;
    info.biSizeImage = 4;
    const std::vector<uint8_t> pixels = {0, 0, 255, 0};
    ASSERT_EQ(writeBmpFile(dir.file("p.bmp").c_str(), info, pixels), 0);
    BmpFile bmp;
    ASSERT_TRUE(readBmpFile(dir.file("p.bmp").c_str(), bmp));
    RgbPicture rgb;
    ASSERT_TRUE(bmpToRgb(bmp, rgb));
    EXPECT_EQ(rgb.rgb[0], 255);
    EXPECT_EQ(rgb.rgb[2], 0);
    EXPECT_FALSE(readBmpFile(dir.file("none.bmp").c_str(), bmp));
    // Not regular files: a folder, a pipe nobody writes to (refused without waiting for
    // a writer), and a device that never ends.
    EXPECT_FALSE(readBmpFile(dir.path.c_str(), bmp));
    // It starts as true, so finding false afterwards shows that the call really ran and refused
    // the pipe.
    bool read = true;
    EXPECT_TRUE(test::returnsWithoutWaiting(
        dir.file("pipe.bmp"), [&] { read = readBmpFile(dir.file("pipe.bmp").c_str(), bmp); }));
    EXPECT_FALSE(read);
    // Creating a device node takes special rights, so this part is left out where they are
    // missing. Device 1, 5 is Linux's /dev/zero, which a reader waiting for the end of the file
    // would never finish.
    if (test::needsRoot().empty()) {
        ASSERT_EQ(mknod(dir.file("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
        EXPECT_FALSE(readBmpFile(dir.file("zero").c_str(), bmp));
    }
}

}  // namespace
}  // namespace facetor
