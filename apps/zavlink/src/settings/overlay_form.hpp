// The call overlay's place as the settings page holds it: the page's
// switches and typed offsets, and how they are stored. The settings page
// writes them; the overlay reads the page by the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace zavc::settings {

// The page's values that the overlay placement writes.
struct OverlayForm {
  bool always = false;
  int corner = 0;
  int monitor = 0;
  std::string x_text;
  std::string y_text;
};

// Offsets as typed: trimmed, an optional sign and digits that fit 32 bits,
// clamped to 0..10000; anything else keeps `current`.
std::int32_t overlay_offset_from_text(std::string_view text, std::int32_t current);
void apply_overlay_form(Settings& s, const OverlayForm& form);

}  // namespace zavc::settings
