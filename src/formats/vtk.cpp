// Placeholder until this format's reader lands: every file is refused.
#include "formats/readers.h"

namespace facetor {

LoadResult parseVtk(Bytes, const char* path) {
    return refuseFile(path, "cannot be read: this format is not supported yet.\n");
}

LoadResult readVtk(const char* path) {
    return readWith(parseVtk, path);
}

}  // namespace facetor
