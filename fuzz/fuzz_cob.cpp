// Fuzz target: the Truespace COB reader on arbitrary bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return facetor::fuzz::fuzzReader(data, size, facetor::parseCob, facetor::ModelFormat::Cob);
}
