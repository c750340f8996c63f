#include "formats/file_bytes.h"
#include "formats/readers.h"

namespace facetor {

LoadResult readWith(LoadResult (*parse)(Bytes, const char*), const char* path) {
    auto bytes = readFileBytes(path);
    if (!bytes) {
        return refuseFile(path, "cannot be opened.\n");
    }
    return parse(*bytes, path);
}

}  // namespace facetor
