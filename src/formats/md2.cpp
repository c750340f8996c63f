// Placeholder until this format's reader lands: every file is refused.
#include "formats/readers.h"

namespace facetor {

LoadResult parseMd2(Bytes, const char* path) {
    return refuseFile(path, "cannot be read: this format is not supported yet.\n");
}

LoadResult readMd2(const char* path) {
    return readWith(parseMd2, path);
}

}  // namespace facetor
