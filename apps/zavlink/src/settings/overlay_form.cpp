#include "settings/overlay_form.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "zavc/core/text.hpp"

namespace zavc::settings {

std::int32_t overlay_offset_from_text(std::string_view text, std::int32_t current) {
  text = zavc::text::trim(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return current;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return current;
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return current;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, k_overlay_offset_limit));
}

void apply_overlay_form(Settings& s, const OverlayForm& form) {
  s.overlay_always = form.always;
  s.overlay_corner = form.corner >= 0 && form.corner <= 255 ? static_cast<std::uint8_t>(std::min(form.corner, 3)) : 0;
  s.overlay_monitor = form.monitor >= 0 && form.monitor <= 255 ? static_cast<std::uint8_t>(form.monitor) : 0;
  s.overlay_x = overlay_offset_from_text(form.x_text, s.overlay_x);
  s.overlay_y = overlay_offset_from_text(form.y_text, s.overlay_y);
}

}  // namespace zavc::settings
