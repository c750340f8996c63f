#include "io/line_scan.h"

#include "io/text_scan.h"

namespace facetor {

namespace {

#if defined(__SSE2__)
// The set bits of a 16-bit mask, without the library call std::popcount becomes on a
// processor baseline that lacks the instruction.
uint32_t bitCount16(uint32_t x) {
    x = x - ((x >> 1) & 0x5555);
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0f0f;
    return (x + (x >> 8)) & 0x1f;
}
#endif

bool isAsciiLetter(char c) {
    const auto u = static_cast<unsigned char>(c | 0x20);
    return u >= 'a' && u <= 'z';
}

}  // namespace

bool countTokensWithoutLettersBytes(const char* begin, const char* end, size_t& count) {
    count = 0;
    bool inToken = false;
    for (const char* p = begin; p < end; ++p) {
        if (isAsciiLetter(*p)) {
            return false;
        }
        const bool space = TextScan::isSpace(*p);
        count += !space && !inToken;
        inToken = !space;
    }
    return true;
}

bool countTokensWithoutLetters(const char* begin, const char* end, size_t& count) {
#if defined(__SSE2__)
    size_t tokens = 0;
    // Bit 0 set when the byte before the block is no white space.
    uint32_t carry = 0;
    const char* p = begin;
    const __m128i blank = _mm_set1_epi8(' ');
    // Signed comparisons only: shifting by 0x80 - 9 moves \t \n \v \f \r to the five
    // lowest signed values, and shifting 'a' to -128 does the same for the 26 letters
    // once upper case is folded into lower.
    const __m128i controlShift = _mm_set1_epi8(static_cast<char>(0x80 - '\t'));
    const __m128i controlLimit = _mm_set1_epi8(static_cast<char>(0x80 + 5));
    const __m128i caseFold = _mm_set1_epi8(0x20);
    const __m128i letterShift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i letterLimit = _mm_set1_epi8(static_cast<char>(0x80 + 26));
    while (static_cast<size_t>(end - p) >= kScanBlock) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i letters =
            _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(bytes, caseFold), letterShift), letterLimit);
        if (_mm_movemask_epi8(letters) != 0) {
            return false;
        }
        const __m128i spaces =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, blank),
                         _mm_cmplt_epi8(_mm_add_epi8(bytes, controlShift), controlLimit));
        const uint32_t inToken = ~static_cast<uint32_t>(_mm_movemask_epi8(spaces)) & 0xffff;
        tokens += bitCount16(inToken & ~(inToken << 1 | carry));
        carry = inToken >> 15;
        p += kScanBlock;
    }
    size_t rest = 0;
    if (!countTokensWithoutLettersBytes(p, end, rest)) {
        return false;
    }
    // A token running on from the last block was counted there.
    if (carry != 0 && p < end && !TextScan::isSpace(*p)) {
        --rest;
    }
    count = tokens + rest;
    return true;
#else
    return countTokensWithoutLettersBytes(begin, end, count);
#endif
}

}  // namespace facetor
