/*
 * Decides whether a signed manifest offers an update newer than the running build, and reads or
 * rewrites the version text embedded in a program. check_manifest runs the whole path: signature
 * over the raw bytes, JSON into a Manifest, field checks, then the comparison with own_version;
 * the first failure ends it. The marker and the text behind it are shared ground: own_version
 * reads them in the running process, while stamped_version and stamp_version find them in a
 * program's bytes held in a string.
 */
#include "zavc/update/manifest.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/hex.hpp"
#include "zavc/core/json.hpp"
#include "zavc/core/text.hpp"

namespace zavc::update {
namespace {

// One optional "+", then at least one decimal digit, the value within 32 bits.
std::optional<std::uint32_t> parse_part(std::string_view s) {
  // Just one plus goes: "+7" reads as 7, while "+" is left empty and "++7" still holds a sign, so
  // both are refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value past 32 bits, such as 4294967296, is reported by from_chars as out of range, so it is
  // refused and does not wrap to 0.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return hex::digit_value(c) >= 0; });
}

Result<Asset> read_asset(const json::Json& v, std::string_view name) {
  // Keeps the field's error as the cause under the object's name, so error_chain_text can print
  // both.
  auto in = [&](Error e) { return Error(fmt::format("объект «{}»", name), std::move(e)); };
  if (!v.is_object()) return fail(json::JsonError::WrongType, fmt::format("поле «{}»: ожидался объект", name));
  Asset a;
  auto url = json::get_string(v, "url");
  if (!url) return fail(in(url.error()));
  auto sha = json::get_string(v, "sha256");
  if (!sha) return fail(in(sha.error()));
  auto size = json::get_u64(v, "size");
  if (!size) return fail(in(size.error()));
  a.url = std::move(*url);
  a.sha256 = std::move(*sha);
  a.size = *size;
  return a;
}

Result<void> validate_asset(const Asset& a) {
  if (!is_hex_digest(a.sha256)) return fail("в манифесте неверный sha256");
  // Both ends are inclusive: 1 byte and exactly k_max_asset_size pass, 0 does not.
  if (a.size < 1 || a.size > k_max_asset_size) return fail("в манифесте неверный размер файла");
  if (!a.url.starts_with("https://") && !a.url.starts_with("http://")) return fail("в манифесте неверный адрес");
  return {};
}

}  // namespace

std::optional<Version> parse_dotted_version(std::string_view text) {
  std::string_view t = text::trim(text);
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = t.find('.');
    // With no dot left, substr takes the whole remainder, so the last part is stored before the
    // loop ends. "1." therefore gives "1" and an empty part, which parse_part refuses.
    parts.push_back(t.substr(0, dot));
    if (dot == std::string_view::npos) break;
    t.remove_prefix(dot + 1);
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  auto major = parse_part(parts[0]);
  auto minor = parse_part(parts[1]);
  if (!major || !minor) return std::nullopt;
  // A missing patch counts as 0, so "0.30" and "0.30.0" give the same Version.
  Version v{*major, *minor, 0};
  if (parts.size() == 3) {
    auto patch = parse_part(parts[2]);
    if (!patch) return std::nullopt;
    v.patch = *patch;
  }
  return v;
}

std::string display_version(const Version& v) {
  if (v.patch == 0) return fmt::format("{}.{}", v.major, v.minor);
  return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

// The build's version behind its marker, in writable data so that no
// compiler takes the text as known: packing a build for the update site may
// write another version here (stamp_version).
extern "C" {
// The array's unused tail is zero-filled, which ends the version text for the readers below. The
// attribute keeps the symbol even if nothing seems to refer to it.
[[gnu::used]] char zavc_version_stamp[k_version_stamp_size] = "zavc-version=" ZAVC_VERSION;
}

Version own_version() {
  static const Version v = [] {
    const char* begin = zavc_version_stamp;
    const char* end = begin + k_version_stamp_size;
    // The marker holds a single '=', its last character, so the first one found is where the
    // version text begins.
    const char* text = std::find(begin, end, '=') + 1;
    // The search for NUL stops at the array's end. Text that does not parse falls back to 0.30.0,
    // so callers get a Version in every case.
    return parse_dotted_version(std::string_view(text, std::find(text, end, '\0'))).value_or(Version{0, 30, 0});
  }();
  return v;
}

namespace {

// Where the stamp's version text begins in a program's bytes: right after
// the marker, whose first character there is a digit (the marker's own text,
// which the program holds too, ends with a NUL).
Result<std::size_t> find_stamp(std::string_view program) {
  static constexpr std::string_view marker = "zavc-version=";
  std::optional<std::size_t> found;
  for (auto at = program.find(marker); at != std::string_view::npos; at = program.find(marker, at + 1)) {
    const std::size_t text = at + marker.size();
    // A marker too near the end to hold a full stamp is skipped before its text is indexed;
    // callers rely on this when they touch k_stamp_text_size bytes from the returned offset.
    if (at + k_version_stamp_size > program.size() || program[text] < '0' || program[text] > '9') continue;
    // With two candidates nothing here tells which one the program reads, so neither is picked.
    if (found) return fail("в программе две отметки версии");
    found = text;
  }
  if (!found) return fail("в программе нет отметки версии");
  return *found;
}

constexpr std::size_t k_stamp_text_size = k_version_stamp_size - std::string_view("zavc-version=").size();

}  // namespace

Result<std::string> stamped_version(std::string_view program) {
  ZAVC_ASSIGN_OR_RETURN(std::size_t at, find_stamp(program));
  const std::string_view text = program.substr(at, k_stamp_text_size);
  // If the field holds no NUL, find gives npos and the whole field is returned. The text is not
  // checked as a version here.
  return std::string(text.substr(0, text.find('\0')));
}

Result<void> stamp_version(std::string& program, std::string_view version) {
  // The parser trims its input, so text with spaces around it would pass; the character check
  // refuses it, because the string is written exactly as given.
  if (!parse_dotted_version(version) || version.find_first_not_of("+0123456789.") != std::string_view::npos)
    return fail(fmt::format("неверная версия «{}»", version));
  // The last byte stays NUL.
  if (version.size() >= k_stamp_text_size)
    return fail(fmt::format("версия «{}» длиннее {} знаков", version, k_stamp_text_size - 1));
  // Everything that can fail comes before the first write, so an error leaves the program's bytes
  // untouched.
  ZAVC_ASSIGN_OR_RETURN(std::size_t at, find_stamp(program));
  const auto first = program.begin() + static_cast<std::ptrdiff_t>(at);
  // Clears the old text first: "1.2" written straight over "0.30.0" would read as "1.20.0". The
  // program's length does not change.
  std::fill_n(first, k_stamp_text_size, '\0');
  std::copy(version.begin(), version.end(), first);
  return {};
}

// The signature covers the label followed by the manifest's exact bytes, so a signer must build
// the same message; a signature over the manifest alone does not verify.
std::string signed_message(std::string_view manifest) {
  std::string m;
  m.reserve(k_manifest_label.size() + manifest.size());
  m += k_manifest_label;
  m += manifest;
  return m;
}

Result<Signature> decode_signature(std::string_view sig_file) {
  const char* broken = "подпись манифеста повреждена";
  if (!text::is_valid_utf8(sig_file)) return fail(broken);
  // The decoder below skips no characters, so a newline at the file's end has to go first.
  std::string_view b64 = text::trim(sig_file);
  Signature sig{};
  // Text that is too short can decode without an error, so the decoded length must also equal the
  // full signature size.
  size_t len = 0;
  // No characters to skip and no end pointer: anything outside the alphabet,
  // missing padding or non-zero padding bits fail the whole decode.
  if (sodium_base642bin(sig.data(), sig.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != sig.size()) {
    return fail(broken);
  }
  return sig;
}

Result<void> verify_manifest(const PublicKey& key, std::string_view manifest, std::string_view sig_file) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. The outcome is kept for later calls.
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready) return fail("libsodium не запустился");
  ZAVC_ASSIGN_OR_RETURN(Signature sig, decode_signature(sig_file));
  std::string msg = signed_message(manifest);
  if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                                  key.data()) != 0) {
    return fail("подпись манифеста не сходится — это не обновление Zavlink");
  }
  return {};
}

