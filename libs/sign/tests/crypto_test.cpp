/*
 * Tests the signing layer from the raw Ed25519 primitive up to signatures bound to a context.
 * Known vectors pin the primitive, and further tests pin the exact signed bytes, the refusal of
 * wrong contexts, malformed signatures and small-order keys, and the conversion to X25519. Keys
 * come from fixed counting seeds, so apart from the test of generated keys a failure repeats
 * exactly.
 */
#include <gtest/gtest.h>

#include "ed25519.hpp"
#include "hex.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/mail_seal.hpp"
#include "zavc/sign/server.hpp"

using namespace zavc::sign;
using namespace zavc::sign::crypto;
using namespace zavc::sign::test;

namespace {

// Different start bytes give unrelated keys; the seed is start, start + 1 and so on for 32 bytes.
DeviceKey test_key(std::uint8_t start = 1) { return DeviceKey::from_seed(counting<32>(start)); }

// The 32-byte encoding of the identity point (y = 1).
Key32 identity_point() {
  Key32 k{};
  k[0] = 1;
  return k;
}

std::vector<SignContext> all_contexts() {
  std::vector<SignContext> out;
  // Relies on the enum values running from 0 without gaps up to k_sign_context_count.
  for (int i = 0; i < k_sign_context_count; ++i) out.push_back(static_cast<SignContext>(i));
  return out;
}

}  // namespace

TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    const char* seed;
    const char* pk;
    std::string msg;
    const char* sig;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
       "24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", unhex("72"),
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
       "eeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", unhex("af82"),
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
       "8dc027beceea1ec40a"},
      {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       unhex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
             "643ce80e2a9ac94fa54ca49f"),
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac1"
       "7ad9bef1177331a704"},
  };
  // Checks each vector in both directions: the seed must give the public key and the signature,
  // and that signature must verify. Ed25519 is deterministic, so the signature can be compared
  // byte for byte.
  for (const auto& c : cases) {
    DeviceKey key = DeviceKey::from_seed(unhex_array<32>(c.seed));
    EXPECT_EQ(hex(key.public_key()), c.pk);
    EXPECT_EQ(hex(key.seed()), c.seed);
    auto sig = detail::ed25519_sign(key, c.msg);
    EXPECT_EQ(hex(sig), c.sig);
    EXPECT_TRUE(detail::ed25519_verify(key.public_key(), c.msg, sig));
  }
}

TEST(SignContexts, LabelsAndSignedBytes) {
  // Indexed by the enum's value, so the order here must follow the enum; a new context needs its
  // label at the same position.
  const char* expected[] = {"zavc/v1/id-binding",   "zavc/v1/m1",           "zavc/v1/m2",
                            "zavc/v1/m3",           "zavc/v1/m4",           "zavc/v1/rotate-old",
                            "zavc/v1/rotate-new",   "zavc/v1/lan-announce", "zavc/v1/account-link",
                            "zavc/v1/abuse-report", "zavc/v1/trust-list",   "zavc/v1/mail",
                            "zavc/v1/withdraw"};
  for (SignContext c : all_contexts()) EXPECT_EQ(label(c), expected[static_cast<int>(c)]);
  // The added 1 is the zero byte between label and payload: 10 + 1 for "zavc/v1/m1", 12 + 1 for
  // "zavc/v1/mail".
  EXPECT_EQ(label(SignContext::M1).size() + 1, 11u);
  EXPECT_EQ(label(SignContext::Mail).size() + 1, 13u);

  // The signature covers exactly label, zero byte and payload.
  DeviceKey key = test_key();
  Signed s = sign(key, SignContext::Mail, "hi");
  // The explicit length keeps the zero byte, at which a plain C string would end: 12 + 1 + 2 = 15.
  EXPECT_TRUE(detail::ed25519_verify(key.public_key(), std::string("zavc/v1/mail\0hi", 15), s.signature));
  Signed empty = sign(key, SignContext::M1, "");
  EXPECT_TRUE(detail::ed25519_verify(key.public_key(), std::string("zavc/v1/m1\0", 11), empty.signature));
  EXPECT_TRUE(verify(key.verifying_key(), SignContext::M1, empty));
}

