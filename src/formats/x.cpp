// Placeholder until this format's reader lands: every file is refused.
#include "formats/readers.h"

namespace facetor {

LoadResult parseX(Bytes, const char* path) {
    return refuseFile(path, "cannot be read: this format is not supported yet.\n");
}

LoadResult readX(const char* path) {
    return readWith(parseX, path);
}

}  // namespace facetor