Result<Manifest> read_manifest(std::string_view bytes) {
  auto unread = [](Error cause) { return fail(Error("манифест не разобран", std::move(cause))); };
  auto doc = json::parse_strict(bytes);
  if (!doc) return unread(doc.error());
  const json::Json& j = *doc;
  if (!j.is_object()) return unread(Error(json::JsonError::WrongType, "ожидался объект"));
  Manifest m;
  auto version = json::get_string(j, "version");
  if (!version) return unread(version.error());
  m.version = std::move(*version);
  // An absent "notes" reads as empty; null is a wrong type like any other.
  if (auto it = j.find("notes"); it != j.end()) {
    auto notes = json::as_string(*it, "notes");
    if (!notes) return unread(notes.error());
    m.notes = std::move(*notes);
  }
  // Both objects are required. The slots point into m, so each parsed asset lands in its own
  // field.
  for (auto [name, slot] : {std::pair<const char*, Asset*>{"setup", &m.setup}, {"portable", &m.portable}}) {
    auto it = j.find(name);
    if (it == j.end()) return unread(Error(json::JsonError::Missing, fmt::format("нет поля «{}»", name)));
    auto a = read_asset(*it, name);
    if (!a) return unread(a.error());
    *slot = std::move(*a);
  }
  for (auto [name, slot] :
       {std::pair<const char*, std::optional<Asset>*>{"mac", &m.mac}, {k_linux_asset_key, &m.linux_bundle}}) {
    // Unlike "notes", null here means the same as an absent field; an object that is present but
    // malformed still fails the whole manifest.
    if (auto it = j.find(name); it != j.end() && !it->is_null()) {
      auto a = read_asset(*it, name);
      if (!a) return unread(a.error());
      *slot = std::move(*a);
    }
  }
  return m;
}

