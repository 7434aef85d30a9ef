// The application icon, drawn once: an amber rounded square (corner radius 12,
// anti-aliased, transparent corners) with a bold "Z" 23 wide and 30 high in
// its centre. The letter is a polygon, so the icon does not depend on fonts.
#include "zavc/ui/icon.hpp"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QWindow>

namespace zavc::ui {
namespace {

QImage draw_icon() {
  QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);

  QPainterPath square;
  square.addRoundedRect(QRectF(0, 0, 64, 64), 12, 12);
  p.fillPath(square, QColor(0xF5, 0xB8, 0x3D));

  // Bars 5.5 high; the diagonal band is about 6.5 thick across its slope.
  const qreal left = 20.5, right = 43.5, top = 17, bottom = 47, bar = 5.5, band = 8.3;
  const QPolygonF z{{
      {left, top},
      {right, top},
      {right, top + bar},
      {left + band, bottom - bar},
      {right, bottom - bar},
      {right, bottom},
      {left, bottom},
      {left, bottom - bar},
      {right - band, top + bar},
      {left, top + bar},
  }};
  p.setBrush(QColor(0x1A, 0x13, 0x00));
  p.drawPolygon(z);
  p.end();
  return canvas.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace

QImage app_icon() {
  static const QImage icon = draw_icon();
  return icon;
}

void set_app_icon(QWindow& window) { window.setIcon(QIcon(QPixmap::fromImage(app_icon()))); }

}  // namespace zavc::ui
