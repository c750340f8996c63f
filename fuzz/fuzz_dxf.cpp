// Fuzz target: the DXF reader on arbitrary bytes, both from memory and from a file on
// disk read through io; both must give the same result.
#include <cstring>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using facetor::fuzz::require;
    facetor::fuzz::fuzzModel(data, size, "fuzz.dxf");

    const std::string path = facetor::fuzz::scratchFile("model.dxf");
    facetor::fuzz::writeScratch(path, facetor::fuzz::asText(data, size));
    const facetor::LoadResult fromFile = facetor::readDxf(path.c_str());
    const facetor::LoadResult fromMemory =
        facetor::parseDxf({reinterpret_cast<const std::byte*>(data), size}, path.c_str());
    require(fromFile.ok == fromMemory.ok, "file and memory agree on acceptance");
    require(fromFile.error == fromMemory.error, "file and memory give the same message");
    const facetor::Scene& a = fromFile.scene;
    const facetor::Scene& b = fromMemory.scene;
    require(a.meshes.size() == b.meshes.size(), "file and memory mesh counts");
    // Bitwise, so a NaN read from the text compares equal to itself.
    require(a.allVertices.size() == b.allVertices.size() &&
                (a.allVertices.empty() || std::memcmp(a.allVertices.data(), b.allVertices.data(),
                                                      a.allVertices.size() * sizeof(float)) == 0),
            "file and memory vertices");
    require(a.allPolygons == b.allPolygons, "file and memory polygons");
    return 0;
}
