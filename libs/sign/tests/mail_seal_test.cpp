/*
 * Tests mail sealing against fixed values first, then by round trips, then with bodies and keys
 * that must be refused. The fixed values pin the associated data, the derived key and a whole
 * body, because a matching change to both seal_mail and open_mail would still pass a round trip.
 */
#include <gtest/gtest.h>

#include "hex.hpp"
#include "zavc/sign/mail_seal.hpp"

using namespace zavc::sign;
using namespace zavc::sign::crypto;
using namespace zavc::sign::test;

namespace {

// Dereferences the check unconditionally, so n must be an ID with a correct check digit.
DeviceId id(std::uint32_t n) { return *device_id::check(n); }

const DeviceId k_alice_id = id(482913053);
const DeviceId k_bob_id = id(105007002);

}  // namespace

TEST(MailSeal, AssociatedDataOfAnId) {
  auto aad = mail_aad(482913053);
  EXPECT_EQ(aad.size(), 22u);
  // 17 label bytes, a zero byte and 4 ID bytes make 22; the length is given because the text
  // contains that zero byte.
  EXPECT_EQ(ByteView(aad).str(), std::string("zavc/v1/mail-seal\0\x1c\xc8\xab\x1d", 22));
}

TEST(MailSeal, ContentKey) {
  auto shared = counting<32>(1);
  auto first = counting<32>(0x20), second = counting<32>(0x40);
  auto key = mail_seal_key(shared, first, second);
  ASSERT_TRUE(key);
  EXPECT_EQ(hex(*key), "0318c12ce1b3bbe8b72760f9f6d42aef27c89a77564c2984cd8d701a249c622e");

  // Swapped keys must give another content key, which shows that the order of the two is bound
  // into it.
  auto swapped = mail_seal_key(shared, second, first);
  ASSERT_TRUE(swapped);
  EXPECT_NE(hex(*swapped), hex(*key));

  Key32 zero{};
  EXPECT_FALSE(mail_seal_key(zero, first, second));
  // Only the last byte is set, so the zero test has to look at all 32 bytes to accept this secret.
  Key32 one_byte{};
  one_byte[31] = 1;
  EXPECT_TRUE(mail_seal_key(one_byte, first, second));
}

TEST(MailSeal, OpensABodySealedByAnotherImplementation) {
  // Sealed outside this library for the device with seed a0..bf and ID
  // 482-913-053 with the ephemeral secret c0..df.
  DeviceKey bob = DeviceKey::from_seed(counting<32>(0xa0));
  // Checks both forms of the key first, so a fault in key conversion shows up apart from one in
  // opening.
  EXPECT_EQ(hex(bob.public_key()), "4fd099ccd47d7893dfe9ec24414ecb0d9b5420232aad30d91c465be33cbe65c4");
  EXPECT_EQ(hex(*x25519_from_ed25519(bob.public_key())),
            "0ebf980a860de51ca2e0806f41f5276624ee1ae4ce239fcb72d1b028db7e391e");
  // 61 bytes: 1 version, 32 ephemeral key, 12 of UTF-8 text and 16 of tag.
  std::string body = unhex(
      "01dc2cca31e8e43bbd91dff7e475cca3347eb478107d5bd765aba4ae4a30c35d444c39733ebf9d342e43c0c14dd6c46204beb1a2104"
      "69a21716831b1ab");
  auto plain = open_mail(body, bob, k_alice_id);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "привет");
}

TEST(MailSeal, RoundTripAndSizes) {
  DeviceKey bob = DeviceKey::from_seed(counting<32>(0x11));
  // Covers an empty mail, whose body is just the minimum of 49 bytes, multi-byte text and a long
  // body.
  for (std::string plain : {std::string(), std::string("текст письма"), std::string(5000, 'x')}) {
    auto body = seal_mail(plain, bob.public_key(), k_bob_id);
    ASSERT_TRUE(body) << body.error().text();
    EXPECT_EQ(body->size(), plain.size() + k_mail_min_len);
    EXPECT_EQ((*body)[0], 1);
    auto opened = open_mail(*body, bob, k_bob_id);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plain);
  }
  // Fresh ephemeral keys: the same plaintext never seals to the same bytes.
  EXPECT_NE(*seal_mail("x", bob.public_key(), k_bob_id), *seal_mail("x", bob.public_key(), k_bob_id));
}