bool is_on_site(std::string_view url, std::string_view base_url) {
  if (url.size() <= base_url.size() || !url.starts_with(base_url)) return false;
  std::string_view rest = url.substr(base_url.size());
  // The slash stops a longer host name that merely begins with base_url, and it means base_url
  // must come without a trailing slash. Two dots are refused anywhere in the rest, even inside a
  // file name such as "a..b".
  return rest.front() == '/' && rest.find("..") == std::string_view::npos;
}

Result<void> validate_manifest(const Manifest& m, std::string_view base_url) {
  if (!parse_dotted_version(m.version)) return fail(fmt::format("в манифесте неверная версия «{}»", m.version));
  // The limit counts bytes, so text in Cyrillic reaches it in about half as many letters.
  if (m.notes.size() > k_max_notes_bytes) return fail("слишком длинное описание версии");
  ZAVC_TRY(validate_asset(m.setup));
  ZAVC_TRY(validate_asset(m.portable));
  if (m.mac) ZAVC_TRY(validate_asset(*m.mac));
  if (m.linux_bundle) ZAVC_TRY(validate_asset(*m.linux_bundle));
  for (const Asset* a : {&m.setup, &m.portable}) {
    if (!is_on_site(a->url, base_url)) return fail(fmt::format("файл обновления не с сайта обновлений: {}", a->url));
  }
  return {};
}

Result<std::optional<Manifest>> check_manifest(const PublicKey& key, std::string_view base_url,
                                               std::string_view manifest, std::string_view sig_file) {
  // The signature is checked before any JSON is read: unsigned content is never parsed.
  ZAVC_TRY(verify_manifest(key, manifest, sig_file));
  ZAVC_ASSIGN_OR_RETURN(Manifest m, read_manifest(manifest));
  ZAVC_TRY(validate_manifest(m, base_url));
  // The dereference relies on validate_manifest having parsed the same string. An equal or older
  // version is a success with an empty optional, not an error.
  if (!(*parse_dotted_version(m.version) > own_version())) return std::optional<Manifest>();
  return std::optional<Manifest>(std::move(m));
}

std::string error_chain_text(const Error& e) {
  std::string out = e.text();
  for (const Error* c = e.cause(); c != nullptr; c = c->cause()) {
    // Some errors already quote their cause: "a: b" caused by "b" stays "a: b". The walk goes on,
    // since a deeper cause may still add something.
    if (out.find(c->text()) != std::string::npos) continue;
    out += ": ";
    out += c->text();
  }
  return out;
}

}  // namespace zavc::update
