// Fuzz target: the plain point reader on arbitrary bytes, through the load path every
// open takes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return facetor::fuzz::fuzzModel(data, size, "fuzz.xyz");
}
