// Fuzz target: the whole-file reader and the config files' reader through a real file.
// The bytes read are the bytes written, a bounded read gives their first part, and the
// memory form a reader is tested with holds the same bytes.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "io/file_bytes.h"
#include "persist/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using facetor::fuzz::require;
    const std::string_view text = facetor::fuzz::asText(data, size);
    const std::string path = facetor::fuzz::scratchFile("whole.bin");
    facetor::fuzz::writeScratch(path, text);

    const auto bytes = facetor::readFileBytes(path.c_str());
    require(bytes.has_value(), "a regular file reads");
    require(bytes->size() == size, "the whole file is read");
    require(size == 0 || std::memcmp(bytes->data(), data, size) == 0, "the bytes are the file's");

    const facetor::FileBytes copy = facetor::copyFileBytes(bytes->span());
    require(copy.size() == size && (size == 0 || std::memcmp(copy.data(), data, size) == 0),
            "a copy holds the same bytes");

    // The bound taken from the first byte, so every length of prefix is reached.
    const size_t limit = size == 0 ? 0 : data[0] % (size + 1);
    std::string got;
    require(facetor::readConfigFile(path, limit, got) == facetor::ConfigRead::Read,
            "a regular config file reads");
    require(got == text.substr(0, limit), "a bounded read gives the first bytes");
    require(facetor::readConfigFile(path + ".none", SIZE_MAX, got) == facetor::ConfigRead::Missing,
            "no file is missing");
    return 0;
}
