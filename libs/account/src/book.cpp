/*
 * Derives the address book's key from a login and turns a book into a sealed blob and back.
 * Sealing goes from Book to JSON to ciphertext, with the version byte and nonce in front; opening
 * checks the layout, authenticates and decrypts, then parses the JSON. Both directions must agree
 * on layout, key and associated data, or the blob does not open.
 */
#include "zavc/account/book.hpp"

#include <argon2.h>

#include "zavc/account/secret_text.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/json.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::account {
namespace {

// These three costs enter the Argon2 result: changing any of them gives the same login another
// key, and books sealed before would no longer open.
constexpr std::uint32_t k_argon_memory_kib = 19456;
constexpr std::uint32_t k_argon_passes = 2;
constexpr std::uint32_t k_argon_lanes = 1;
// RFC 8439: at most 2^38 - 64 bytes of plaintext under one nonce.
constexpr std::uint64_t k_aead_max_plain = 274'877'906'880ULL;

constexpr std::string_view k_unknown_format = "неизвестный формат книги";
constexpr std::string_view k_cannot_open = "книгу не удалось расшифровать — пароль меняли на другом компьютере?";

Result<BookItem> item_from_json(const json::Json& v) {
  if (!v.is_object()) return fail("запись книги — не объект");
  BookItem item;
  ZAVC_ASSIGN_OR_RETURN(item.target, json::get_string(v, "target"));
  ZAVC_ASSIGN_OR_RETURN(item.name, json::get_string(v, "name"));
  ZAVC_ASSIGN_OR_RETURN(item.added, json::get_u64(v, "added"));
  ZAVC_ASSIGN_OR_RETURN(item.changed, json::get_u64(v, "changed"));
  return item;
}

Result<Tombstone> tombstone_from_json(const json::Json& v) {
  if (!v.is_object()) return fail("отметка удаления — не объект");
  Tombstone t;
  ZAVC_ASSIGN_OR_RETURN(t.target, json::get_string(v, "target"));
  ZAVC_ASSIGN_OR_RETURN(t.at, json::get_u64(v, "at"));
  return t;
}

}  // namespace

std::string normalize_email(std::string_view email) { return text::to_lower(text::trim(email)); }

bool email_form_ok(std::string_view normal) {
  if (normal.size() > 254) return false;
  auto at = normal.find('@');
  // find gives the first "@". "@b" fails with at = 0; "a@" fails because at + 1 = 2 is its size.
  if (at == std::string_view::npos || at == 0 || at + 1 == normal.size()) return false;
  // Checked ahead of the loop, which decodes whole characters and relies on decode_one to move i
  // forward.
  if (!text::is_valid_utf8(normal)) return false;
  for (std::size_t i = 0; i < normal.size();) {
    char32_t c = text::decode_one(normal, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c)) return false;
  }
  return true;
}

Result<BookKey> derive_book_key(std::string_view email, std::string_view password) {
  SecretText salt;
  std::string normal = normalize_email(email);
  salt.str().reserve(k_book_salt_label.size() + normal.size());
  salt.str() += k_book_salt_label;
  salt.str() += normal;
  BookKey key;
  int rc = argon2id_hash_raw(k_argon_passes, k_argon_memory_kib, k_argon_lanes, password.data(), password.size(),
                             salt.str().data(), salt.str().size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    key.wipe();
    return fail(Error("ключ книги не получен", Error(argon2_error_message(rc))));
  }
  return key;
}

std::string book_key_to_hex(const BookKey& key) { return hex::encode(std::span<const std::uint8_t, 32>(key)); }

Result<BookKey> book_key_from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return fail("нечётная длина hex");
  // Decoded into a fixed buffer that is wiped on every path: no heap copy of
  // the key exists even for over-long texts.
  for (char c : text)
    if (hex::digit_value(c) < 0) return fail("invalid digit found in string");
  sign::Secret<32> buf;
  // Parity and digits have been checked by now, so a refusal here is about the length: "ab" is
  // valid hex but makes one byte, not 32.
  if (!hex::decode_to(text, std::span<std::uint8_t>(buf.data(), buf.size()))) return fail("ключ книги повреждён");
  return buf;
}

