// A forward cursor over a text file in memory: white-space-separated tokens and numbers
// read the way scanf's %d, %f and %s read them, never past the end.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace facetor {

// The 1-based number of the line holding position p of a text starting at begin, for
// messages that say where a file goes wrong.
inline size_t lineNumber(const char* begin, const char* p) {
    size_t line = 1;
    for (const char* q = begin; q < p; ++q) {
        line += *q == '\n';
    }
    return line;
}

// Counts line feeds forward from a text's start, so that a reader that asks for the
// line of many positions in order pays for each byte once, never from the start again.
// A position before the last one asked for starts the count over.
struct LineCounter {
    const char* begin = nullptr;
    const char* at = nullptr;
    size_t line = 1;

    explicit LineCounter(const char* text) : begin(text), at(text) {}

    size_t lineOf(const char* p) {
        if (p < at) {
            at = begin;
            line = 1;
        }
        for (; at < p; ++at) {
            line += *at == '\n';
        }
        return line;
    }
};

// The blanks inside a line of the line-based text formats: every white space but the
// line feed.
inline bool isLineBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first character from p on its line that is no blank, or end.
inline const char* skipLineBlanks(const char* p, const char* end) {
    while (p < end && isLineBlank(*p)) {
        ++p;
    }
    return p;
}

// The start of the line after the one holding p (end when there is none).
inline const char* lineAfter(const char* p, const char* end) {
    if (p >= end) {
        return end;
    }
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    return lf == nullptr ? end : static_cast<const char*>(lf) + 1;
}

// How much of a text file's start is looked at to tell text from other bytes.
inline constexpr size_t kTextProbeBytes = 64 * 1024;

// The offset of the first byte within the file's first kTextProbeBytes that no text
// file holds (NUL and the other control characters but tab, line feed, vertical tab,
// form feed, carriage return and the DOS end-of-file mark), or npos when there is none.
// Bytes from 128 up are taken for text in some encoding.
inline size_t firstNonTextByte(std::span<const std::byte> bytes) {
    const size_t probe = bytes.size() < kTextProbeBytes ? bytes.size() : kTextProbeBytes;
    for (size_t i = 0; i < probe; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && (c < '\t' || c > '\r') && c != 0x1A) || c == 0x7F) {
            return i;
        }
    }
    return std::string_view::npos;
}

class TextScan {
public:
    explicit TextScan(std::span<const std::byte> bytes)
        : pos_(reinterpret_cast<const char*>(bytes.data())), end_(pos_ + bytes.size()) {}
    TextScan(const char* begin, const char* end) : pos_(begin), end_(end) {}

