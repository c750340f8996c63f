// What the passes over an OBJ's text after its geometry share: its lines read in slices,
// and a face line's corners as the geometry reader counts them (an "f " line, continued
// after a trailing backslash, its corners separated by blanks or tabs up to a '#').
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io/text_source.h"

namespace facetor {

inline constexpr size_t kObjSliceBytes = size_t{4} << 20;

inline bool isObjBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Calls line(text) for every line of the source, read in slices, without its line feed.
// False when a slice cannot be read.
template <typename Line>
bool forEachObjLine(const TextSource& source, const Line& line) {
    SliceLease lease;
    std::string carried;
    for (size_t at = 0; at < source.size;) {
        const auto slice =
            readSlice(source, at, std::min(kObjSliceBytes, source.size - at), lease.buffer);
        if (!slice || slice->empty()) {
            return false;
        }
        const char* p = reinterpret_cast<const char*>(slice->data());
        const char* end = p + slice->size();
        at += slice->size();
        while (p < end) {
            const auto* feed =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (feed == nullptr) {
                carried.append(p, end);
                break;
            }
            if (!carried.empty()) {
                carried.append(p, feed);
                line(std::string_view(carried));
                carried.clear();
            } else {
                line(std::string_view(p, static_cast<size_t>(feed - p)));
            }
            p = feed + 1;
        }
    }
    if (!carried.empty()) {
        line(std::string_view(carried));
    }
    return true;
}

// Calls corner(token) for each corner of a face line's text (after "f ", or the whole of
// a line that continues one). True when the text ends in a backslash: the face goes on
// on the next line.
template <typename Corner>
bool forEachObjCorner(std::string_view tokens, const Corner& corner) {
    size_t i = 0;
    while (i < tokens.size()) {
        while (i < tokens.size() && (tokens[i] == ' ' || tokens[i] == '\t')) {
            ++i;
        }
        if (i == tokens.size() || tokens[i] == '#') {
            return false;
        }
        if (tokens[i] == '\\') {
            size_t j = i + 1;
            while (j < tokens.size() && (tokens[j] == ' ' || tokens[j] == '\t')) {
                ++j;
            }
            if (j == tokens.size()) {
                return true;
            }
        }
        size_t end = i;
        while (end < tokens.size() && tokens[end] != ' ' && tokens[end] != '\t') {
            ++end;
        }
        corner(tokens.substr(i, end - i));
        i = end;
    }
    return false;
}

// The index a corner token ("v/vt/vn") gives in the field after `slashes` slashes (1: vt,
// 2: vn), counted from 1 or back from the last of the `count` entries read so far; -1
// when the field is missing, not a number or out of range.
inline int32_t objCornerIndex(std::string_view token, int slashes, int64_t count) {
    size_t slash = std::string_view::npos;
    for (int k = 0; k < slashes; ++k) {
        slash = token.find('/', slash == std::string_view::npos ? 0 : slash + 1);
        if (slash == std::string_view::npos) {
            return -1;
        }
    }
    const char* from = token.data() + slash + 1;
    const char* to = token.data() + token.size();
    if (from < to && *from == '+') {
        ++from;
    }
    int64_t number = 0;
    const auto [end, error] = std::from_chars(from, to, number);
    if (error != std::errc{} || end == from) {
        return -1;
    }
    if (number > 0 && number <= count) {
        return static_cast<int32_t>(number - 1);
    }
    if (number < 0 && number >= -count) {
        return static_cast<int32_t>(count + number);
    }
    return -1;
}

}  // namespace facetor
