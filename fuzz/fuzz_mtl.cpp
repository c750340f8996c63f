// Fuzz target: the .mtl material library reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/obj_looks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const facetor::MtlMaterial& material : facetor::parseMtl(text)) {
        // Every name and colour is read whole.
        if (material.name.size() > size || material.diffuseMap.size() > size ||
            !(material.diffuse[0] >= 0.0f && material.diffuse[0] <= 1.0f)) {
            __builtin_trap();
        }
    }
    return 0;
}
