// The connect field's rules (see connect_field.hpp).
#include "zavc/ui/connect_field.hpp"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "zavc/core/text.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui {
namespace {

namespace target = net::target;

// The UTF-8 form of the no-break space, compared with the bytes of one decoded character.
constexpr std::string_view k_nbsp = "\xC2\xA0";

// The text without white space and hyphens.
std::string compact(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    // decode_one moves i past the character, so the start is kept to copy all its bytes; a
    // multi-byte character stays whole.
    const std::size_t at = i;
    const char32_t c = text::decode_one(s, i);
    if (c == U'-' || text::is_white_space(c)) continue;
    out.append(s.substr(at, i - at));
  }
  return out;
}

bool all_ascii_digits(std::string_view s) {
  // The empty check matters because all_of is true for an empty range, and input made of hyphens
  // alone compacts to nothing.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ip(std::string_view s) {
  auto ip = [](std::string_view t) {
    asio::error_code ec;
    (void)asio::ip::make_address(std::string(t), ec);
    return !ec;
  };
  if (ip(s)) return true;
  if (s.starts_with('[')) {
    auto close = s.find("]:");
    return close != std::string_view::npos && ip(s.substr(1, close - 1));
  }
  auto colon = s.rfind(':');
  return colon != std::string_view::npos && ip(s.substr(0, colon));
}

ConnectTargetCheck verdict(std::string_view label, const std::string& hint, TargetKind kind, TargetStatus status) {
  return {QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())), QString::fromStdString(hint), kind,
          status};
}

}  // namespace

// The order of the checks decides the verdict: empty input, then digits of the wrong count, then
// the parser, whose result is sorted into own ID, other ID, address or code.
ConnectTargetCheck check_connect_target(const QString& typed, const QString& own_id) {
  const std::string utf8 = typed.toStdString();
  const std::string_view t = text::trim(utf8);
  if (t.empty()) {
    return verdict("", "Спросите ID у того, к кому подключаетесь, — он на этом же экране.", TargetKind::Empty,
                   TargetStatus::Empty);
  }
  // Separators do not count: "123-456 789" holds nine digits and goes on to the parser, while "12
  // 345" is stopped as a partial ID.
  const std::string digits = compact(t);
  // Too few digits and too many are the same slip.
  if (all_ascii_digits(digits) && digits.size() != 9) {
    return verdict("", "ID состоит из 9 цифр.", TargetKind::PartialId, TargetStatus::Unusable);
  }

  auto parsed = target::parse(t);
  if (!parsed) {
    std::string hint = "Не похоже ни на ID, ни на адрес, ни на код.";
    // Nine digits have the shape of an ID, so the parser's own reason tells more than the general
    // hint.
    if (all_ascii_digits(digits) && digits.size() == 9) hint = parsed.error().text() + ".";
    return verdict("Не распознано", hint, TargetKind::Unrecognised, TargetStatus::Unusable);
  }
  if (auto* id = std::get_if<sign::DeviceId>(&*parsed)) {
    // Both sides are compacted, so the own ID matches however either one is grouped.
    if (compact(own_id.toStdString()) == digits) {
      return verdict("Это ваш ID", "Это ID этого компьютера — введите ID того, к кому подключаетесь.", TargetKind::Id,
                     TargetStatus::Unusable);
    }
    return verdict("Это ID", fmt::format("Подключимся по ID {}.", sign::device_id::spaced(*id)), TargetKind::Id,
                   TargetStatus::Usable);
  }
  if (auto* addr = std::get_if<target::Address>(&*parsed)) {
    return verdict(is_ip(addr->text) ? "Это IP-адрес" : "Это адрес",
                   fmt::format("Подключимся напрямую по адресу {}.", addr->text), TargetKind::Address,
                   TargetStatus::Usable);
  }
  // Neither an ID nor an address, so what the parser accepted is treated as a code.
  return verdict("Это код запасного режима", "Найдём компьютер без сервера, по коду.", TargetKind::Code,
                 TargetStatus::Usable);
}

// Up to nine digits are regrouped in threes, so "123456789" becomes "123 456 789" and "1234"
// becomes "123 4". Other text is trimmed.
QString clean_connect_text(const QString& typed) {
  const std::string utf8 = typed.toStdString();
  const std::string_view t = text::trim(utf8);
  std::string digits;
  bool id_like = true;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t at = i;
    const char32_t c = text::decode_one(t, i);
    if (c >= U'0' && c <= U'9') {
      digits.push_back(static_cast<char>(c));
    } else if (!(c == U' ' || c == U'-' || t.substr(at, i - at) == k_nbsp)) {
      // One other character, such as the dot of an address, rules out regrouping, and the digits
      // gathered so far are dropped.
      id_like = false;
      break;
    }
  }
  std::string out(t);
  if (id_like && !digits.empty() && digits.size() <= 9) {
    out.clear();
    for (std::size_t d = 0; d < digits.size(); ++d) {
      if (d == 3 || d == 6) out.push_back('-');
      out.push_back(digits[d]);
    }
  }
  // Also reaches text that was not regrouped: "12345-67890" has ten digits and becomes "12345
  // 67890". A host name with letters keeps its hyphens.
  if (std::all_of(out.begin(), out.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; })) {
    std::replace(out.begin(), out.end(), '-', ' ');
  }
  return QString::fromStdString(out);
}

}  // namespace zavc::ui
