/*
 * Checks number parsing in TextScan against strtof and against tables of accepted and refused
 * forms. Floats go through scanFloat, which scans from the start of a string and hands back the
 * value with an optional success flag; integers call readInt directly. The random test compares
 * bit patterns, while the tables compare values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "io/text_scan.h"

namespace facetor {
namespace {

float scanFloat(const std::string& text, bool* ok = nullptr) {
    TextScan scan(text.data(), text.data() + text.size());
    // None of the tables expects this value, so a read that leaves it untouched cannot pass by
    // chance.
    float value = -12345.0f;
    const bool read = scan.readFloat(value);
    if (ok != nullptr) {
        *ok = read;
    }
    return value;
}

// Every decimal the fast path takes must round exactly as strtof does.
TEST(TextScan, DecimalsRoundLikeStrtof) {
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937_64 random(42);
    for (int i = 0; i < 200000; ++i) {
        const int intDigits = static_cast<int>(random() % 9);
        const int fracDigits = static_cast<int>(random() % 9);
        std::string text = random() % 2 ? "-" : "";
        for (int k = 0; k < intDigits; ++k) {
            text += static_cast<char>('0' + random() % 10);
        }
        if (intDigits == 0) {
            text += '0';
        }
        if (fracDigits > 0) {
            text += '.';
            for (int k = 0; k < fracDigits; ++k) {
                text += static_cast<char>('0' + random() % 10);
            }
        }
        const float expected = std::strtof(text.c_str(), nullptr);
        const float got = scanFloat(text);
        // Comparing bytes tells -0 from 0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << text;
    }
}

// 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even 16777216. 1e60
// overflows to infinity, yet the read succeeds. In hexadecimal forms the exponent is a power of
// two: -0X1.8P1 is -1.5 * 2 = -3.
TEST(TextScan, FloatFormsScanfAccepts) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"1.5", 1.5f},      {"+2", 2.0f},
        {".5", 0.5f},       {"3.", 3.0f},
        {"1e3", 1000.0f},   {"-2.5E-1", -0.25f},
        {"0.000000", 0.0f}, {"16777217", 16777216.0f},
        {"1e60", INFINITY}, {"123456789012345678901234567890", 1.2345679e29f},
        {"0x1p3", 8.0f},    {"-0X1.8P1", -3.0f},
        {"+0x.8", 0.5f},    {"0x1p200", INFINITY},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(scanFloat(c.text, &ok), c.value) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
    for (const char* bad : {"", "-", ".", "abc", "+-1", "0xg", "-0x"}) {
        bool ok = true;
        scanFloat(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }
}

// One past INT32_MAX is refused rather than wrapped. The value in a refused row is not compared.
TEST(TextScan, IntegersAndTheirLimits) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"+7", true, 7},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"-", false, 0},
        {"x1", false, 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        TextScan scan(text.data(), text.data() + text.size());
        int32_t value = 0;
        EXPECT_EQ(scan.readInt(value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace facetor
