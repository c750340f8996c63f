/*
 * Reads a whole file into a local buffer that parse borrows only for its call.
 */
#include "formats/readers.h"
#include "io/file_bytes.h"

namespace facetor {

LoadResult readWith(LoadResult (*parse)(Bytes, const char*), const char* path) {
    auto bytes = readFileBytes(path);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parse(*bytes, path);
}

}  // namespace facetor
