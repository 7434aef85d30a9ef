// The loader of a window's conditional parts: Loader's behaviour for the
// components of files that declare `pragma ComponentBehavior: Bound` (so a
// part reads the ids around it and the linter can check those reads). Qt
// 6.4's Loader refuses such components ("Cannot instantiate bound component
// outside its creation context": it makes every item in a context of its
// own); this one makes the item in the component's creation context, as
// Repeater and createObject do.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <memory>

namespace zavc::ui {

// As Loader: the item is made while `active` (a fresh one each time) and
// goes when `active` turns false or the component changes; a loader given a
// width or height gives it to the item, one without takes the item's size as
// its implicit size.
class PartLoader : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool active READ active WRITE set_active NOTIFY active_changed)
  Q_PROPERTY(
      QQmlComponent* sourceComponent READ source_component WRITE set_source_component NOTIFY source_component_changed)
  // The made item (typed: the parts are items, and QML reads their sizes).
  Q_PROPERTY(QQuickItem* item READ item NOTIFY item_changed)

 public:
  explicit PartLoader(QQuickItem* parent = nullptr);
  ~PartLoader() override;

  bool active() const { return active_; }
  void set_active(bool active);
  QQmlComponent* source_component() const { return component_; }
  void set_source_component(QQmlComponent* component);
  QQuickItem* item() const { return item_; }

 Q_SIGNALS:
  void active_changed();
  void source_component_changed();
  void item_changed();
  // The item was made and placed.
  void loaded();

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& next, const QRectF& previous) override;

 private:
  void load();
  void unload();
  void update_size(bool loader_geometry_changed);

  bool active_ = true;
  bool updating_size_ = false;
  QPointer<QQmlComponent> component_;
  QPointer<QObject> object_;
  QPointer<QQuickItem> item_;
  // Where an item waits for its deletion: out of the window, with a parent
  // its bindings can still read.
  std::unique_ptr<QQuickItem> leaving_;
};

}  // namespace zavc::ui
