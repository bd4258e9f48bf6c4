#include "segmenter/presegfile/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "segmenter/presegfile/sha256_fast_shani.h"

using bpt::presegfile::crc32;
using bpt::presegfile::Sha256;
using bpt::presegfile::sha256;
using bpt::presegfile::Sha256Digest;

namespace {

std::string hex(const Sha256Digest& digest) {
    std::string l_text;
    char l_acByte[3];
    for (std::uint8_t b : digest) {
        std::snprintf(l_acByte, sizeof l_acByte, "%02x", b);
        l_text += l_acByte;
    }
    return l_text;
}

const Route ROUTES[] = {Route::PLAIN, Route::FAST};

// The FIPS 180-4 examples and the lengths around the padding's block boundary, on both routes.
TEST(Sha256, KnownDigests) {
    const struct {
        std::string message;
        const char* digest;
    } l_cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Route l_route : ROUTES) {
        for (const auto& l_case : l_cases) {
            SCOPED_TRACE(std::to_string(l_case.message.size()) + (l_route == Route::FAST ? " fast" : " plain"));
            EXPECT_EQ(hex(sha256(l_case.message.data(), l_case.message.size(), l_route)), l_case.digest);
        }
    }
}

// The fast route's compression against the plain one on random messages of every length up to
// five blocks and a few long ones, whole and fed in random pieces. Where the processor has no SHA
// instructions the fast route is the plain one; the test says so in its output.
TEST(Sha256, FastRouteGivesThePlainDigestOfRandomMessages) {
    if (!bpt::presegfile::hasShaInstructions()) std::printf("no SHA instructions: the fast route is the plain one\n");
    std::mt19937 l_rng(7);
    std::vector<std::size_t> l_lengths;
    for (std::size_t n = 0; n <= 5 * 64 + 1; ++n) l_lengths.push_back(n);
    for (const std::size_t n : {4096u, 100003u, 1u << 20}) l_lengths.push_back(n);
    for (const std::size_t l_uiLength : l_lengths) {
        SCOPED_TRACE(l_uiLength);
        std::vector<std::uint8_t> l_message(l_uiLength);
        for (std::uint8_t& b : l_message) b = static_cast<std::uint8_t>(l_rng());
        const Sha256Digest l_plain = sha256(l_message.data(), l_message.size(), Route::PLAIN);
        ASSERT_EQ(sha256(l_message.data(), l_message.size(), Route::FAST), l_plain);
        Sha256 l_pieces(Route::FAST);
        for (std::size_t i = 0; i < l_uiLength;) {
            const std::size_t l_uiPiece = std::min<std::size_t>(l_uiLength - i, l_rng() % 300);
            l_pieces.add(l_message.data() + i, l_uiPiece);
            i += l_uiPiece;
        }
        ASSERT_EQ(l_pieces.digest(), l_plain);
    }
}

// Pieces of every size from 1 to 130 bytes give the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::vector<std::uint8_t> l_message(1000);
    for (std::size_t i = 0; i < l_message.size(); ++i) l_message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Sha256Digest l_whole = sha256(l_message.data(), l_message.size(), Route::PLAIN);
    for (std::size_t l_uiPiece = 1; l_uiPiece <= 130; ++l_uiPiece) {
        SCOPED_TRACE(l_uiPiece);
        Sha256 l_hash(Route::PLAIN);
        for (std::size_t i = 0; i < l_message.size(); i += l_uiPiece)
            l_hash.add(l_message.data() + i, std::min(l_uiPiece, l_message.size() - i));
        EXPECT_EQ(l_hash.digest(), l_whole);
    }
}

TEST(Crc32, KnownValuesAndContinuation) {
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    // Every split of a message continues to the CRC of the whole, across the 8-byte steps.
    const std::string l_text = "The quick brown fox jumps over the lazy dog";
    for (std::size_t l_uiSplit = 0; l_uiSplit <= l_text.size(); ++l_uiSplit) {
        SCOPED_TRACE(l_uiSplit);
        EXPECT_EQ(crc32(l_text.data() + l_uiSplit, l_text.size() - l_uiSplit, crc32(l_text.data(), l_uiSplit)),
                  0x414FA339u);
    }
}

}  // namespace
