// The loader of conditional parts (see part_loader.hpp).
#include "zavc/ui/part_loader.hpp"

#include <QQmlContext>
#include <QQmlInfo>

namespace zavc::ui {
namespace {

// Whether an item's width or height was given (a value or a binding):
// protected in QQuickItem, reached through a subclass as Loader's own
// private access does.
struct SizeProbe : QQuickItem {
  using QQuickItem::heightValid;
  using QQuickItem::widthValid;
};

bool width_given(const QQuickItem& item) { return (item.*(&SizeProbe::widthValid))(); }
bool height_given(const QQuickItem& item) { return (item.*(&SizeProbe::heightValid))(); }

}  // namespace

PartLoader::PartLoader(QQuickItem* parent) : QQuickItem(parent) {}

PartLoader::~PartLoader() = default;

void PartLoader::set_active(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active_) {
    load();
  } else {
    unload();
  }
  Q_EMIT active_changed();
}

void PartLoader::set_source_component(QQmlComponent* component) {
  if (component == component_) return;
  unload();
  component_ = component;
  load();
  Q_EMIT source_component_changed();
}

void PartLoader::componentComplete() {
  QQuickItem::componentComplete();
  load();
}

void PartLoader::load() {
  if (!active_ || !component_ || object_ || !isComponentComplete()) return;
  if (!component_->isReady()) {
    qmlWarning(this) << component_->errorString();
    return;
  }
  QQmlContext* context = component_->creationContext();
  if (context == nullptr) context = qmlContext(this);
  QObject* object = component_->beginCreate(context);
  if (object == nullptr) {
    qmlWarning(this) << component_->errorString();
    return;
  }
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item != nullptr) {
    // An item without a size of its own gets the loader's before its
    // bindings run, so they are not run again for a resize.
    if (widthValid() && !width_given(*item)) item->setWidth(width());
    if (heightValid() && !height_given(*item)) item->setHeight(height());
    item->setParentItem(this);
  }
  object->setParent(this);
  component_->completeCreate();
  object_ = object;
  item_ = item;
  if (item_) {
    const auto resized = [this] { update_size(false); };
    connect(item_, &QQuickItem::widthChanged, this, resized);
    connect(item_, &QQuickItem::heightChanged, this, resized);
    connect(item_, &QQuickItem::implicitWidthChanged, this, resized);
    connect(item_, &QQuickItem::implicitHeightChanged, this, resized);
  }
  Q_EMIT item_changed();
  update_size(true);
  Q_EMIT loaded();
}

void PartLoader::unload() {
  if (!object_) return;
  QObject* object = object_;
  object_ = nullptr;
  // The item may be running the very handler that unloads it: it leaves the
  // window now and goes once the event loop is back.
  if (!leaving_) leaving_ = std::make_unique<QQuickItem>();
  if (item_) {
    disconnect(item_, nullptr, this, nullptr);
    item_->setParentItem(leaving_.get());
    item_->setVisible(false);
    item_ = nullptr;
  }
  object->setParent(leaving_.get());
  object->deleteLater();
  Q_EMIT item_changed();
}

void PartLoader::geometryChange(const QRectF& next, const QRectF& previous) {
  if (next != previous) update_size(true);
  QQuickItem::geometryChange(next, previous);
}

void PartLoader::update_size(bool loader_geometry_changed) {
  if (!item_) return;
  const bool set_width = loader_geometry_changed && widthValid();
  const bool set_height = loader_geometry_changed && heightValid();
  if (set_width && set_height) {
    item_->setSize(QSizeF(width(), height()));
  } else if (set_width) {
    item_->setWidth(width());
  } else if (set_height) {
    item_->setHeight(height());
  }
  if (updating_size_) return;
  updating_size_ = true;
  // With a size of its own the loader reports the item's implicit size,
  // else the item's size.
  setImplicitSize(widthValid() ? item_->implicitWidth() : item_->width(),
                  heightValid() ? item_->implicitHeight() : item_->height());
  updating_size_ = false;
}

}  // namespace zavc::ui
