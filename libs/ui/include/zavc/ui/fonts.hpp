// The six fonts built into the program, registered before any text is laid out.
#pragma once

#include <span>

namespace zavc::ui {

inline constexpr const char* k_font_sans = "Onest";
inline constexpr const char* k_font_mono = "JetBrains Mono";
// The system's colour emoji font (Debian's fonts-noto-color-emoji).
inline constexpr const char* k_font_emoji = "Noto Color Emoji";

struct EmbeddedFont {
  const char* resource;  // Qt resource path
  const char* family;
  int weight;  // CSS weight
};

// In registration order.
std::span<const EmbeddedFont> embedded_fonts();

// Registers the embedded fonts once per process, in order. A font the font
// database refuses ends the program: the files are part of it.
void register_fonts();

}  // namespace zavc::ui
