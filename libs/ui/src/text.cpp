// UTF-8 byte offsets of the controllers mapped onto QML's UTF-16 positions,
// and errors written as sentences.
#include "zavc/ui/text.hpp"

namespace zavc::ui {

qsizetype utf8_offset_to_index(const QString& text, qint64 byte) {
  if (byte <= 0) return 0;
  qint64 at = 0;  // UTF-8 bytes before index i
  for (qsizetype i = 0; i < text.size();) {
    if (at >= byte) return i;
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      at += 4;
      i += 2;
    } else {
      // A lone surrogate is written as U+FFFD, three bytes.
      const char16_t u = c.unicode();
      at += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
      i += 1;
    }
  }
  return text.size();
}

QString error_sentence(const QString& text) {
  QString out = text.trimmed();
  if (out.isEmpty()) return out;
  const qsizetype first = out.at(0).isHighSurrogate() && out.size() > 1 ? 2 : 1;
  out = out.left(first).toUpper() + out.mid(first);
  static const QString k_ends = QStringLiteral(".!?…");
  if (!k_ends.contains(out.back())) out += u'.';
  return out;
}

int UiText::utf8_offset_to_index(const QString& text, int byte) const {
  return static_cast<int>(zavc::ui::utf8_offset_to_index(text, byte));
}

}  // namespace zavc::ui
