// A short confirmation in a window's status text that clears itself.
#pragma once

#include <QObject>
#include <QString>

namespace zavc::ui {

inline constexpr int k_flash_ms = 2200;

// Sets the string property `name` of `owner` to text and empties it `ms`
// later unless another text replaced it meanwhile (that one is cleared by
// its own timer). The timer dies with the owner.
void flash_status(QObject* owner, const char* name, const QString& text, int ms = k_flash_ms);

}  // namespace zavc::ui
