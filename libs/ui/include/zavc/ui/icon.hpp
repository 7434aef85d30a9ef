// The application icon: 64 × 64 RGBA, an amber rounded square with a dark "Z".
#pragma once

#include <QImage>

class QWindow;

namespace zavc::ui {

QImage app_icon();
void set_app_icon(QWindow& window);

}  // namespace zavc::ui
