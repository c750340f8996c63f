// Passes over a text sixteen bytes at a time for the counting passes of the chunked
// readers: the start of every line, and the number of white-space-separated tokens.
// SSE2 where the processor has it (every x86-64 does); elsewhere 64-bit words for the
// line feeds and a loop over the bytes for the tokens. Each gives exactly what a loop
// over the bytes gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facetor {

inline constexpr size_t kScanBlock = 16;

// Bit i set where p[i] is a line feed, for the kScanBlock bytes from p, with plain
// 64-bit arithmetic.
inline uint32_t lineFeedMaskWords(const char* p) {
    constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL;
    uint32_t mask = 0;
    for (int half = 0; half < 2; ++half) {
        // Byte i of the block at bits 8i to 8i + 7, whatever the machine's byte order.
        uint64_t word;
        std::memcpy(&word, p + 8 * half, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        word ^= 0x0a0a0a0a0a0a0a0aULL;
        // The top bit of each byte that is zero, and of no other: adding 0x7f to the low
        // seven bits sets it for every non-zero byte without a carry into the next.
        const uint64_t zero = ~(((word & kLow) + kLow) | word | kLow);
        // Gathers the eight top bits (bits 7, 15, ... 63) into one byte, byte i's at bit i:
        // no two products share a bit, so nothing carries.
        mask |= static_cast<uint32_t>(((zero >> 7) * 0x0102040810204080ULL) >> 56) << (8 * half);
    }
    return mask;
}

// Bit i set where p[i] is a line feed, for the kScanBlock bytes from p.
inline uint32_t lineFeedMask(const char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
#else
    return lineFeedMaskWords(p);
#endif
}

// Calls visit(lineStart) for the start of every line in [begin, end) in order: begin,
// then each byte after a line feed but end. Stops, returning false, when visit does.
template <typename Visit>
bool forEachLineStart(const char* begin, const char* end, Visit&& visit) {
    if (begin >= end) {
        return true;
    }
    if (!visit(begin)) {
        return false;
    }
    const char* p = begin;
    while (static_cast<size_t>(end - p) >= kScanBlock) {
        for (uint32_t mask = lineFeedMask(p); mask != 0; mask &= mask - 1) {
            const char* start = p + std::countr_zero(mask) + 1;
            if (start == end) {
                return true;
            }
            if (!visit(start)) {
                return false;
            }
        }
        p += kScanBlock;
    }
    for (; p < end; ++p) {
        if (*p == '\n' && p + 1 < end && !visit(p + 1)) {
            return false;
        }
    }
    return true;
}

// The tokens that start in [begin, end), separated by white space as TextScan::isSpace
// takes it, the byte before begin counting as white space. False, with count not to be
// used, when the span holds an ASCII letter.
bool countTokensWithoutLetters(const char* begin, const char* end, size_t& count);

// The same, a byte at a time.
bool countTokensWithoutLettersBytes(const char* begin, const char* end, size_t& count);

}  // namespace facetor
