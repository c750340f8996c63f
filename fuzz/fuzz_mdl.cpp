// Fuzz target: the Quake MDL reader on arbitrary bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return facetor::fuzz::fuzzReader(data, size, facetor::parseMdl, facetor::ModelFormat::Mdl);
}
