// Host key pins and known_hosts.txt.
#include "zavc/net/pins.hpp"

#include <charconv>
#include <system_error>

#include "zavc/core/fs.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/bytes.hpp"

namespace zavc::net::pins {

namespace {

constexpr std::uint64_t k_read_limit = 16u << 20;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Key32> parse_key(std::string_view word) {
  if (word.size() != 64) return std::nullopt;
  Key32 k{};
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = hex_value(word[2 * i]), lo = hex_value(word[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    k[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return k;
}

std::optional<std::uint32_t> parse_id(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return v;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string render(const std::map<std::uint32_t, Key32>& table) {
  static constexpr char k_digits[] = "0123456789abcdef";
  std::string out;
  for (const auto& [id, key] : table) {
    out += std::to_string(id);
    out += ' ';
    for (auto b : key) {
      out += k_digits[b >> 4];
      out += k_digits[b & 15];
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::map<std::uint32_t, Key32> parse_file(std::string_view text) {
  std::map<std::uint32_t, Key32> table;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::string_view words[2];
    int n = 0;
    std::size_t i = 0;
    while (n < 2 && i < line.size()) {
      while (i < line.size() && is_space(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && !is_space(line[i])) ++i;
      if (i > start) words[n++] = line.substr(start, i - start);
    }
    if (n < 2) continue;
    auto id = parse_id(words[0]);
    auto key = parse_key(words[1]);
    if (id && key) table[*id] = *key;
  }
  return table;
}

KeyPins KeyPins::load(const std::filesystem::path& file) {
  KeyPins p;
  p.file_ = file;
  if (auto text = core::read_file(file, k_read_limit)) p.table_ = parse_file(*text);
  return p;
}

std::optional<Key32> get(const KeyPins& pins, std::uint32_t id) {
  std::lock_guard lock(pins.mutex_);
  auto it = pins.table_.find(id);
  if (it == pins.table_.end()) return std::nullopt;
  return it->second;
}

PinResult check_and_pin(KeyPins& pins, std::uint32_t id, const Key32& key) {
  std::lock_guard lock(pins.mutex_);
  if (auto it = pins.table_.find(id); it != pins.table_.end()) {
    return sign::constant_time_equal(it->second, key) ? PinResult::Same : PinResult::Changed;
  }
  pins.table_.emplace(id, key);
  if (pins.file_) {
    // A temp file renamed over the old one: a crash mid-write never leaves
    // a cut pins file behind.
    std::error_code ec;
    if (auto parent = pins.file_->parent_path(); !parent.empty()) std::filesystem::create_directories(parent, ec);
    (void)core::write_file_atomic(*pins.file_, render(pins.table_), 0600);
  }
  return PinResult::New;
}

}  // namespace zavc::net::pins
