// Text helpers the components call from QML (`UiText.f(...)`).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace zavc::ui {

// The index in `text` (UTF-16 units) of the UTF-8 byte offset `byte`: 0 for
// offsets up to 0, the end for offsets at or past the UTF-8 length, and an
// offset inside a character moves forward to the next character boundary.
qsizetype utf8_offset_to_index(const QString& text, qint64 byte);

// An error as a person reads it on a form or a card: the words as they came,
// starting with a capital and ending with a full stop ("неверный адрес
// почты" → "Неверный адрес почты."). Text already ending in ".", "!", "?",
// or "…" keeps its end; empty stays empty.
QString error_sentence(const QString& text);

class UiText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE int utf8_offset_to_index(const QString& text, int byte) const;
};

}  // namespace zavc::ui
