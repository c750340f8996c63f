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
    require(fromFile.meshes.size() == fromMemory.meshes.size(), "file and memory mesh counts");
    for (size_t i = 0; i < fromFile.meshes.size(); ++i) {
        const auto& a = fromFile.meshes[i].vertices;
        const auto& b = fromMemory.meshes[i].vertices;
        // Bitwise, so a NaN read from the text compares equal to itself.
        require(a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0,
                "file and memory vertices");
        require(fromFile.meshes[i].polygons == fromMemory.meshes[i].polygons,
                "file and memory polygons");
    }
    return 0;
}