// Signs under each context a device may use and checks the result under every context. Only the
// matching pair may verify, so a signature made for one purpose can't be replayed for another.
TEST(SignContexts, SignatureVerifiesOnlyUnderItsOwnContext) {
  DeviceKey key = test_key();
  for (SignContext signed_under : all_contexts()) {
    // checked() decides at run time whether a device may sign under this context; IdBinding is the
    // one it must refuse.
    auto ctx = DeviceContext::checked(signed_under);
    if (signed_under == SignContext::IdBinding) {
      EXPECT_FALSE(ctx) << "the device must not sign ID bindings";
      continue;
    }
    ASSERT_TRUE(ctx);
    Signed s = sign(key, *ctx, "payload");
    ASSERT_EQ(s.signature.size(), 64u);
    for (SignContext checked_under : all_contexts()) {
      // On success the result points into s.payload instead of owning a copy, so the record must
      // outlive it.
      auto r = verify(key.verifying_key(), checked_under, s);
      if (checked_under == signed_under) {
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, "payload");
        EXPECT_EQ(r->data(), s.payload.data()) << "a view of the record's payload";
      } else {
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(CryptoError::BadSignature)) << label(signed_under) << " / " << label(checked_under);
      }
    }
  }
}

// ID bindings have a signing function of their own, since the device route refuses that context;
// the signature is still checked through the ordinary verify.
TEST(SignContexts, ServerBindingSignatureIsItsOwnContext) {
  DeviceKey server = test_key(9);
  Signed b = sign_id_binding(server, "binding");
  EXPECT_TRUE(verify(server.verifying_key(), SignContext::IdBinding, b));
  EXPECT_FALSE(verify(server.verifying_key(), SignContext::M1, b));
}

// Equal input must give equal bytes, while another key or an altered payload must make the same
// signature fail.
TEST(Signatures, DeterministicAndBoundToKeyAndPayload) {
  DeviceKey key = test_key();
  Signed a = sign(key, SignContext::M2, "x");
  Signed b = sign(key, SignContext::M2, "x");
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_FALSE(verify(test_key(2).verifying_key(), SignContext::M2, a));
  Signed changed = a;
  changed.payload = "y";
  EXPECT_FALSE(verify(key.verifying_key(), SignContext::M2, changed));
}

TEST(Signatures, RejectedForms) {
  DeviceKey key = test_key();
  Signed good = sign(key, SignContext::M3, "reveal");
  ASSERT_TRUE(verify(key.verifying_key(), SignContext::M3, good));

  // S + l: the same scalar modulo the group order, which a loose check accepts.
  const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                  0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                  0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  Signed plus_order = good;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // S is little-endian in bytes 32 to 63, so the carry runs from low to high: 0xff + 0xed =
    // 0x1ec stores ec and carries 1. The sum stays below 2^254, so nothing is carried out of the
    // last byte.
    unsigned v = static_cast<std::uint8_t>(plus_order.signature[32 + i]) + order[i] + carry;
    plus_order.signature[32 + i] = static_cast<char>(v & 0xff);
    carry = v >> 8;
  }

  // The length is judged before the contents: 63 and 65 bytes are BadLength even with a valid
  // signature inside, while 64 zero bytes have the right size and must fail as BadSignature.
  struct Case {
    const char* what;
    std::string signature;
    CryptoError want;
  } cases[] = {
      {"63 bytes", good.signature.substr(0, 63), CryptoError::BadLength},
      {"65 bytes, the first 64 valid", good.signature + '\0', CryptoError::BadLength},
      {"empty", "", CryptoError::BadLength},
      {"S + l", plus_order.signature, CryptoError::BadSignature},
      {"zeros", std::string(64, '\0'), CryptoError::BadSignature},
  };
  for (const auto& c : cases) {
    Signed s{good.payload, c.signature};
    auto r = verify(key.verifying_key(), SignContext::M3, s);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().is(c.want)) << c.what << ": " << r.error().text();
  }
  // The detached form follows the same rules.
  EXPECT_TRUE(verify(key.verifying_key(), SignContext::M3, good.payload, good.signature));
  // cases[1] is the 65-byte entry, so reordering the table would change what is tested here.
  EXPECT_TRUE(verify(key.verifying_key(), SignContext::M3, good.payload, cases[1].signature)
                  .error()
                  .is(CryptoError::BadLength));
}

