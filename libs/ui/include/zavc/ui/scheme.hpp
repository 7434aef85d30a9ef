// The colour-scheme global of a window and the system's colour scheme it
// follows. Schemes are ints: 0 unspecified, 1 dark, anything else light.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QProperty>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace zavc::ui {

inline constexpr int k_scheme_unspecified = 0;
inline constexpr int k_scheme_dark = 1;
inline constexpr int k_scheme_light = 2;

// Where the system's colour scheme comes from. Tests install a fake one.
class ColorSchemeSource : public QObject {
  Q_OBJECT
 public:
  virtual int color_scheme() const = 0;
 Q_SIGNALS:
  void color_scheme_changed();
};

// A source whose value is set by hand.
class FixedColorScheme : public ColorSchemeSource {
  Q_OBJECT
 public:
  explicit FixedColorScheme(int scheme = k_scheme_unspecified) : scheme_(scheme) {}
  int color_scheme() const override { return scheme_; }
  void set(int scheme);

 private:
  int scheme_;
};

// The process's source: the XDG desktop portal's appearance setting unless a
// test or the program installed another. Installing one affects palettes
// created afterwards.
std::shared_ptr<ColorSchemeSource> system_color_scheme();
void set_system_color_scheme(std::shared_ptr<ColorSchemeSource> source);

// Follows the window's colour scheme: the scheme set on the window's root (its
// `color_scheme` property) when not 0, else the system's, and 0 while the
// window does not exist. Every property may be set by hand, which replaces
// its binding (setting color_scheme back to 0 makes `dark` follow the window
// again).
class SchemePalette : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int color_scheme READ color_scheme WRITE set_color_scheme NOTIFY color_scheme_changed BINDABLE
                 bindable_color_scheme)
  Q_PROPERTY(bool dark READ dark WRITE set_dark NOTIFY dark_changed BINDABLE bindable_dark)
  Q_PROPERTY(
      QColor foreground READ foreground WRITE set_foreground NOTIFY foreground_changed BINDABLE bindable_foreground)
  Q_PROPERTY(
      QColor background READ background WRITE set_background NOTIFY background_changed BINDABLE bindable_background)

 public:
  // No default constructor: QML must take the window's instance from create().
  explicit SchemePalette(QObject* parent);

  static SchemePalette* create(QQmlEngine* engine, QJSEngine* js);

  int color_scheme() const { return color_scheme_; }
  bool dark() const { return dark_; }
  QColor foreground() const { return foreground_; }
  QColor background() const { return background_; }
  void set_color_scheme(int v) { color_scheme_ = v; }
  void set_dark(bool v) { dark_ = v; }
  void set_foreground(const QColor& v) { foreground_ = v; }
  void set_background(const QColor& v) { background_ = v; }
  QBindable<int> bindable_color_scheme() { return &color_scheme_; }
  QBindable<bool> bindable_dark() { return &dark_; }
  QBindable<QColor> bindable_foreground() { return &foreground_; }
  QBindable<QColor> bindable_background() { return &background_; }

  // The window's colour scheme as described above; kept by UiGlobals.
  void set_window_scheme(int scheme) { window_scheme_ = scheme; }
  int window_scheme() const { return window_scheme_; }

 Q_SIGNALS:
  void color_scheme_changed();
  void dark_changed();
  void foreground_changed();
  void background_changed();

 private:
  QProperty<int> window_scheme_{k_scheme_unspecified};
  Q_OBJECT_BINDABLE_PROPERTY(SchemePalette, int, color_scheme_, &SchemePalette::color_scheme_changed)
  Q_OBJECT_BINDABLE_PROPERTY(SchemePalette, bool, dark_, &SchemePalette::dark_changed)
  Q_OBJECT_BINDABLE_PROPERTY(SchemePalette, QColor, foreground_, &SchemePalette::foreground_changed)
  Q_OBJECT_BINDABLE_PROPERTY(SchemePalette, QColor, background_, &SchemePalette::background_changed)
};

}  // namespace zavc::ui
