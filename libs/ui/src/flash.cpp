/*
 * Puts a status text into an object's property and empties it after a delay, unless another text
 * has replaced it.
 */
#include "zavc/ui/flash.hpp"

#include <QPointer>
#include <QTimer>
#include <QVariant>

namespace zavc::ui {

void flash_status(QObject* owner, const char* name, const QString& text, int ms) {
  if (!owner) return;
  owner->setProperty(name, text);
  // With owner as context, its destruction cancels the call. Only the pointer name is captured, so
  // the characters must outlive the delay, as a literal does.
  QTimer::singleShot(ms, owner, [owner, name, text] {
    if (owner->property(name).toString() == text) owner->setProperty(name, QString());
  });
}

}  // namespace zavc::ui
