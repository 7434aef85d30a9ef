// Line icons as pictures (see path_picture.hpp): the path data read as SVG
// writes it, and the picture drawn only when what it shows changed.
#include "zavc/ui/path_picture.hpp"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace zavc::ui {
namespace {

// Reads tokens from left to right out of a view it does not own, so the text must outlive the
// reader. Reads skip spaces and commas first, and a failed one returns nullopt with the token left
// in place; only point() can fail with its first number already consumed.
class PathReader {
 public:
  explicit PathReader(QStringView data) : data_(data) {}

  bool at_end() {
    skip_separators();
    return at_ >= data_.size();
  }
  // The next command letter, if a letter comes next.
  std::optional<char16_t> command() {
    skip_separators();
    if (at_ >= data_.size()) return std::nullopt;
    const char16_t c = data_[at_].unicode();
    // An unknown letter stays unread, so the caller goes on to read arguments, fails on it and
    // ends the path there.
    if (std::u16string_view(u"MmLlHhVvCcSsQqTtAaZz").find(c) == std::u16string_view::npos) return std::nullopt;
    ++at_;
    return c;
  }
  // The end of the number is found by hand because path data packs numbers together: "10-5" reads
  // as 10 then -5, and "1.5.5" as 1.5 then .5.
  std::optional<double> number() {
    skip_separators();
    const qsizetype start = at_;
    qsizetype i = at_;
    auto digits = [&] {
      const qsizetype from = i;
      while (i < data_.size() && data_[i].isDigit()) ++i;
      return i > from;
    };
    if (i < data_.size() && (data_[i] == u'+' || data_[i] == u'-')) ++i;
    bool any = digits();
    if (i < data_.size() && data_[i] == u'.') {
      ++i;
      // digits() has to come first: with `any` already true the || would skip the call and leave
      // the fraction unread.
      any = digits() || any;
    }
    if (!any) return std::nullopt;
    // An exponent only with its digits: "2e" is the number 2 before a stray letter.
    if (i < data_.size() && (data_[i] == u'e' || data_[i] == u'E')) {
      qsizetype e = i + 1;
      if (e < data_.size() && (data_[e] == u'+' || data_[e] == u'-')) ++e;
      if (e < data_.size() && data_[e].isDigit()) {
        i = e;
        digits();
      }
    }
    bool ok = false;
    const double value = data_.mid(start, i - start).toDouble(&ok);
    // A number too large for a double ends the path here instead of putting an infinity into it.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    at_ = i;
    return value;
  }
  // An arc's flag: one digit, which needs no separator after it ("0 011 1").
  std::optional<bool> flag() {
    skip_separators();
    if (at_ >= data_.size() || (data_[at_] != u'0' && data_[at_] != u'1')) return std::nullopt;
    return data_[at_++] == u'1';
  }
  std::optional<QPointF> point() {
    const auto x = number();
    if (!x) return std::nullopt;
    const auto y = number();
    if (!y) return std::nullopt;
    return QPointF(*x, *y);
  }

 private:
  void skip_separators() {
    while (at_ < data_.size() && (data_[at_].isSpace() || data_[at_] == u',')) ++at_;
  }

  QStringView data_;
  qsizetype at_ = 0;
};

// An elliptic arc from `from` to `to` in SVG's endpoint terms, as cubic
// curves of at most a quarter turn each.
void arc_to(QPainterPath& path, QPointF from, double rx, double ry, double rotation_deg, bool large, bool sweep,
            QPointF to) {
  // Equal ends draw nothing, whatever the flags say; a full ellipse takes two arcs.
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // The radii are divisors below, so a flat ellipse becomes a straight line.
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = rotation_deg * std::numbers::pi / 180, c = std::cos(phi), s = std::sin(phi);
  // Half the chord, then turned back by the rotation: (x1, y1) is `from` seen from the chord's
  // midpoint along the ellipse's own axes, and `to` is its negative.
  const double hx = (from.x() - to.x()) / 2, hy = (from.y() - to.y()) / 2;
  const double x1 = c * hx + s * hy, y1 = -s * hx + c * hy;
  // Radii too small to reach are scaled up until they just do.
  const double reach = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  // With a chord 10 long and both radii 1, reach is 25 and the radii become 5, a half circle.
  if (reach > 1) {
    rx *= std::sqrt(reach);
    ry *= std::sqrt(reach);
  }
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // For radii just scaled up the difference is zero, and rounding may push it below; the max keeps
  // the root from giving NaN.
  double k = den > 0 ? std::sqrt(std::max(0.0, (rx * rx * ry * ry - den) / den)) : 0;
  // Two such ellipses pass through both ends, with centres on opposite sides of the chord; the
  // sign of k picks the one that suits the flags.
  if (large == sweep) k = -k;
  const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  const double cx = c * cx1 - s * cy1 + (from.x() + to.x()) / 2;
  const double cy = s * cx1 + c * cy1 + (from.y() + to.y()) / 2;
  const double start = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  double turn = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - start;
  // The difference of two angles may run the wrong way round. A full turn corrects it: -90 degrees
  // with sweep set becomes 270.
  if (sweep && turn < 0) turn += 2 * std::numbers::pi;
  if (!sweep && turn > 0) turn -= 2 * std::numbers::pi;
  // The small subtraction keeps rounding from adding a piece, so a half turn gives 2 and not 3;
  // the lower bound of 1 keeps the division below from being by zero.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(turn) / (std::numbers::pi / 2) - 1e-9)));
  // The handle is the length, relative to the tangent, that makes a cubic follow the arc: about
  // 0.5523 for a quarter turn. It takes the sign of step, so the handles point along the direction
  // of travel.
  const double step = turn / pieces, handle = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double t) {
    return QPointF(cx + rx * std::cos(t) * c - ry * std::sin(t) * s, cy + rx * std::cos(t) * s + ry * std::sin(t) * c);
  };
  auto tangent = [&](double t) {
    return QPointF(-rx * std::sin(t) * c - ry * std::cos(t) * s, -rx * std::sin(t) * s + ry * std::cos(t) * c);
  };
  double t = start;
  for (int i = 0; i < pieces; ++i, t += step) {
    // The last piece ends exactly on `to`, so rounding along the arc cannot shift the point where
    // the next segment starts.
    const QPointF end = i == pieces - 1 ? to : at(t + step);
    path.cubicTo(at(t) + handle * tangent(t), end - handle * tangent(t + step), end);
  }
}