TEST(MailSeal, RefusedBodies) {
  DeviceKey bob = DeviceKey::from_seed(counting<32>(0x11));
  DeviceKey carol = DeviceKey::from_seed(counting<32>(0x12));
  std::string body = *seal_mail("secret", bob.public_key(), k_bob_id);

  // Flips one bit of a copy. In this 55-byte body, offset 5 lies in the ephemeral key, 33 is the
  // first ciphertext byte and the last byte belongs to the tag.
  auto flipped = [&](std::size_t i) {
    std::string b = body;
    b[i] ^= 0x01;
    return b;
  };
  std::string small_order_eph = body;  // ephemeral key u = 1: the shared secret is zero
  small_order_eph.replace(1, 32, std::string("\x01") + std::string(31, '\0'));

  // Each row breaks one thing. The 48 bytes are all 01, so the version byte is right and only the
  // length can refuse them.
  struct Case {
    const char* what;
    std::string body;
    const DeviceKey* key;
    DeviceId id;
  } cases[] = {
      {"48 bytes", std::string(48, '\x01'), &bob, k_bob_id},
      {"empty", "", &bob, k_bob_id},
      {"version 2",
       [&] {
         auto b = body;
         b[0] = 2;
         return b;
       }(),
       &bob, k_bob_id},
      {"ephemeral key changed", flipped(5), &bob, k_bob_id},
      {"ciphertext changed", flipped(33), &bob, k_bob_id},
      {"tag changed", flipped(body.size() - 1), &bob, k_bob_id},
      {"another recipient id", body, &bob, k_alice_id},
      {"another device", body, &carol, k_bob_id},
      {"small-order ephemeral key", small_order_eph, &bob, k_bob_id},
  };
  for (const auto& c : cases) EXPECT_FALSE(open_mail(c.body, *c.key, c.id)) << c.what;
}

TEST(MailSeal, WrongRecipientIdLeavesZerosInTheBuffer) {
  DeviceKey bob = DeviceKey::from_seed(counting<32>(0x11));
  std::string body = *seal_mail("secret text", bob.public_key(), k_bob_id);
  // The opening steps by hand, with the associated data of another ID.
  auto eph = *to_array<32>(ByteView(body).subspan(1, 32));
  auto key = mail_seal_key(x25519(bob.x25519_secret(), eph), eph, bob.x25519_public());
  ASSERT_TRUE(key);
  // 11 bytes of text and 16 of tag; after the failure all 27 must be zero, with the length
  // unchanged.
  std::string buffer = body.substr(33);
  EXPECT_FALSE(aead_open(*key, k_mail_nonce, mail_aad(k_alice_id.value()), buffer));
  EXPECT_EQ(buffer, std::string(body.size() - 33, '\0'));

  // The failed attempt wiped the buffer, so the second one needs a new copy of the ciphertext.
  buffer = body.substr(33);
  ASSERT_TRUE(aead_open(*key, k_mail_nonce, mail_aad(k_bob_id.value()), buffer));
  EXPECT_EQ(buffer, "secret text");
}

TEST(MailSeal, RecipientKeysWithoutAnX25519Form) {
  Key32 identity{};
  identity[0] = 1;
  Key32 no_point{};
  no_point[0] = 2;
  // One is a valid point of small order, the other no point at all; both must stop at the key
  // conversion with the same BadKey.
  for (const Key32& k : {identity, no_point}) {
    auto r = seal_mail("x", k, k_bob_id);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(CryptoError::BadKey));
  }
  // Five bytes fail the length test, before libsodium would read 32 bytes from the pointer.
  EXPECT_FALSE(seal_mail("x", "short", k_bob_id));
}
