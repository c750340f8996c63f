// Fuzz target: the 3MF reader through the load path every open takes. An input that
// starts as a ZIP does is the package itself; any other input is the XML of the model
// part of a package made around it, so the XML reading is fuzzed without the fuzzer
// having to find deflate streams and checksums first.
#include "fuzz_support.h"
#include "zip_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        return facetor::fuzz::fuzzModel(data, size, "fuzz.3mf");
    }
    // A second part a p:path in the input may name.
    static const std::string part =
        R"(<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources>)"
        R"(<object id="7"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/>)"
        R"(<vertex x="0" y="1" z="0"/></vertices><triangles><triangle v1="0" v2="1" v3="2"/>)"
        R"(</triangles></mesh></object></resources><build/></model>)";
    const std::vector<std::byte> package = facetor::test::packageOf(
        std::string(reinterpret_cast<const char*>(data), size), {{"3D/Objects/a.model", part}});
    return facetor::fuzz::fuzzModel(reinterpret_cast<const uint8_t*>(package.data()),
                                    package.size(), "fuzz.3mf");
}
