#include "ui/picker/logic.hpp"

#include <algorithm>
#include <cmath>

#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"

namespace zavc::ui::picker {

std::string audience_label(const std::vector<std::string>& labels) {
  if (labels.empty()) return {};
  if (labels.size() > 1) return std::to_string(labels.size()) + " собеседникам";
  constexpr std::string_view k_sep = " · ";
  std::vector<std::string_view> parts;
  std::string_view rest = labels[0];
  for (;;) {
    const auto at = rest.find(k_sep);
    parts.push_back(text::trim(rest.substr(0, at)));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + k_sep.size());
  }
  if (parts.size() < 3 || parts[1].empty() || parts[1] == parts[0]) return std::string(parts[0]);
  return std::string(parts[1]) + std::string(k_sep) + std::string(parts[0]);
}

namespace {

constexpr std::string_view k_log = "zavlink_poc::share_pick";

// White space (the Unicode property) off both ends.
std::string trimmed(const std::string& s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    std::size_t i = begin;
    if (!text::is_white_space(text::decode_one(s, i))) break;
    begin = i;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    if (!text::is_white_space(text::decode_one(s, i))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

template <class Row>
bool same_titles(const std::vector<Row>& a, const std::vector<Row>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Row& x, const Row& y) { return x.title == y.title; });
}

bool same_sources(const std::vector<ShareSource>& a, const std::vector<ShareSource>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_source);
}

}  // namespace

bool same_source(const ShareSource& a, const ShareSource& b) {
  if (const auto* sa = std::get_if<ShareSource::Screen>(&a.what)) {
    const auto* sb = std::get_if<ShareSource::Screen>(&b.what);
    return sb != nullptr && sa->monitor == sb->monitor;
  }
  const auto* wb = std::get_if<ShareSource::Window>(&b.what);
  return wb != nullptr && std::get<ShareSource::Window>(a.what).id == wb->id;
}

std::string window_label(const std::string& title, const std::string& owner) {
  const std::string t = trimmed(title), o = trimmed(owner);
  if (t.empty()) return o;
  if (o.empty() || o == t) return t;
  return t + " — " + o;
}

std::string source_label(const ShareSource& source) {
  if (const auto* s = std::get_if<ShareSource::Screen>(&source.what))
    return "Монитор " + std::to_string(static_cast<int>(s->monitor) + 1);
  const std::string& title = std::get<ShareSource::Window>(source.what).title;
  if (text::count_chars(title) <= 40) return "окно «" + title + "»";
  std::string head;
  std::size_t i = 0;
  for (int n = 0; n < 40; ++n) text::append_utf8(head, text::decode_one(title, i));
  return "окно «" + head + "…»";
}

bool keep_window(const macos::WindowInfo& w, std::int64_t own_pid) {
  // NaN fails both comparisons.
  return w.layer == 0 && w.owner_pid != own_pid && w.width >= 80 && w.height >= 60;
}

void add_screens(SourceLists& out, const Desktop& desktop, const std::optional<ShareSource>& current) {
  if (!desktop.monitors) {
    ZLOG_WARN(k_log, "список мониторов недоступен", log::kv("error", desktop.monitors.error().full()));
    return;
  }
  const auto& monitors = *desktop.monitors;
  const std::size_t n = std::min<std::size_t>(monitors.size(), 256);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& m = monitors[i];
    TileRow row;
    row.title = "Монитор " + std::to_string(i + 1) + (m.primary ? " · основной" : "");
    row.subtitle = std::to_string(m.width) + " × " + std::to_string(m.height);
    if (m.refresh_hz != 0) row.subtitle += " · " + std::to_string(m.refresh_hz) + " Гц";
    if (current) {
      if (const auto* cs = std::get_if<ShareSource::Screen>(&current->what)) row.is_current = cs->monitor == i;
    }
    out.screens.push_back(ShareSource{ShareSource::Screen{static_cast<std::uint8_t>(i)}});
    out.screen_rows.push_back(std::move(row));
  }
}

bool lists_changed(const SourceLists& before, const SourceLists& after) {
  return !same_sources(before.screens, after.screens) || !same_sources(before.windows, after.windows) ||
         !same_titles(before.window_rows, after.window_rows) || !same_titles(before.screen_rows, after.screen_rows);
}

std::optional<std::pair<PickerTab, int>> find_source(const SourceLists& lists, const ShareSource& selected) {
  auto find_in = [&](const std::vector<ShareSource>& list) -> std::optional<int> {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (same_source(list[i], selected)) return i <= 0x7FFFFFFF ? std::optional<int>(static_cast<int>(i)) : -1;
    }
    return std::nullopt;
  };
  if (auto i = find_in(lists.screens)) return std::pair{PickerTab::Screens, *i};
  if (auto i = find_in(lists.windows)) return std::pair{PickerTab::Windows, *i};
  return std::nullopt;
}

TickStep tick_step(std::uint32_t tick) {
  if (tick % 12 == 0) return TickStep::Listing;
  if (tick % 4 == 0) return TickStep::Previews;
  return TickStep::None;
}

}  // namespace zavc::ui::picker
