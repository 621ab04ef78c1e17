/*
 * Checks SHA-256 digests against well-known results, feeding the bytes whole or in pieces, and
 * checks how two digest texts are compared.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace ornaway::core {
namespace {

std::string digest_of_pieces(std::initializer_list<std::string_view> pieces) {
  auto digest = Sha256::create();
  EXPECT_TRUE(digest.has_value());
  // The pieces are hashed in list order as one message. An empty list hashes zero bytes, which
  // still has a digest.
  for (auto piece : pieces) digest->update(piece);
  return digest->finish();
}

TEST(Sha256, GivesTheStandardDigestsHoweverTheBytesArriveInPieces) {
  EXPECT_EQ(digest_of_pieces({}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_of_pieces({"abc"}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest_of_pieces({"a", "", "bc"}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the padding needs a block of its own.
  EXPECT_EQ(digest_of_pieces({"abcdbcdecdefdefgefghfghighijhijk", "ijkljklmklmnlmnomnopnopq"}),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes fill exactly 15,625 blocks of 64. The first piece ends 21 bytes into a block,
  // so that partial block must carry over to the next update.
  std::string million(1'000'000, 'a');
  EXPECT_EQ(digest_of_pieces({std::string_view(million).substr(0, 333'333),
                              std::string_view(million).substr(333'333)}),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, DigestsMatchIgnoringLetterCaseButNeverWhenEmpty) {
  EXPECT_TRUE(digest_matches("ab12", "AB12"));
  EXPECT_FALSE(digest_matches("ab12", "ab13"));
  // Equal texts are not enough: two blank digests must not count as a match.
  EXPECT_FALSE(digest_matches("", ""));
}

}  // namespace
}  // namespace ornaway::core
