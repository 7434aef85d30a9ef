// Showing a shared QImage in the scene graph: one texture per new picture.
#include "zavc/ui/frame_item.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>

namespace zavc::ui {

// Without this flag the scene graph never calls updatePaintNode.
FrameItem::FrameItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void FrameItem::set_image(const QImage& image) {
  // The key identifies the image data, not its look: a shared copy counts as the same picture,
  // while equal pixels in a new image are uploaded again.
  if (image.cacheKey() == image_.cacheKey()) return;
  image_ = image;
  texture_dirty_ = true;
  update_painted_rect();
  update();
  Q_EMIT image_changed();
}

void FrameItem::set_fill_mode(FillMode mode) {
  if (mode == fill_mode_) return;
  fill_mode_ = mode;
  // With rounded corners the placement is drawn into the texture itself, so a new mode needs a new
  // one. Without them only the node's rectangles change.
  if (corner_radius_ > 0) texture_dirty_ = true;
  update_painted_rect();
  update();
  Q_EMIT fill_mode_changed();
}

void FrameItem::set_corner_radius(qreal radius) {
  // Clamped before the comparison, so a negative radius on a square-cornered item changes nothing.
  radius = std::max<qreal>(radius, 0);
  if (radius == corner_radius_) return;
  corner_radius_ = radius;
  texture_dirty_ = true;
  update();
  Q_EMIT corner_radius_changed();
}

void FrameItem::geometryChange(const QRectF& next, const QRectF& previous) {
  QQuickItem::geometryChange(next, previous);
  // A mere move keeps the texture and the painted rectangle, which is in item coordinates.
  if (next.size() != previous.size()) {
    if (corner_radius_ > 0) texture_dirty_ = true;
    update_painted_rect();
    update();
  }
}

void FrameItem::update_painted_rect() {
  QRectF rect;
  const qreal w = width(), h = height();
  if (!image_.isNull() && w > 0 && h > 0) {
    const qreal iw = image_.width(), ih = image_.height();
    if (fill_mode_ == Stretch) {
      rect = QRectF(0, 0, w, h);
    } else {
      // For a 200x100 picture in a 100x100 item, Fit takes 0.5 and gives (0, 25, 100, 50); the
      // other mode takes 1 and gives (-50, 0, 200, 100), which sticks out at the sides.
      const qreal scale = fill_mode_ == Fit ? std::min(w / iw, h / ih) : std::max(w / iw, h / ih);
      rect = QRectF((w - iw * scale) / 2, (h - ih * scale) / 2, iw * scale, ih * scale);
    }
  }
  if (rect == painted_rect_) return;
  painted_rect_ = rect;
  Q_EMIT painted_rect_changed();
}

QImage FrameItem::rounded_picture(QRectF* source) const {
  // Small pictures only (photos): the rounding is drawn into a copy once per
  // picture or size, then shown like any other texture.
  const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
  // Sized in device pixels, rounded up: 33 units at ratio 1.5 make 50 pixels. The ratio set next
  // lets the painter go on working in item units.
  QImage out(QSize(qCeil(width() * dpr), qCeil(height() * dpr)), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, width(), height()), corner_radius_, corner_radius_);
  p.setClipPath(clip);
  p.drawImage(painted_rect_, image_);
  p.end();
  *source = QRectF(0, 0, out.width(), out.height());
  return out;
}

// Qt calls this while the GUI thread is blocked, so the members can be read without a lock.
QSGNode* FrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if (image_.isNull() || width() <= 0 || height() <= 0 || painted_rect_.isEmpty()) {
    delete node;
    // The texture goes with the node, so the next drawing must upload again even if the picture is
    // the same.
    texture_dirty_ = true;
    return nullptr;
  }
  if (node == nullptr) {
    node = window()->createImageNode();
    // The node then deletes its old texture when a new one is set, and the last one when it is
    // deleted itself.
    node->setOwnsTexture(true);
    texture_dirty_ = true;
  }
  const QRectF bounds(0, 0, width(), height());
  if (corner_radius_ > 0) {
    if (texture_dirty_) {
      QRectF source;
      node->setTexture(window()->createTextureFromImage(rounded_picture(&source)));
      node->setSourceRect(source);
      ++texture_count_;
    }
    // The whole item is covered, because the transparent corners and margins are part of the
    // texture.
    node->setRect(bounds);
  } else {
    if (texture_dirty_) {
      node->setTexture(window()->createTextureFromImage(image_));
      ++texture_count_;
    }
    // Only the part of the picture that falls inside the item is drawn.
    const QRectF shown = painted_rect_.intersected(bounds);
    // These turn item units into picture pixels. With a 200 wide picture painted at x = -50 over
    // 200 units in a 100 wide item, sx is 1 and the source runs from 50 to 150.
    const qreal sx = image_.width() / painted_rect_.width();
    const qreal sy = image_.height() / painted_rect_.height();
    node->setRect(shown);
    node->setSourceRect(QRectF((shown.x() - painted_rect_.x()) * sx, (shown.y() - painted_rect_.y()) * sy,
                               shown.width() * sx, shown.height() * sy));
  }
  // Set on every pass, so a change of smooth needs no new texture.
  node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
  texture_dirty_ = false;
  return node;
}

}  // namespace zavc::ui
