// DirectX reader: looks only at the header's magic and format type. Text ("txt ") and
// compressed ("com ") files are refused with their messages; any other type, binary
// among them, opens as a scene without meshes. A file without the magic, or too short
// to hold the format type, is refused.
#include <cstring>
#include <string>

#include "formats/readers.h"
#include "formats/refusal.h"
#include "io/byte_cursor.h"

namespace facetor {

namespace {

constexpr size_t kFormatTypeOffset = 8;  // after the magic and the two version words
constexpr size_t kFormatTypeBytes = 4;

}  // namespace

LoadResult parseX(Bytes bytes, const char* path) {
    ByteCursor cursor(bytes);
    char magic[4];
    if (!cursor.bytes(magic, sizeof magic) || std::memcmp(magic, "xof ", sizeof magic) != 0) {
        return refuseAtByte(path, "X", "it does not begin with \"xof \"", 0);
    }
    char formatType[kFormatTypeBytes];
    if (!cursor.seek(kFormatTypeOffset) || !cursor.bytes(formatType, kFormatTypeBytes)) {
        return refuseAtByte(path, "X", "it ends before its format type", bytes.size());
    }
    // The compression type and the float size that follow decide nothing, so a file
    // that ends inside them is judged by its format type alone.
    if (std::memcmp(formatType, "com ", kFormatTypeBytes) == 0) {
        return refuse("Compressed .x files not supported.\n");
    }
    if (std::memcmp(formatType, "txt ", kFormatTypeBytes) == 0) {
        return refuse("ASCII .x files not supported.\n");
    }
    LoadResult result;
    result.ok = true;
    return result;
}

LoadResult readX(const char* path) {
    return readWith(parseX, path);
}

}  // namespace facetor
