// Registration of the built-in fonts from the program's resources.
#include "zavc/ui/fonts.hpp"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <array>
#include <cstdlib>

#include "zavc/core/log.hpp"

namespace zavc::ui {
namespace {

constexpr std::array<EmbeddedFont, 6> k_fonts{{
    {":/zavc/fonts/JetBrainsMono-Medium.ttf", "JetBrains Mono", 500},
    {":/zavc/fonts/JetBrainsMono-SemiBold.ttf", "JetBrains Mono", 600},
    {":/zavc/fonts/Onest_700Bold.ttf", "Onest", 700},
    {":/zavc/fonts/Onest_500Medium.ttf", "Onest", 500},
    {":/zavc/fonts/Onest_400Regular.ttf", "Onest", 400},
    {":/zavc/fonts/Onest_600SemiBold.ttf", "Onest", 600},
}};

}  // namespace

std::span<const EmbeddedFont> embedded_fonts() { return k_fonts; }

void register_fonts() {
  static bool registered = false;  // UI thread only
  if (registered) return;
  for (const EmbeddedFont& font : k_fonts) {
    QFile file(QString::fromLatin1(font.resource));
    const bool read = file.open(QIODevice::ReadOnly);
    if (!read || QFontDatabase::addApplicationFontFromData(file.readAll()) < 0) {
      ZLOG_ERROR("zavlink_poc::ui", "встроенный шрифт не загрузился", log::kv("файл", font.resource));
      std::abort();
    }
  }
  // Emoji come from the system's colour emoji font before any other fallback:
  // a plain fallback with a few black-and-white faces of its own would win.
  for (const char* family : {k_font_sans, k_font_mono})
    QFont::insertSubstitution(QString::fromLatin1(family), QString::fromLatin1(k_font_emoji));
  registered = true;
}

}  // namespace zavc::ui