    bool atEnd() const { return pos_ >= end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - pos_); }
    const char* position() const { return pos_; }
    const char* end() const { return end_; }
    void setPosition(const char* p) { pos_ = p; }

    static bool isSpace(char c) {
        // ' ' and \t \n \v \f \r, the characters %s and %d pass over.
        const auto u = static_cast<unsigned char>(c);
        return u == ' ' || (u >= '\t' && u <= '\r');
    }

    void skipSpace() {
        const char* p = pos_;
        while (p < end_ && isSpace(*p)) {
            ++p;
        }
        pos_ = p;
    }

    // Skips white space and, when commentChar is not 0, comments that run from it to the
    // end of their line.
    void skipSpaceAndComments(char commentChar) {
        for (;;) {
            skipSpace();
            if (commentChar == 0 || pos_ >= end_ || *pos_ != commentChar) {
                return;
            }
            skipLine();
        }
    }

    // Moves past the next line feed (or to the end).
    void skipLine() {
        while (pos_ < end_ && *pos_ != '\n') {
            ++pos_;
        }
        if (pos_ < end_) {
            ++pos_;
        }
    }

    // Passes over blanks and tabs but not line ends.
    void skipBlanks() {
        while (pos_ < end_ &&
               (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\r' || *pos_ == '\v' || *pos_ == '\f')) {
            ++pos_;
        }
    }

    // The next white-space-delimited word (empty at the end).
    std::string_view word() {
        skipSpace();
        const char* start = pos_;
        while (pos_ < end_ && !isSpace(*pos_)) {
            ++pos_;
        }
        return {start, static_cast<size_t>(pos_ - start)};
    }

    // An integer as %d reads it after white space: optional sign, decimal digits.
    bool readInt(int32_t& value) {
        skipSpace();
        return parseInt(value);
    }

    // A float as %f reads it after white space.
    bool readFloat(float& value) {
        skipSpace();
        return parseFloat(value);
    }

    // The same, without skipping white space first.
    bool parseInt(int32_t& value) {
        const char* p = pos_;
        bool negative = false;
        if (p < end_ && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        const char* digits = p;
        int64_t magnitude = 0;
        while (p < end_ && static_cast<unsigned>(*p - '0') < 10) {
            magnitude = magnitude * 10 + (*p - '0');
            if (magnitude > int64_t{1} << 31) {
                return false;  // does not fit 32 bits
            }
            ++p;
        }
        if (p == digits) {
            return false;
        }
        const int64_t signedValue = negative ? -magnitude : magnitude;
        if (signedValue > INT32_MAX) {
            return false;
        }
        value = static_cast<int32_t>(signedValue);
        pos_ = p;
        return true;
    }

    // Plain decimals ("-12.5", "0.000001") are converted here, exactly as a correctly
    // rounding strtof would; anything else (exponents, many digits, inf, nan) goes to
    // from_chars.
    bool parseFloat(float& value) {
        if (parseSimpleDecimal(value)) {
            return true;
        }
        return parseFloatSlow(value);
    }

    bool parseFloatSlow(float& value) {
        const char* p = pos_;
        if (p < end_ && *p == '+') {
            ++p;
            if (p < end_ && *p == '-') {
                return false;
            }
        }
        if (hasHexPrefix(p)) {
            return parseHexFloat(p, value);
        }
        auto [next, ec] = std::from_chars(p, end_, value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            return takeOutOfRange(next, value);
        }
        if (ec != std::errc()) {
            return false;
        }
        pos_ = next;
        return true;
    }

private:
    // A number too large or too small for a float: take what strtof gives (an infinity or
    // zero), as scanf would, rather than refusing the file. The whole token, however long,
    // so the value is the one strtof gives.
    bool takeOutOfRange(const char* next, float& value) {
        const std::string text(pos_, next);
        value = std::strtof(text.c_str(), nullptr);
        pos_ = next;
        return true;
    }

    // "0x" or "0X" after an optional minus: the hexadecimal form %f also reads.
    bool hasHexPrefix(const char* p) const {
        if (p < end_ && *p == '-') {
            ++p;
        }
        return end_ - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    }

    // A hexadecimal float ("0x1.8p1"); "0x" with no hex digits after it is no number.
    bool parseHexFloat(const char* p, float& value) {
        const bool negative = *p == '-';
        p += negative ? 3 : 2;
        if (p < end_ && (*p == '+' || *p == '-')) {
            return false;
        }
        auto [next, ec] = std::from_chars(p, end_, value, std::chars_format::hex);
        if (ec == std::errc::result_out_of_range) {
            return takeOutOfRange(next, value);
        }
        if (ec != std::errc()) {
            return false;
        }
        if (negative) {
            value = -value;
        }
        pos_ = next;
        return true;
    }

    bool parseSimpleDecimal(float& value) {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* p = pos_;
        bool negative = false;
        if (p < end_ && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        uint64_t mantissa = 0;
        int digits = 0;
        int fraction = 0;
        const char* start = p;
        while (p < end_ && static_cast<unsigned>(*p - '0') < 10) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            ++digits;
            ++p;
        }
        if (p < end_ && *p == '.') {
            ++p;
            while (p < end_ && static_cast<unsigned>(*p - '0') < 10) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
                ++digits;
                ++fraction;
                ++p;
            }
        }
        if (digits == 0 || digits > 15 || fraction > 22 || p == start) {
            return false;
        }
        if (p < end_ &&
            (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X' || *p == 'p' || *p == 'P')) {
            return false;
        }
        // Up to 15 digits the mantissa is exact in a double and so is 10^fraction, so the
        // quotient is the correctly rounded double. Rounding that double to float gives the
        // correctly rounded float unless it lies exactly halfway between two floats.
        const double quotient = static_cast<double>(mantissa) / kPowers[fraction];
        const float rounded = static_cast<float>(quotient);
        // A double halfway between two normal floats has exactly the bit below the
        // float's last mantissa bit set and every lower bit clear.
        uint64_t bits;
        std::memcpy(&bits, &quotient, sizeof bits);
        if ((bits & 0x1fffffff) == 0x10000000 || (quotient != 0.0 && quotient < 1.2e-38)) {
            return false;
        }
        value = negative ? -rounded : rounded;
        pos_ = p;
        return true;
    }

    const char* pos_;
    const char* end_;
};

}  // namespace facetor
