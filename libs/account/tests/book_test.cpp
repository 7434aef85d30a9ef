#include <gtest/gtest.h>

#include "zavc/account/book.hpp"
#include "zavc/sign/primitives.hpp"

using namespace zavc;
using namespace zavc::account;

namespace {

BookKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> raw;
  raw.fill(fill);
  return BookKey(raw);
}

// A blob around any plaintext, as a client would seal it.
std::string raw_blob(const BookKey& key, std::string_view plain) {
  sign::crypto::Nonce12 nonce{};
  nonce.fill(7);
  const std::uint8_t aad = 1;
  std::string out(1, '\x01');
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  out += sign::crypto::aead_seal(key, nonce, sign::ByteView(&aad, 1), plain);
  return out;
}

const std::string k_cannot_open = "книгу не удалось расшифровать — пароль меняли на другом компьютере?";

}  // namespace

// The expected tag comes from a separate pure-Python Argon2id written from
// RFC 9106 (checked there against the RFC's own Argon2id vector), not from
// libargon2: password "Верный конь 42", salt "zavc/v1/addressbook:alice@example.com",
// 19,456 KiB, 2 passes, 1 lane, 32 bytes.
TEST(BookKey, MatchesAnIndependentArgon2id) {
  const std::string expected = "4c513aa0393e39f8d75b0153bd8d46ced033abd2940547295224780fb0bff6e7";
  auto typed = derive_book_key("  Alice@Example.COM\t", "Верный конь 42");
  ASSERT_TRUE(typed) << typed.error().full();
  EXPECT_EQ(book_key_to_hex(*typed), expected);

  auto with_space = derive_book_key("alice@example.com", "Верный конь 42 ");
  ASSERT_TRUE(with_space);
  EXPECT_NE(book_key_to_hex(*with_space), expected);
}

TEST(BookKey, EmailNormalisation) {
  struct Case {
    const char* typed;
    const char* normal;
  } cases[] = {
      {"  Alice@Example.COM \n", "alice@example.com"},
      {"\u00a0\u3000bob@x.ru\u2029", "bob@x.ru"},    // Unicode White_Space, not only ASCII
      {"Straße@Beispiel.DE", "straße@beispiel.de"},  // ß stays: lower-casing, not case folding
      {"\u1e9e@x.de", "ß@x.de"},                     // capital sharp s
      {"ΣΑΣ@X.GR", "σας@x.gr"},                      // final sigma before the "@"
      {"ΟΔΟΣ.ΣΑΣ@x.gr", "οδοσ.σας@x.gr"},            // a full stop is case-ignorable: not final
      {"İstanbul@x.tr", "i\u0307stanbul@x.tr"},      // full mapping, locale independent
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_email(c.typed), c.normal) << c.typed;
}

