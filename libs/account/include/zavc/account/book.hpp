// The address book as the account server keeps it: the key derived from the
// login, its text form in the saved login, and the sealed blob that holds the
// book as JSON. The server sees only the blob and its version.
//
// Blob: 0x01 | nonce (12) | ChaCha20-Poly1305 ciphertext of the JSON | tag (16),
// with the version byte as associated data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"

namespace zavc::account {

using BookKey = sign::Secret<32>;

struct BookItem {
  std::string target;  // the contact's connect target, the entry's key
  std::string name;
  std::uint64_t added = 0;    // Unix seconds
  std::uint64_t changed = 0;  // Unix seconds of the last change
  bool operator==(const BookItem&) const = default;
};

struct Tombstone {
  std::string target;
  std::uint64_t at = 0;  // Unix seconds of the removal
  bool operator==(const Tombstone&) const = default;
};

struct Book {
  std::vector<BookItem> items;
  std::vector<Tombstone> deleted;
  bool operator==(const Book&) const = default;
};

inline constexpr std::string_view k_book_salt_label = "zavc/v1/addressbook:";
inline constexpr std::uint8_t k_book_version = 1;
inline constexpr std::size_t k_book_min_blob = 1 + 12 + 16;

// Unicode White_Space trimmed, then full lower-casing (final sigma included).
std::string normalize_email(std::string_view email);

// The form a normalised e-mail must have to make an account: at most 254
// bytes, an "@" with text on both sides, no spaces or control characters.
// Client and server check the same.
bool email_form_ok(std::string_view normal);

// Argon2id (v0x13, 19,456 KiB, 2 passes, 1 lane) of the password as typed with
// the salt label followed by the normalised e-mail. Memory-hard: call it on
// the blocking pool.
Result<BookKey> derive_book_key(std::string_view email, std::string_view password);

// 64 lower-case hexadecimal digits; the caller wipes the text when done.
std::string book_key_to_hex(const BookKey& key);
// "нечётная длина hex", "invalid digit found in string", "ключ книги повреждён".
Result<BookKey> book_key_from_hex(std::string_view text);

// Compact JSON: {"items":[{"target","name","added","changed"}],"deleted":[{"target","at"}]}.
std::string book_to_json(const Book& book);
// Keys in any order, unknown keys skipped, "deleted" optional.
Result<Book> book_from_json(std::string_view text);

// "неизвестный формат книги", "книгу не удалось расшифровать — пароль меняли на
// другом компьютере?", or the JSON reader's error.
Result<Book> decrypt_book(const BookKey& key, std::string_view blob);
// "нет случайных чисел" when the system gives no nonce.
Result<std::string> seal_book(const BookKey& key, const Book& book);

}  // namespace zavc::account
