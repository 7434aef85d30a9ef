/*
 * Checks the primitives against published RFC vectors where they exist, and against their edge
 * cases otherwise: small-order points, altered or short ciphertext, long random requests and
 * unequal lengths. The AEAD tests share one fixture holding a single sealed message.
 */
#include <gtest/gtest.h>

#include "hex.hpp"
#include "zavc/sign/crypto_error.hpp"
#include "zavc/sign/primitives.hpp"

using namespace zavc::sign;
using namespace zavc::sign::crypto;
using namespace zavc::sign::test;

TEST(Hkdf, Rfc5869Sha256Vectors) {
  struct Case {
    std::string ikm, salt, info;
    std::string okm;
  } cases[] = {
      {std::string(22, '\x0b'), unhex("000102030405060708090a0b0c"), unhex("f0f1f2f3f4f5f6f7f8f9"),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {to_string(counting<80>(0x00)), to_string(counting<80>(0x60)), to_string(counting<80>(0xb0)),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f0"
       "9b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {std::string(22, '\x0b'), "", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // The expected hex sets how much output is requested: 84 digits ask for 42 bytes, 164 for 82.
    // Both exceed one 32-byte SHA-256 block, so the expand step has to chain blocks.
    std::vector<std::uint8_t> out(c.okm.size() / 2);
    // Salt goes before the key material here, the reverse of the order in the table.
    hkdf_sha256(c.salt, c.ikm, c.info, out);
    EXPECT_EQ(hex(out), c.okm);
  }
}

TEST(X25519, Rfc7748Vectors) {
  EXPECT_EQ(hex(x25519(unhex_array<32>("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                       unhex_array<32>("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"))),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  // The top bit of u is ignored.
  EXPECT_EQ(hex(x25519(unhex_array<32>("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d"),
                       unhex_array<32>("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493"))),
            "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");

  // Iterated: k, u = X25519(k, u), k.
  Key32 k = unhex_array<32>("0900000000000000000000000000000000000000000000000000000000000000");
  // Scalar and point both start as 9, the curve's base point.
  Key32 u = k;
  for (int i = 1; i <= 1000; ++i) {
    SecretKey32 r = x25519(k, u);
    // The old scalar has to move to u before r overwrites k; the other way round, both would hold
    // the new value.
    u = k;
    std::copy(r.data(), r.data() + 32, k.begin());
    if (i == 1) {
      EXPECT_EQ(hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  // Every round feeds the next, so one wrong result among the thousand changes this value.
  EXPECT_EQ(hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Rfc7748DiffieHellman) {
  auto alice = unhex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  auto bob = unhex_array<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  EXPECT_EQ(hex(x25519_base(alice)), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex(x25519_base(bob)), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(hex(x25519(alice, x25519_base(bob))), shared);
  EXPECT_EQ(hex(x25519(bob, x25519_base(alice))), shared);
}

// A clamped scalar is a multiple of 8, which sends the points u = 0 and u = 1 to the identity,
// encoded as zeros. The call returns that as an ordinary result, so a caller that must refuse such
// a peer key has to look for zeros itself.
TEST(X25519, SmallOrderPointGivesZero) {
  Key32 zero{}, one{};
  one[0] = 1;
  auto scalar = counting<32>(7);
  for (const Key32& u : {zero, one}) {
    SecretKey32 r = x25519(scalar, u);
    EXPECT_EQ(hex(r), std::string(64, '0'));
  }
}

// The sealed text is the ciphertext followed by the 16-byte tag: 114 + 16 = 130 bytes. GoogleTest
// builds a fresh fixture for each test, so changes to these members do not carry over.
class Aead : public ::testing::Test {
 protected:
  Key32 key = counting<32>(0x80);
  Nonce12 nonce = unhex_array<12>("070000004041424344454647");
  std::string aad = unhex("50515253c0c1c2c3c4c5c6c7");
  std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be "
      "it.";
  std::string sealed = unhex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b"
      "2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586"
      "cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691");
};

TEST_F(Aead, Rfc8439Vector) {
  EXPECT_EQ(hex(aead_seal(key, nonce, aad, plain)), hex(sealed));
  // Opening works in place: the buffer goes in as ciphertext and tag and comes out as plaintext,
  // shortened by the tag. A copy keeps the fixture's value intact.
  std::string buf = sealed;
  ASSERT_TRUE(aead_open(key, nonce, aad, buf));
  EXPECT_EQ(buf, plain);
}

TEST_F(Aead, AnyChangedBitFailsAndLeavesOnlyZeros) {
  // The indexes sit on both sides of the boundary: 0 and 113 are the first and last ciphertext
  // bytes, 114 and 129 the first and last tag bytes.
  struct Case {
    const char* what;
    std::size_t byte;  // index into ciphertext-and-tag, or SIZE_MAX for the AAD
  } cases[] = {{"ciphertext", 0},
               {"ciphertext end", plain.size() - 1},
               {"tag", plain.size()},
               {"tag end", sealed.size() - 1},
               {"aad", SIZE_MAX}};
  for (const auto& c : cases) {
    std::string buf = sealed;
    std::string a = aad;
    if (c.byte == SIZE_MAX) {
      a[3] ^= 0x01;
    } else {
      buf[c.byte] ^= 0x40;
    }
    EXPECT_FALSE(aead_open(key, nonce, a, buf)) << c.what;
    // The comparison covers the size too: after a failure the buffer keeps its 130 bytes, all
    // zero, so no unauthenticated plaintext is left in it.
    EXPECT_EQ(buf, std::string(sealed.size(), '\0')) << c.what;
  }
}

TEST_F(Aead, ShortBufferAndEmptyPlaintext) {
  // One byte short of a tag: this must fail without reading past the buffer, and is wiped like any
  // other failure.
  std::string tiny(15, 'x');
  EXPECT_FALSE(aead_open(key, nonce, aad, tiny));
  EXPECT_EQ(tiny, std::string(15, '\0'));

  // With nothing to encrypt the output is the tag alone, which must still open, to an empty
  // string.
  std::string empty = aead_seal(key, nonce, "", "");
  ASSERT_EQ(empty.size(), k_aead_tag_len);
  EXPECT_TRUE(aead_open(key, nonce, "", empty));
  EXPECT_TRUE(empty.empty());
}

TEST(Random, FillsLongBuffersAndDiffers) {
  // More than one 256-byte getentropy call.
  std::vector<std::uint8_t> a(1000), b(1000);
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
  // 1000 bytes take four calls of at most 256, the last starting at 768. Bytes 900 to 999 belong
  // to it, and would all keep their initial zero if it were left out.
  EXPECT_NE(std::count(a.begin() + 900, a.end(), 0), 100);  // the tail is filled too
}

TEST(Bytes, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  // A shorter prefix is unequal, so different lengths give false rather than comparing only the
  // common part.
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
  EXPECT_TRUE(constant_time_equal("", ""));
}

TEST(Errors, CryptoErrorTexts) {
  auto e = error(CryptoError::Rng);
  EXPECT_TRUE(e.is(CryptoError::Rng));
  // The exact wording is pinned, so rewording a message means changing it here too.
  EXPECT_EQ(e.text(), "генератор случайных чисел недоступен");
  EXPECT_EQ(text(CryptoError::BadLength), "неверная длина ключа или подписи");
  EXPECT_EQ(text(CryptoError::CommitMismatch), "раскрытое значение не совпадает с обязательством");
}
