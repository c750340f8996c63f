// A forward cursor over a text file in memory: white-space-separated tokens and numbers
// read the way scanf's %d, %f and %s read them, never past the end.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace facetor {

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
        return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    }

    void skipSpace() {
        while (pos_ < end_ && isSpace(*pos_)) {
            ++pos_;
        }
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
        while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\r' || *pos_ == '\v' ||
                               *pos_ == '\f')) {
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
        if (p < end_ && *p == '+') {
            ++p;
            if (p < end_ && *p == '-') {
                return false;
            }
        }
        auto [next, ec] = std::from_chars(p, end_, value);
        if (ec != std::errc()) {
            return false;
        }
        pos_ = next;
        return true;
    }

    bool parseFloat(float& value) {
        const char* p = pos_;
        if (p < end_ && *p == '+') {
            ++p;
            if (p < end_ && *p == '-') {
                return false;
            }
        }
        auto [next, ec] = std::from_chars(p, end_, value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            // Too large or too small for a float: take what strtof gives (an infinity
            // or zero), as scanf would, rather than refusing the file.
            char text[80];
            const size_t n = static_cast<size_t>(next - pos_) < sizeof text - 1
                                 ? static_cast<size_t>(next - pos_)
                                 : sizeof text - 1;
            std::memcpy(text, pos_, n);
            text[n] = 0;
            value = std::strtof(text, nullptr);
            pos_ = next;
            return true;
        }
        if (ec != std::errc()) {
            return false;
        }
        pos_ = next;
        return true;
    }

private:
    const char* pos_;
    const char* end_;
};

}  // namespace facetor