std::string book_to_json(const Book& book) {
  json::Json items = json::Json::array();
  for (const auto& it : book.items) {
    json::Json o = json::Json::object();
    o["target"] = it.target;
    o["name"] = it.name;
    o["added"] = it.added;
    o["changed"] = it.changed;
    items.push_back(std::move(o));
  }
  json::Json deleted = json::Json::array();
  for (const auto& t : book.deleted) {
    json::Json o = json::Json::object();
    o["target"] = t.target;
    o["at"] = t.at;
    deleted.push_back(std::move(o));
  }
  json::Json root = json::Json::object();
  root["items"] = std::move(items);
  root["deleted"] = std::move(deleted);
  // Lists read from disk may hold broken UTF-8; it becomes U+FFFD rather than
  // failing the whole upload.
  return root.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

Result<Book> book_from_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail(Error("книга не разобрана", parsed.error()));
  const json::Json& root = *parsed;
  // Errors of structure are gathered in this lambda, so that they get the same outer text as
  // errors of syntax, with the particular cause inside.
  auto read = [&]() -> Result<Book> {
    if (!root.is_object()) return fail("книга — не объект");
    Book book;
    ZAVC_ASSIGN_OR_RETURN(const json::Json* items, json::get_array(root, "items"));
    for (const auto& v : *items) {
      ZAVC_ASSIGN_OR_RETURN(auto item, item_from_json(v));
      book.items.push_back(std::move(item));
    }
    // A book without this key reads as one with no removals; a key that is present must hold a
    // well-formed array.
    if (root.contains("deleted")) {
      ZAVC_ASSIGN_OR_RETURN(const json::Json* deleted, json::get_array(root, "deleted"));
      for (const auto& v : *deleted) {
        ZAVC_ASSIGN_OR_RETURN(auto t, tombstone_from_json(v));
        book.deleted.push_back(std::move(t));
      }
    }
    return book;
  };
  auto book = read();
  if (!book) return fail(Error("книга не разобрана", book.error()));
  return book;
}

Result<Book> decrypt_book(const BookKey& key, std::string_view blob) {
  // Version and nonce take 13 bytes, so a blob of that size or less has no ciphertext. The size is
  // tested first, which keeps blob[0] from being read on an empty blob.
  if (blob.size() <= 13 || static_cast<std::uint8_t>(blob[0]) != k_book_version)
    return fail(std::string(k_unknown_format));
  // With the right version byte, 14 to 28 bytes are still too few for the 16-byte tag; the user
  // gets the same text as for a wrong key.
  if (blob.size() < k_book_min_blob) return fail(std::string(k_cannot_open));
  sign::crypto::Nonce12 nonce;
  std::copy(blob.begin() + 1, blob.begin() + 13, reinterpret_cast<char*>(nonce.data()));
  const std::uint8_t aad = k_book_version;
  // Ciphertext and tag are copied because aead_open works in place: on success the buffer holds
  // the JSON.
  std::string buffer(blob.substr(13));
  if (!sign::crypto::aead_open(key, nonce, sign::ByteView(&aad, 1), buffer)) return fail(std::string(k_cannot_open));
  return book_from_json(buffer);
}

Result<std::string> seal_book(const BookKey& key, const Book& book) {
  std::string plain = book_to_json(book);
  if (plain.size() > k_aead_max_plain) return fail("книга не зашифрована");
  sign::crypto::Nonce12 nonce;
  // Each sealing needs a fresh nonce, since repeating one under the same key breaks
  // ChaCha20-Poly1305. Without random bytes the book is therefore not sealed at all.
  if (!sign::crypto::random_bytes(nonce)) return fail("нет случайных чисел");
  const std::uint8_t aad = k_book_version;
  std::string sealed = sign::crypto::aead_seal(key, nonce, sign::ByteView(&aad, 1), plain);
  std::string blob;
  // An empty book is 25 bytes of JSON, so its blob takes 1 + 12 + 25 + 16 = 54 bytes.
  blob.reserve(1 + nonce.size() + sealed.size());
  blob += static_cast<char>(k_book_version);
  blob.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  blob += sealed;
  return blob;
}

}  // namespace zavc::account