// Pins what parsing does and doesn't promise: the bytes have the right length and decompress to a
// point. It doesn't promise a usable key, because the identity and torsion points get through and
// are left to verify.
TEST(PublicKeys, ParseTable) {
  Key32 y2{};  // y = 2 is not the y-coordinate of any curve point
  y2[0] = 2;
  Key32 y3{};  // y = 3 is a point outside the prime-order subgroup: decompression takes it
  y3[0] = 3;
  // Bit 255 of the encoding holds the sign of x. With x = 0 it carries no information, so this is
  // a second encoding of the identity.
  Key32 negative_zero = identity_point();  // x = 0 with the sign bit set
  negative_zero[31] = 0x80;

  struct Case {
    const char* what;
    std::string bytes;
    std::optional<CryptoError> want;
  } cases[] = {
      {"device key", to_string(test_key().public_key()), std::nullopt},
      {"identity point", to_string(identity_point()), std::nullopt},
      {"torsion point", to_string(y3), std::nullopt},
      {"identity, sign bit set", to_string(negative_zero), std::nullopt},
      {"no point", to_string(y2), CryptoError::BadKey},
      {"31 bytes", std::string(31, '\x01'), CryptoError::BadLength},
      {"33 bytes", to_string(test_key().public_key()) + "x", CryptoError::BadLength},
  };
  for (const auto& c : cases) {
    auto r = parse_public_key(c.bytes);
    if (!c.want) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().text();
      // Accepted bytes are kept as given: the identity with its sign bit set isn't rewritten to
      // the usual encoding.
      EXPECT_EQ(to_string(r->bytes()), c.bytes);
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_TRUE(r.error().is(*c.want)) << c.what;
    }
  }
}

TEST(PublicKeys, SmallOrderKeyParsesButNeverVerifies) {
  auto identity = parse_public_key(identity_point());
  ASSERT_TRUE(identity);
  // R = identity and S = 0 satisfy [S]B = R + [k]A for A = identity: only the
  // small-order checks refuse it.
  std::string forged = to_string(identity_point()) + std::string(32, '\0');
  // With A the identity, [k]A is the identity whatever k is, so the equation holds for every
  // context and payload; hence both loops.
  for (SignContext c : all_contexts()) {
    for (const std::string& payload : {std::string(), std::string("anything")}) {
      auto r = verify(*identity, c, Signed{payload, forged});
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(CryptoError::BadSignature));
    }
  }
  // A genuine signature made by another key must fail under the identity as well.
  Signed real = sign(test_key(), SignContext::M1, "m1");
  EXPECT_FALSE(verify(*identity, SignContext::M1, real));
}

// Two random keys differ except with negligible chance, so equality would mean the random source
// isn't being used. The seed alone must be enough to restore a key that signs and verifies alike.
TEST(DeviceKeys, GeneratedKeysAreFreshAndRebuildFromSeed) {
  auto a = generate_device_key();
  auto b = generate_device_key();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a->public_key(), b->public_key());
  DeviceKey again = DeviceKey::from_seed(a->seed());
  EXPECT_EQ(again.public_key(), a->public_key());
  EXPECT_TRUE(verify(again.verifying_key(), SignContext::TrustList, sign(*a, SignContext::TrustList, "list")));

  auto r1 = random16();
  auto r2 = random16();
  ASSERT_TRUE(r1 && r2);
  EXPECT_NE(*r1, *r2);
}

// Senders convert the public key while the recipient converts the secret one. Both routes must end
// at the same X25519 key, or sealed mail could never be opened.
TEST(DeviceKeys, MailKeyPairMatchesTheConvertedPublicKey) {
  DeviceKey key = test_key(0x33);
  Key32 from_secret = x25519_base(key.x25519_secret());
  EXPECT_EQ(key.x25519_public(), from_secret);
  // Compares an optional with a plain key: a failed conversion is unequal, so it fails the test
  // without being dereferenced.
  EXPECT_EQ(x25519_from_ed25519(key.public_key()), from_secret);
}
