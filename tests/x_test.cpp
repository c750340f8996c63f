/*
 * Checks which .x files the reader opens and which it refuses, judged by the bytes at the front.
 * Most inputs are built in memory from a magic, a version, a format type and a tail, then given to
 * parseX; the last test goes through the disk with readX. The text and compressed types are
 * refused, and the other types tried here open as a scene without meshes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/readers.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::ByteWriter;

// Magic, version 03.03, the format type, then (for compressed files) the compression
// type, and the float size.
std::vector<std::byte> header(const std::string& formatType, const std::string& rest = "0032") {
    // Magic and version take 8 bytes and the type 4, so the type ends at byte 12; the default tail
    // brings the total to 16.
    return ByteWriter().text("xof 0303").text(formatType).text(rest).bytes;
}

struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    const char* error;  // nullptr: opens as a scene without meshes
};

// The type is matched as four exact bytes, case and blank included: "txt " is refused as text, but
// "TXT ", or "txt" followed by a zero byte, is not taken for text and opens without meshes.
TEST(ReadX, FormatTypeDecidesTheOutcome) {
    const std::vector<Case> cases = {
        {"text", header("txt "), "ASCII .x files not supported.\n"},
        {"compressed", header("com ", "lzw 0032"), "Compressed .x files not supported.\n"},
        {"compressed whatever its compression type", header("com ", "\xff\xff\xff\xff"),
         "Compressed .x files not supported.\n"},
        {"compressed with nothing after the type", header("com ", ""),
         "Compressed .x files not supported.\n"},
        {"text with nothing after the type", header("txt ", ""), "ASCII .x files not supported.\n"},
        {"text followed by a body", ByteWriter().text("xof 0303txt 0032\nMesh {}\n").bytes,
         "ASCII .x files not supported.\n"},
        {"binary", header("bin "), nullptr},
        {"binary with nothing after the type", header("bin ", ""), nullptr},
        {"type without its blank", ByteWriter().text("xof 0303txt").u8(0).text("0032").bytes,
         nullptr},
        {"type in capitals", header("TXT "), nullptr},
        {"zip-compressed binary is another type", header("bzip", "0032"), nullptr},
        {"zip-compressed text is another type", header("tzip", "0032"), nullptr},
        {"versions are not examined", ByteWriter().text("xof efghtxt ").bytes,
         "ASCII .x files not supported.\n"},
        {"not a DirectX file at all", ByteWriter().text("this is some other file\n").bytes,
         "File, m.x, is not a valid X file: it does not begin with \"xof \" (at byte 0).\n"},
        {"magic in capitals", ByteWriter().text("XOF 0303bin 0032").bytes,
         "File, m.x, is not a valid X file: it does not begin with \"xof \" (at byte 0).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Read r = parseX(c.bytes, "m.x");
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok) << r.error;
            EXPECT_TRUE(r.meshes.empty());
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, c.error);
        }
    }
}

TEST(ReadX, FileShorterThanItsFormatTypeIsRefused) {
    for (const std::string type : {"bin ", "txt ", "com "}) {
        SCOPED_TRACE(type);
        // The tail makes 20 bytes in all, so cuts fall on both sides of byte 12, where the type
        // ends.
        const std::vector<std::byte> whole = header(type, "lzw 0064");
        test::forEachPrefix(
            whole,
            [](std::span<const std::byte> prefix) {
                const test::Read r = parseX(prefix, "m.x");
                EXPECT_FALSE(r.ok);
                // The message names where the file ended.
                EXPECT_EQ(r.error,
                          prefix.size() < 4
                              ? "File, m.x, is not a valid X file: it does not begin with \"xof "
                                "\" (at byte 0).\n"
                              : "File, m.x, is not a valid X file: it ends before its format type "
                                "(at byte " +
                                    std::to_string(prefix.size()) + ").\n");
            },
            0, 11);
        // From 12 bytes on the type alone decides: "bin " opens at each length, and the other two
        // are refused.
        test::forEachPrefix(
            whole,
            [&](std::span<const std::byte> prefix) {
                EXPECT_EQ(parseX(prefix, "m.x").ok, type == "bin ");
            },
            12);
    }
}

TEST(ReadX, ReadsFromDiskAndRefusesMissingFile) {
    test::TempDir dir;
    const std::string path = dir.file("cube.x");
    test::writeFile(path, header("bin "));
    const test::Read r = readX(path.c_str());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.meshes.empty());
    // The temporary path string lives until the call returns, so the pointer stays valid
    // throughout it.
    const test::Read missing = readX(dir.file("none.x").c_str());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "File, " + dir.file("none.x") + ", cannot be opened.\n");
}

}  // namespace
}  // namespace facetor
