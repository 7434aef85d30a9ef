// The properties of every facade, one line each: a typed, notifying value
// (ZAVC_UI_PROPERTY), a list model that the controller swaps
// (ZAVC_UI_MODEL_PROPERTY) and a facade of a page or dialog that its window
// holds for good (ZAVC_UI_FACADE). A set to the value already held notifies
// nobody; images compare by their shared data, not pixel by pixel.
#pragma once

#include <QAbstractItemModel>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <type_traits>

namespace zavc::ui {

template <class T>
bool same_value(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, QImage>) {
    return a.cacheKey() == b.cacheKey();
  } else {
    return a == b;
  }
}

}  // namespace zavc::ui

// ZAVC_UI_PROPERTY(Type, name, default): a Q_PROPERTY `name` with the getter
// name(), the setter set_name(v) and the signal name_changed(). moc expands the
// macro, so QML sees an ordinary property.
#define ZAVC_UI_PROPERTY(Type, name, ...)                                \
  Q_PROPERTY(Type name READ name WRITE set_##name NOTIFY name##_changed) \
                                                                         \
 public:                                                                 \
  Type name() const { return name##_; }                                  \
  void set_##name(const Type& value) {                                   \
    if (::zavc::ui::same_value(name##_, value)) return;                  \
    name##_ = value;                                                     \
    Q_EMIT name##_changed();                                             \
  }                                                                      \
  Q_SIGNAL void name##_changed();                                        \
                                                                         \
 private:                                                                \
  Type name##_ = __VA_ARGS__;

// ZAVC_UI_MODEL_PROPERTY(name): a list model the controller owns and hands to
// the window (nullptr for none); held weakly, so a dropped model reads as none.
// A model the window has for its whole life is a CONSTANT property instead.
#define ZAVC_UI_MODEL_PROPERTY(name)                                                    \
  Q_PROPERTY(QAbstractItemModel* name READ name WRITE set_##name NOTIFY name##_changed) \
                                                                                        \
 public:                                                                                \
  QAbstractItemModel* name() const { return name##_; }                                  \
  void set_##name(QAbstractItemModel* value) {                                          \
    if (name##_ == value) return;                                                       \
    name##_ = value;                                                                    \
    Q_EMIT name##_changed();                                                            \
  }                                                                                     \
  Q_SIGNAL void name##_changed();                                                       \
                                                                                        \
 private:                                                                               \
  QPointer<QAbstractItemModel> name##_;

// ZAVC_UI_FACADE(Type, name): the facade of a page or dialog, made with its
// window's facade and owned by it (QML: `main.name.property`).
#define ZAVC_UI_FACADE(Type, name)          \
  Q_PROPERTY(Type* name READ name CONSTANT) \
                                            \
 public:                                    \
  Type* name() const { return name##_; }    \
                                            \
 private:                                   \
  Type* name##_ = new Type(this);