TEST(BookKey, TextForm) {
  BookKey key = key_of(0xab);
  std::string hex = book_key_to_hex(key);
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += "ab";
  EXPECT_EQ(hex, expected);
  auto back = book_key_from_hex(hex);
  ASSERT_TRUE(back);
  EXPECT_EQ(book_key_to_hex(*back), hex);

  std::string upper;
  for (int i = 0; i < 32; ++i) upper += "AB";
  ASSERT_TRUE(book_key_from_hex(upper));
  EXPECT_EQ(book_key_to_hex(*book_key_from_hex(upper)), hex);

  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {std::string(63, 'a'), "нечётная длина hex"},
      {std::string(62, 'a'), "ключ книги повреждён"},
      {std::string(66, 'a'), "ключ книги повреждён"},
      {"", "ключ книги повреждён"},
      {"zz" + std::string(62, '0'), "invalid digit found in string"},
      {std::string(62, '0') + "0g", "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto r = book_key_from_hex(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

TEST(BookBlob, SealsAndOpens) {
  BookKey key = key_of(3);
  Book book{{{"482-913-053", "Мама \"дома\"\t", 100, 200}, {"pc.local:7844", "", 1, 1}}, {{"old", 50}}};
  auto a = seal_book(key, book);
  auto b = seal_book(key, book);
  ASSERT_TRUE(a && b);
  std::string json = book_to_json(book);
  EXPECT_EQ(a->size(), json.size() + 29);
  EXPECT_EQ((*a)[0], '\x01');
  EXPECT_NE(a->substr(1, 12), b->substr(1, 12));  // a fresh nonce each time
  EXPECT_NE(a->substr(13), b->substr(13));
  auto opened = decrypt_book(key, *a);
  ASSERT_TRUE(opened) << opened.error().full();
  EXPECT_EQ(*opened, book);

  EXPECT_EQ(book_to_json(Book{}), R"({"items":[],"deleted":[]})");
  EXPECT_EQ(book_to_json(Book{{{"t", "n", 1, 2}}, {{"d", 3}}}),
            R"({"items":[{"target":"t","name":"n","added":1,"changed":2}],"deleted":[{"target":"d","at":3}]})");
}

// Lists read from disk may hold broken UTF-8: the upload still goes out.
TEST(BookBlob, BrokenUtf8IsReplaced) {
  BookKey key = key_of(4);
  auto sealed = seal_book(key, Book{{{"t",
                                      "a\xff\xfe"
                                      "b",
                                      1, 2}},
                                    {}});
  ASSERT_TRUE(sealed);
  auto opened = decrypt_book(key, *sealed);
  ASSERT_TRUE(opened) << opened.error().full();
  EXPECT_EQ(opened->items.at(0).name, "a\uFFFD\uFFFDb");
}

TEST(BookBlob, ErrorTable) {
  BookKey key = key_of(5);
  auto sealed = seal_book(key, Book{{{"a", "b", 1, 2}}, {}});
  ASSERT_TRUE(sealed);
  std::string version2 = *sealed;
  version2[0] = 2;

  struct Case {
    const char* what;
    std::string blob;
    std::string error;
  } cases[] = {
      {"empty", "", "неизвестный формат книги"},
      {"13 bytes", std::string(1, '\x01') + std::string(12, 'n'), "неизвестный формат книги"},
      {"first byte 2", version2, "неизвестный формат книги"},
      {"14 bytes", std::string(1, '\x01') + std::string(13, 'n'), k_cannot_open},
      {"28 bytes", std::string(1, '\x01') + std::string(27, 'n'), k_cannot_open},
  };
  for (const auto& c : cases) {
    auto r = decrypt_book(key, c.blob);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
  for (std::size_t i = 1; i < sealed->size(); ++i) {
    std::string changed = *sealed;
    changed[i] ^= 0x01;
    auto r = decrypt_book(key, changed);
    ASSERT_FALSE(r) << "byte " << i;
    EXPECT_EQ(r.error().text(), k_cannot_open) << "byte " << i;
  }
  auto wrong = decrypt_book(key_of(6), *sealed);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), k_cannot_open);

  // 29 bytes: an empty plaintext opens, then is no JSON.
  std::string empty = raw_blob(key, "");
  ASSERT_EQ(empty.size(), 29u);
  auto r = decrypt_book(key, empty);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text(), k_cannot_open);
}

TEST(BookBlob, JsonReadingRules) {
  BookKey key = key_of(9);
  struct Case {
    const char* json;
    bool ok;
    std::size_t items = 0;
    std::size_t deleted = 0;
  } cases[] = {
      {R"({"items":[]})", true},
      {R"(  {"deleted":[{"at":5,"target":"x"}],"extra":{"a":[1]},"items":[{"changed":2,"added":1,"name":"n","target":"t","more":true}]}  )",
       true, 1, 1},
      {R"({"deleted":[]})", false},
      {R"({"items":[{"target":"t","name":"n","added":1}]})", false},
      {R"({"items":[{"target":"t","target":"u","name":"n","added":1,"changed":2}]})", false},
      {R"({"items":[]} x)", false},
      {R"({"items":[{"target":"t","name":"n","added":-1,"changed":2}]})", false},
      {R"({"items":[{"target":"t","name":"n","added":1.5,"changed":2}]})", false},
      {R"({"items":[{"target":"t","name":"n","added":1,"changed":18446744073709551616}]})", false},
      {R"({"items":[],"deleted":[{"target":"t"}]})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    auto r = decrypt_book(key, raw_blob(key, c.json));
    EXPECT_EQ(r.has_value(), c.ok) << c.json;
    if (r) {
      EXPECT_EQ(r->items.size(), c.items) << c.json;
      EXPECT_EQ(r->deleted.size(), c.deleted) << c.json;
    }
  }
}
