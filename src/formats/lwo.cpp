// Placeholder until this format's reader lands: every file is refused.
#include "formats/readers.h"

namespace facetor {

LoadResult parseLwo(Bytes, const char* path) {
    return refuseFile(path, "cannot be read: this format is not supported yet.\n");
}

LoadResult readLwo(const char* path) {
    return readWith(parseLwo, path);
}

}  // namespace facetor
