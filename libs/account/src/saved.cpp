#include "zavc/account/saved.hpp"

#include <fmt/format.h>

#include "zavc/account/secret_text.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/json.hpp"
#include "zavc/sign/sealed.hpp"

namespace zavc::account {
namespace {

constexpr std::uint64_t k_max_saved_bytes = 64 * 1024;

// The record's fields from the parsed object; other keys are skipped.
Result<Saved> saved_from_json(const json::Json& root) {
  if (!root.is_object()) return fail("не объект");
  Saved s;
  ZAVC_ASSIGN_OR_RETURN(s.email, json::get_string(root, "email"));
  ZAVC_ASSIGN_OR_RETURN(s.token, json::get_string(root, "token"));
  ZAVC_ASSIGN_OR_RETURN(s.account_id, json::get_u64(root, "account_id"));
  ZAVC_ASSIGN_OR_RETURN(s.book_key, json::get_string(root, "book_key"));
  return s;
}

// The parsed tree holds copies of the token and the key digits: wipe them.
void wipe_tree(json::Json& j) {
  if (j.is_string()) {
    wipe_all(j.get_ref<std::string&>());
  } else if (j.is_structured()) {
    for (auto& v : j) wipe_tree(v);
  }
}

}  // namespace

Saved::~Saved() {
  wipe_all(token);
  wipe_all(book_key);
}

Result<void> store_saved(const Saved& saved, const std::filesystem::path& path) {
  if (path.has_parent_path()) ZAVC_TRY(core::create_private_dir(path.parent_path()));
  SecretText buf;
  std::string& out = buf.str();
  out.reserve(64 + detail::json_string_room(saved.email) + detail::json_string_room(saved.token) +
              detail::json_string_room(saved.book_key));
  out += "{\n  \"email\": ";
  detail::append_json_string(out, saved.email);
  out += ",\n  \"token\": ";
  detail::append_json_string(out, saved.token);
  out += fmt::format(",\n  \"account_id\": {},\n  \"book_key\": ", saved.account_id);
  detail::append_json_string(out, saved.book_key);
  out += "\n}";
  return core::write_file_atomic(path, out, 0600);
}

std::optional<Saved> load_saved(const std::filesystem::path& path) {
  auto bytes = core::read_file(path, k_max_saved_bytes);
  if (!bytes) return std::nullopt;
  SecretText file(std::move(*bytes));
  auto unsealed = sign::sealed::unseal(file.view());
  if (!unsealed) return std::nullopt;
  SecretText text(std::move(*unsealed));
  auto parsed = json::parse_strict(text.view());
  if (!parsed) return std::nullopt;
  auto saved = saved_from_json(*parsed);
  wipe_tree(*parsed);
  if (!saved) return std::nullopt;
  return std::move(*saved);
}

void forget_saved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace zavc::account
