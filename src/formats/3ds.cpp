// Placeholder until this format's reader lands: every file is refused.
#include "formats/readers.h"

namespace facetor {

LoadResult parse3ds(Bytes, const char* path) {
    return refuseFile(path, "cannot be read: this format is not supported yet.\n");
}

LoadResult read3ds(const char* path) {
    return readWith(parse3ds, path);
}

}  // namespace facetor
