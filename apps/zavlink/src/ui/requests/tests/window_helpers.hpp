// Finding and clicking things in a question window built like the program's.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <functional>

namespace zavc::ui::requests::test {

// Goes depth first through two trees, since a QML item may hang off its QObject parent, its visual
// parent or both. The seen set keeps an object reached both ways from being handled twice, and it
// also ends the recursion.
inline void walk(QObject* obj, QSet<QObject*>& seen, const std::function<void(QObject*)>& fn) {
  if (obj == nullptr || seen.contains(obj)) return;
  seen.insert(obj);
  fn(obj);
  for (QObject* child : obj->children()) walk(child, seen, fn);
  if (auto* item = qobject_cast<QQuickItem*>(obj)) {
    for (QQuickItem* child : item->childItems()) walk(child, seen, fn);
  }
}

// Both walks share one seen set, so an object reachable from the window and from its content item
// is listed once. Tests rely on this when they count matches.
inline QList<QObject*> named(QQuickWindow& window, const QString& name) {
  QList<QObject*> out;
  QSet<QObject*> seen;
  auto fn = [&](QObject* o) {
    if (o->objectName() == name) out << o;
  };
  walk(&window, seen, fn);
  walk(window.contentItem(), seen, fn);
  return out;
}

// Takes the first match in walk order; a match that is not a QQuickItem also gives nullptr.
inline QQuickItem* find_item(QQuickWindow& window, const QString& name) {
  auto all = named(window, name);
  return all.isEmpty() ? nullptr : qobject_cast<QQuickItem*>(all.first());
}

// A Loader's item, or nothing while it is not active.
inline QObject* loaded(QQuickWindow& window, const QString& loader) {
  auto* l = find_item(window, loader);
  return l == nullptr ? nullptr : l->property("item").value<QObject*>();
}

inline void click_at(QQuickWindow& window, QQuickItem* item) {
  QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, at);
  QCoreApplication::processEvents();
}

}  // namespace zavc::ui::requests::test
