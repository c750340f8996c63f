// Fuzz target: the 3MF reader through the load path every open takes. An input that
// starts as a ZIP does is the package itself; any other input is the XML of the model
// part of a package made around it, so the XML reading is fuzzed without the fuzzer
// having to find deflate streams and checksums first. Such a part must also read the
// same with a document type before it, which leaves the vertex and triangle runs the
// reader scans itself to the XML parser's handlers.
#include <cstring>

#include "fuzz_support.h"
#include "zip_fixture.h"

namespace {

bool sameArrays(const auto& a, const auto& b) {
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(*a.data())) == 0);
}

bool sameReads(const facetor::LoadResult& a, const facetor::LoadResult& b) {
    return a.ok == b.ok && a.error == b.error && a.scene.meshes.size() == b.scene.meshes.size() &&
           sameArrays(a.scene.allVertices, b.scene.allVertices) &&
           sameArrays(a.scene.allPolygons, b.scene.allPolygons) &&
           sameArrays(a.scene.allVertexColors, b.scene.allVertexColors);
}

// The part with "<!DOCTYPE m>" after its XML declaration, or nothing when it has a
// document type already or does not begin as the scan needs to read it.
std::string withDocumentType(const std::string& xml) {
    if (xml.empty() || xml[0] != '<' || xml.find('\0') != std::string::npos ||
        xml.find("<!DOCTYPE") != std::string::npos) {
        return {};
    }
    size_t at = 0;
    if (xml.rfind("<?xml", 0) == 0) {
        at = xml.find("?>");
        if (at == std::string::npos) {
            return {};
        }
        at += 2;
    }
    return xml.substr(0, at) + "<!DOCTYPE m>" + xml.substr(at);
}

}  // namespace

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
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const std::vector<std::byte> package =
        facetor::test::packageOf(xml, {{"3D/Objects/a.model", part}});
    const std::string typed = withDocumentType(xml);
    if (!typed.empty()) {
        const std::vector<std::byte> parsed =
            facetor::test::packageOf(typed, {{"3D/Objects/a.model", part}});
        facetor::fuzz::require(sameReads(facetor::parse3mf(package, "fuzz.3mf"),
                                         facetor::parse3mf(parsed, "fuzz.3mf")),
                               "a part reads as the XML parser alone reads it");
    }
    return facetor::fuzz::fuzzModel(reinterpret_cast<const uint8_t*>(package.data()),
                                    package.size(), "fuzz.3mf");
}
