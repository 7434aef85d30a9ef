/*
 * Puts a fresh device key and a made-up login through storage in a scratch folder and reads both
 * back. check_secrets owns the folder and the seed buffer, while steps does the checks and returns
 * at the first failure. The key is first written as its bare seed, so loading it goes through the
 * old file form.
 */
#include "selftest/secrets.hpp"

#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "selftest/output.hpp"
#include "selftest/private_dir.hpp"
#include "zavc/account/saved.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/sealed.hpp"

namespace zavc::selftest {

namespace fs = std::filesystem;

namespace {

// Secrets are stored without the system's protection on this platform.
constexpr bool k_sealed_here = false;
constexpr std::string_view k_email = "selftest@example.invalid";  // 24 characters
constexpr std::string_view k_token = "selftest-token-";
constexpr std::string_view k_book_key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Writing through a volatile pointer keeps the compiler from dropping the zeroing as a dead store
// to a buffer about to go out of scope.
void wipe(std::array<std::uint8_t, 32>& bytes) {
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// The seed lives in the caller's buffer, so it can be wiped there whichever of the many early
// returns is taken.
Result<void> steps(const fs::path& folder, std::array<std::uint8_t, 32>& seed) {
  auto key = sign::crypto::generate_device_key();
  if (!key) return fail(std::move(key.error()));
  std::copy(key->seed().begin(), key->seed().end(), seed.begin());
  const fs::path key_file = folder / "device.key";
  ZAVC_TRY(write_private_file(key_file, seed));

  auto loaded = net::identity::load_or_create(key_file);
  if (!loaded) return fail(std::move(loaded.error()));
  // Equal public keys show that loading took the existing seed and did not create a new key.
  if (loaded->public_key() != key->public_key()) return fail("ключ устройства сменился при переносе");
  auto bytes = core::read_file(key_file, 4096);
  if (!bytes) return fail(std::move(bytes.error()));
  if (looks_sealed(*bytes) != k_sealed_here) return fail(fmt::format("запечатывание ключа: {}", k_sealed_here));
  // The second load reads whatever the first one left on disk, so a file rewritten by the first
  // load is covered too.
  auto again = net::identity::load_or_create(key_file);
  if (!again) return fail(std::move(again.error()));
  if (again->public_key() != key->public_key()) return fail("запечатанный ключ не прочитался");

  account::Saved saved;
  saved.email = std::string(k_email);
  // The process ID makes the token differ between runs: process 1234 stores "selftest-token-1234".
  saved.token = fmt::format("{}{}", k_token, ::getpid());
  saved.account_id = 1;
  saved.book_key = std::string(k_book_key);
  const fs::path login = folder / "account.json";
  ZAVC_TRY(account::store_saved(saved, login));
  auto stored = core::read_file(login, 1 << 20);
  if (!stored) return fail(std::move(stored.error()));
  if (looks_sealed(*stored) != k_sealed_here) return fail(fmt::format("запечатывание входа: {}", k_sealed_here));
  auto back = account::load_saved(login);
  if (!back) return fail("account.json не прочитался");
  if (back->token != saved.token || back->email != saved.email) return fail("account.json прочитался не тем");
  print_line("      секреты: старый ключ читается без смены ID (защита системы для ключей здесь не используется)");
  return {};
}

}  // namespace

bool looks_sealed(std::string_view bytes) {
  return bytes.size() >= sign::sealed::k_marker.size() && bytes.starts_with(sign::sealed::k_marker);
}

Result<void> check_secrets(const fs::path& dir) {
  const fs::path folder = dir / fmt::format("zavc-selftest-secrets-{}", ::getpid());
  std::error_code ec;
  // A folder left by an earlier process with the same ID goes first. The error code of this call
  // is overwritten by the next one, so a folder that was not there is no failure.
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) return fail(errno_error(fmt::format("папка {} не создана", folder.string()), ec.value()));
  std::array<std::uint8_t, 32> seed{};
  Result<void> outcome = steps(folder, seed);
  wipe(seed);
  fs::remove_all(folder, ec);
  return outcome;
}

}  // namespace zavc::selftest
