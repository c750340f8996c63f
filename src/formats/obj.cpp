// Placeholder until this format's reader lands: every file is refused.
#include "formats/readers.h"

namespace facetor {

LoadResult parseObj(Bytes, const char* path) {
    return refuseFile(path, "cannot be read: this format is not supported yet.\n");
}

LoadResult readObj(const char* path) {
    return readWith(parseObj, path);
}

}  // namespace facetor
