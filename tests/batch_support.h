// What the batch tools' tests share: whether the address sanitizer is on (it sets no
// address limit for a worker, so a runaway allocation is not caught as over the limit),
// and the JSON lines a batch run writes, read back one object a line.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "io/sanitizer.h"

namespace facetor::test {

// Each line of text as a JSON object; a line that is not one, or a last line without
// its end, fails the test.
inline std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "a line without its end";
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(nlohmann::json::parse(text.substr(start, end - start), nullptr, false));
        EXPECT_TRUE(lines.back().is_object()) << text.substr(start, end - start);
        start = end + 1;
    }
    return lines;
}

}  // namespace facetor::test