// The few marks of a list, each drawn once: a row handed another message
// mostly shows a mark some row showed before. Each window's render thread
// draws its own, hence the lock.
QImage cached_picture(const QString& commands, const QPainterPath& path, QSizeF size, qreal dpr, const QColor& color,
                      qreal stroke_width) {
  static QMutex lock;
  static QHash<QString, QImage> pictures;
  // The key holds everything the drawing depends on except the path itself, so `path` must be the
  // one parsed from `commands`. A new drawing parameter has to be added here too, or stale
  // pictures come back.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                          .arg(commands)
                          .arg(color.rgba())
                          .arg(size.width())
                          .arg(size.height())
                          .arg(dpr)
                          .arg(stroke_width);
  // The lock stays held while the picture is drawn, so two threads that want the same mark do not
  // both draw it.
  const QMutexLocker locked(&lock);
  if (const auto found = pictures.constFind(key); found != pictures.constEnd()) return *found;
  // A full cache is emptied at once, with no order of use kept. Images already handed out stay
  // valid, since QImage shares its pixels by reference count.
  if (pictures.size() >= 128) pictures.clear();
  const QImage picture = path_picture(path, size, dpr, color, stroke_width);
  pictures.insert(key, picture);
  return picture;
}

}  // namespace

// Each round takes a command letter, or repeats the last command when numbers follow directly.
// Broken arguments end the reading, and the segments before them are kept.
QPainterPath svg_path(QStringView data) {
  QPainterPath path;
  PathReader read(data);
  QPointF current, subpath_start;
  // The last curve's second control point, for S and T to mirror.
  QPointF control;
  char16_t command = 0, previous = 0;
  // After Z the next drawing command starts at the closed subpath's start.
  bool move_first = true;
  // Called once the arguments are read and before `current` moves: a broken segment then leaves no
  // stray move behind, and the subpath starts at the old point.
  auto begin = [&] {
    if (move_first) path.moveTo(current);
    move_first = false;
  };
  while (!read.at_end()) {
    if (const auto c = read.command()) {
      command = *c;
    } else if (command == 0 || command == u'Z' || command == u'z') {
      // Z reads no arguments, so without this stop a number after it would never be consumed and
      // the loop would not end.
      break;  // numbers without a command
    }
    // Small letters come after the capitals in character order, so 'l' is relative and is handled
    // as kind 'L', with its numbers counted from the current point.
    const bool relative = command >= u'a';
    const QPointF base = relative ? current : QPointF();
    const char16_t kind = relative ? command - (u'a' - u'A') : command;
    switch (kind) {
      case u'M': {
        const auto p = read.point();
        if (!p) return path;
        current = subpath_start = base + *p;
        path.moveTo(current);
        move_first = false;
        // Further pairs after a move are lines.
        command = relative ? u'l' : u'L';
        break;
      }
      case u'L': {
        const auto p = read.point();
        if (!p) return path;
        begin();
        current = base + *p;
        path.lineTo(current);
        break;
      }
      case u'H': {
        const auto x = read.number();
        if (!x) return path;
        begin();
        current.setX(base.x() + *x);
        path.lineTo(current);
        break;
      }
      case u'V': {
        const auto y = read.number();
        if (!y) return path;
        begin();
        current.setY(base.y() + *y);
        path.lineTo(current);
        break;
      }
      case u'C':
      case u'S': {
        std::optional<QPointF> c1;
        if (kind == u'C') {
          c1 = read.point();
          if (!c1) return path;
          *c1 += base;
        } else {
          // The mirror image of the last control point: with current (10, 0) and control (8, 3) it
          // is (12, -3). After any other command there is nothing to mirror and the current point
          // serves.
          c1 = previous == u'C' || previous == u'S' ? 2 * current - control : current;
        }
        const auto c2 = read.point();
        if (!c2) return path;
        const auto p = read.point();
        if (!p) return path;
        begin();
        control = base + *c2;
        current = base + *p;
        path.cubicTo(*c1, control, current);
        break;
      }
      case u'Q':
      case u'T': {
        QPointF c1;
        if (kind == u'Q') {
          const auto given = read.point();
          if (!given) return path;
          c1 = base + *given;
        } else {
          c1 = previous == u'Q' || previous == u'T' ? 2 * current - control : current;
        }
        const auto p = read.point();
        if (!p) return path;
        begin();
        // A mirrored point is stored as well, so that in a run of T commands each one mirrors the
        // one before.
        control = c1;
        current = base + *p;
        path.quadTo(c1, current);
        break;
      }
      case u'A': {
        const auto rx = read.number();
        // Each value is read only if the one before it was, so a failure anywhere leaves `p` empty
        // and the single check below covers all the arguments.
        const auto ry = rx ? read.number() : std::nullopt;
        const auto rotation = ry ? read.number() : std::nullopt;
        const auto large = rotation ? read.flag() : std::nullopt;
        const auto sweep = large ? read.flag() : std::nullopt;
        const auto p = sweep ? read.point() : std::nullopt;
        if (!p) return path;
        begin();
        const QPointF to = base + *p;
        arc_to(path, current, *rx, *ry, *rotation, *large, *sweep, to);
        current = to;
        break;
      }
      case u'Z':
        path.closeSubpath();
        current = subpath_start;
        move_first = true;
        break;
    }
    // Kept as a capital, so that S and T recognise relative curves too.
    previous = kind;
  }
  return path;
}

