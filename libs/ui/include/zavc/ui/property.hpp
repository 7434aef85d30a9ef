// Declaring a typed, notifying property of a UI state object in one line.
// A set to the value already held notifies nobody; images compare by their
// shared data, not pixel by pixel.
#pragma once

#include <QImage>
#include <QObject>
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
