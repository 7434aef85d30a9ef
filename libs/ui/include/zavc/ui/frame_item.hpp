// A QML item that shows a decoded picture (the peer's screen, a preview, a
// photo). The picture is a shared QImage: setting it copies no pixels, and a
// repaint without a new picture reuses the texture made for it.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QQuickItem>
#include <QRectF>

namespace zavc::ui {

class FrameItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY image_changed)
  Q_PROPERTY(FillMode fill_mode READ fill_mode WRITE set_fill_mode NOTIFY fill_mode_changed)
  Q_PROPERTY(qreal corner_radius READ corner_radius WRITE set_corner_radius NOTIFY corner_radius_changed)
  Q_PROPERTY(QRectF painted_rect READ painted_rect NOTIFY painted_rect_changed)

 public:
  enum FillMode {
    Stretch,  // fills the item, aspect ignored
    Fit,      // whole picture, aspect kept, centred
    Cover,    // fills the item, aspect kept, the excess cut off
  };
  Q_ENUM(FillMode)

  explicit FrameItem(QQuickItem* parent = nullptr);

  QImage image() const { return image_; }
  void set_image(const QImage& image);
  FillMode fill_mode() const { return fill_mode_; }
  void set_fill_mode(FillMode mode);
  qreal corner_radius() const { return corner_radius_; }
  void set_corner_radius(qreal radius);

  // Where the picture lands inside the item (for pointer mapping).
  QRectF painted_rect() const { return painted_rect_; }

  // How many textures were made so far (one per new picture or size change
  // of a rounded picture).
  int texture_count() const { return texture_count_; }

 Q_SIGNALS:
  void image_changed();
  void fill_mode_changed();
  void corner_radius_changed();
  void painted_rect_changed();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& next, const QRectF& previous) override;

 private:
  void update_painted_rect();
  QImage rounded_picture(QRectF* source) const;

  QImage image_;
  FillMode fill_mode_ = Fit;
  qreal corner_radius_ = 0;
  QRectF painted_rect_;
  bool texture_dirty_ = true;
  int texture_count_ = 0;
};

}  // namespace zavc::ui