// Fits a 24 by 24 icon grid into the size, centred. An empty size gives a null image, and an empty
// path or a stroke of no width a transparent one.
QImage path_picture(const QPainterPath& path, QSizeF size, qreal dpr, const QColor& color, qreal stroke_width) {
  const QSize pixels(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
  if (pixels.isEmpty()) return {};
  QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
  // With the ratio set before painting, the painter works in item units and not in pixels.
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  if (path.isEmpty() || stroke_width <= 0) return picture;
  const qreal w = size.width(), h = size.height();
  // Half a stroke is kept free on each side so that lines on the grid's edge are not cut. A 48 by
  // 24 size with stroke 2 gives a scale of 22/24, x = 13 and y = 1.
  const qreal scale = std::max<qreal>(0, std::min(w - stroke_width, h - stroke_width)) / 24;
  const qreal x = stroke_width / 2 + (std::max<qreal>(w - stroke_width, 0) - 24 * scale) / 2;
  const qreal y = stroke_width / 2 + (std::max<qreal>(h - stroke_width, 0) - 24 * scale) / 2;
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(x, y);
  QPen pen(color, stroke_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(4);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The path is scaled and not the painter, which would scale the pen along with it and change the
  // stroke width.
  p.drawPath(QTransform::fromScale(scale, scale).map(path));
  return picture;
}

PathPicture::PathPicture(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void PathPicture::set_commands(const QString& commands) {
  if (commands == commands_) return;
  commands_ = commands;
  path_ = svg_path(commands_);
  redraw();
  Q_EMIT commands_changed();
}

void PathPicture::set_color(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  redraw();
  Q_EMIT color_changed();
}

void PathPicture::set_stroke_width(qreal width) {
  if (width == stroke_width_) return;
  stroke_width_ = width;
  redraw();
  Q_EMIT stroke_width_changed();
}

// The flag tells updatePaintNode that the picture itself is out of date, since update() alone only
// asks for a call.
void PathPicture::redraw() {
  picture_dirty_ = true;
  update();
}

void PathPicture::geometryChange(const QRectF& next, const QRectF& previous) {
  QQuickItem::geometryChange(next, previous);
  if (next.size() != previous.size()) redraw();
}

void PathPicture::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  // Another screen or window wants the picture at its own pixel ratio.
  if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) redraw();
}

// Called on the render thread while the UI thread waits, which is why the item's fields can be
// read here without a lock.
QSGNode* PathPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if (path_.isEmpty() || width() <= 0 || height() <= 0) {
    delete node;
    // The texture goes with the node, so the next node has to get a picture even if nothing else
    // changes.
    picture_dirty_ = true;
    return nullptr;
  }
  if (node == nullptr) {
    node = window()->createImageNode();
    // The node deletes its old texture when a new one is set, and the last one when it is itself
    // deleted.
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Nearest);
    picture_dirty_ = true;
  }
  if (picture_dirty_) {
    const QImage picture =
        cached_picture(commands_, path_, size(), window()->effectiveDevicePixelRatio(), color_, stroke_width_);
    node->setTexture(window()->createTextureFromImage(picture));
    // The source rectangle is in the texture's pixels, while the node's rectangle below is in item
    // units.
    node->setSourceRect(QRectF(QPointF(), picture.size()));
    picture_dirty_ = false;
  }
  node->setRect(QRectF(0, 0, width(), height()));
  return node;
}

}  // namespace zavc::ui
