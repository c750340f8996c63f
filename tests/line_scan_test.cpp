/*
 * Checks the block-wise line and token scans against plain byte loops, on texts whose lengths
 * cross the edges of a scan block. randomTexts builds inputs from fixed seeds, so a failure
 * repeats, and exactCopy puts a text in an allocation of its own before it is scanned. The mask
 * and line tests work out the expected answer themselves. The token test first pins both counters
 * to known counts, then holds the fast one against its byte-loop twin.
 */
#include "io/line_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace facetor {
namespace {

// A copy of text in an allocation of exactly its size, so that a read past its end
// shows under the address checker.
std::unique_ptr<char[]> exactCopy(const std::string& text) {
    // There is no room for a closing zero byte, so a scan that looked for one instead of obeying
    // its end pointer would leave the array.
    auto copy = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), copy.get());
    return copy;
}

// Texts of every length around one, two and three blocks, from characters that sit next
// to the ones the scans look for.
std::vector<std::string> randomTexts(const std::string& alphabet, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> texts;
    for (size_t length = 0; length <= 3 * kScanBlock + 5; ++length) {
        for (int k = 0; k < 40; ++k) {
            std::string text(length, ' ');
            for (char& c : text) {
                // A character written twice in the alphabet is drawn twice as often: in "\n\nab\r
                // " about one character in three is a line feed, which makes empty lines common.
                c = alphabet[random() % alphabet.size()];
            }
            texts.push_back(text);
        }
    }
    return texts;
}

TEST(LineFeedMask, MarksExactlyTheLineFeeds) {
    std::mt19937 random(7);
    for (int at = 0; at < static_cast<int>(kScanBlock); ++at) {
        for (int value = 0; value < 256; ++value) {
            char block[kScanBlock];
            for (char& c : block) {
                // Around the line feed, and bytes with the top bit set.
                const char near[] = {'\n', '\t', '\v', '\x8a', '\x0b', 'a', '\0', '\xff'};
                c = near[random() % sizeof near];
            }
            // The tested value goes in after the random fill, which would otherwise overwrite it.
            block[at] = static_cast<char>(value);
            uint32_t expected = 0;
            for (size_t i = 0; i < kScanBlock; ++i) {
                // Bit i stands for byte i, lowest first: line feeds at bytes 0 and 3 alone give
                // binary 1001, which is 9.
                expected |= static_cast<uint32_t>(block[i] == '\n') << i;
            }
            EXPECT_EQ(lineFeedMask(block), expected) << at << " " << value;
            EXPECT_EQ(lineFeedMaskWords(block), expected) << at << " " << value;
        }
    }
}

TEST(ForEachLineStart, VisitsEveryLineStartInOrder) {
    for (const std::string& text : randomTexts("\n\nab\r ", 1)) {
        std::vector<size_t> expected;
        for (size_t i = 0; i < text.size(); ++i) {
            // A line feed at the very end starts no further line, and an empty text has no line
            // start: "a\nb\n" gives 0 and 2.
            if (i == 0 || text[i - 1] == '\n') {
                expected.push_back(i);
            }
        }
        const auto copy = exactCopy(text);
        std::vector<size_t> seen;
        EXPECT_TRUE(forEachLineStart(copy.get(), copy.get() + text.size(), [&](const char* p) {
            seen.push_back(static_cast<size_t>(p - copy.get()));
            return true;
        }));
        EXPECT_EQ(seen, expected) << text;

        // Stopped after the first few.
        for (size_t stop = 1; stop <= expected.size(); ++stop) {
            // The callback returns false on call number stop, and the walk must end there. In the
            // last round that call is for the final line, where the result must still be false
            // although no line is left.
            size_t calls = 0;
            EXPECT_FALSE(forEachLineStart(copy.get(), copy.get() + text.size(),
                                          [&](const char*) { return ++calls < stop; }));
            EXPECT_EQ(calls, stop);
        }
    }
}

TEST(CountTokens, CountsAsAByteLoopDoes) {
    struct Case {
        std::string text;
        bool withoutLetters;
        size_t count;
    };
    const Case cases[] = {
        {"", true, 0},
        {"1 2 3\n", true, 3},
        {"  -1.5\t\r\n2\v\f3", true, 3},
        {"0.5 0.25 1\n0 0 0\n1 2 3\n4 5 6\n7", true, 13},
        {"1 2 3 4 5 6 7 8 9 10 11 12\n", true, 12},
        {"\xc3\xa9 @ [ ` {", true, 5},
        {"1e5", false, 0},
        {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 nan", false, 0},
        {"1 2 3\nPOLYGONS 2 8\n", false, 0},
    };
    for (const Case& c : cases) {
        const auto copy = exactCopy(c.text);
        // No case expects 99, so the empty text passes only if a zero is really stored.
        size_t count = 99;
        EXPECT_EQ(countTokensWithoutLetters(copy.get(), copy.get() + c.text.size(), count),
                  c.withoutLetters)
            << c.text;
        if (c.withoutLetters) {
            EXPECT_EQ(count, c.count) << c.text;
        }
        EXPECT_EQ(countTokensWithoutLettersBytes(copy.get(), copy.get() + c.text.size(), count),
                  c.withoutLetters)
            << c.text;
        if (c.withoutLetters) {
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
    // Bytes 0x08, 0x0e and 0x1f lie just outside the whitespace codes, @ [ ` { just outside the
    // letters, and 0xc1 and 0xe1 are A and a with the top bit set. None is an ASCII letter.
    const std::string alphabet = std::string(" \t\n\v\f\r\x08\x0e\x1f.-+09@[`{\xc1\xe1\x80");
    for (const std::string& body : randomTexts(alphabet, 2)) {
        // The added letter sits at the very end or the very start; a leading Z also moves the body
        // one byte along against the block edges.
        for (const std::string& text : {body, body + "x", "Z" + body}) {
            const auto copy = exactCopy(text);
            size_t fast = 0;
            size_t slow = 0;
            const bool fastOk =
                countTokensWithoutLetters(copy.get(), copy.get() + text.size(), fast);
            const bool slowOk =
                countTokensWithoutLettersBytes(copy.get(), copy.get() + text.size(), slow);
            ASSERT_EQ(fastOk, slowOk) << text;
            // The counts are compared only for accepted texts; a refusal promises nothing about
            // the count.
            if (slowOk) {
                EXPECT_EQ(fast, slow) << text;
            }
        }
    }
}

}  // namespace
}  // namespace facetor
