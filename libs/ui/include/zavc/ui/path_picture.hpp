// A line icon drawn once into a picture: SVG path commands in a 24 × 24 view
// box, stroked without fill, shown as a texture. The software renderer clips
// a picture to a list's bounds, where it lets a shape's own drawing pass
// them, and a row handed another message redraws only when its icon changed.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QQuickItem>
#include <QString>
#include <QStringView>

namespace zavc::ui {

// SVG path data ("M5 12l5 5 9-10") as a path: every command, absolute and
// relative, arcs as cubic curves. On a syntax error the path keeps the
// commands before it, as a browser draws such a path.
QPainterPath svg_path(QStringView data);

// The icon's picture, `size` in device-independent pixels at `dpr`: the view
// box fitted into the size inset by half the stroke on each side (a path
// touching the view box's edge stays inside), one scale for both axes,
// centred; the stroke is not scaled. Transparent around the stroke.
QImage path_picture(const QPainterPath& path, QSizeF size, qreal dpr, const QColor& color, qreal stroke_width);

class PathPicture : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString commands READ commands WRITE set_commands NOTIFY commands_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
  Q_PROPERTY(qreal stroke_width READ stroke_width WRITE set_stroke_width NOTIFY stroke_width_changed)

 public:
  explicit PathPicture(QQuickItem* parent = nullptr);

  QString commands() const { return commands_; }
  void set_commands(const QString& commands);
  QColor color() const { return color_; }
  void set_color(const QColor& color);
  qreal stroke_width() const { return stroke_width_; }
  void set_stroke_width(qreal width);

 Q_SIGNALS:
  void commands_changed();
  void color_changed();
  void stroke_width_changed();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& next, const QRectF& previous) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void redraw();

  QString commands_;
  QPainterPath path_;
  QColor color_ = Qt::white;
  qreal stroke_width_ = 1.8;
  bool picture_dirty_ = true;
};

}  // namespace zavc::ui
