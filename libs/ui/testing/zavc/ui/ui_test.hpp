// The fixture of every UI test (target zavc_ui_testing; tests of windows in
// other folders link it too): a Qt application on the offscreen platform
// with the software renderer, QML hosted in a real window built like the
// program's, animations and timers on a hand-driven clock, and a test that
// fails when Qt or QML logged a warning (binding loops included) or when a
// text element could interpret markup.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractItemModel>
#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <memory>

#include "zavc/ui/scheme.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::test {

// Creates the process's Qt application on first call.
void ensure_gui();

// How far a screenshot may stray from its reference: a pixel whose channels
// each differ by at most `channel` counts as equal, and up to `pixels` pixels
// may differ by more. The default is exact, which the software renderer with
// the embedded fonts gives; a shot that needs more says why where it is taken.
struct ShotTolerance {
  int channel = 0;
  int pixels = 0;
};

// Saves a picture for review under <build>/ui-screenshots/<name>.png. Inside
// a UiTest it is also compared with the reference <name>.png in the
// program's tests/reference/ folder: a difference fails the test and leaves
// ui-screenshots/diff/<name>.png with the changed pixels marked.
// scripts/update-references.sh takes the new pictures as the references.
void save_shot(const QString& name, const QImage& image, ShotTolerance tolerance = {});
// Pictures side by side with a caption under each, as one screenshot.
QImage montage(const QList<QPair<QString, QImage>>& shots);

// Pixels of `image` inside `region` whose red, green and blue are each
// within `tolerance` of `colour`'s.
int count_colour(const QImage& image, const QRect& region, const QColor& colour, int tolerance = 12);
// Where `item` lies in a picture of `under` grabbed with `margin` (of the
// whole window when `under` is null).
QRect rect_in(const QImage& image, QQuickItem* item, QQuickItem* under = nullptr, int margin = 0);
// `top` (translucent) drawn over the opaque `below`.
QColor over(const QColor& top, const QColor& below);

// Text elements of `window` that draw in a family other than the Theme's
// two: a plain Text, TextInput or TextEdit inherits no window font and falls
// back to the system's. One line per element, naming it and its text.
QStringList texts_off_theme_font(QQuickWindow& window);

// Puts a list model under Qt's model tester for the model's life: any report
// that breaks the model contract (a bad index, a change outside its
// begin/end pair) stops the test program.
void check_model(QAbstractItemModel& model);

// Drives QML animations and Timers in virtual time.
class ManualAnimationDriver : public QAnimationDriver {
 public:
  qint64 elapsed() const override { return elapsed_; }
  void step(int ms) {
    elapsed_ += ms;
    advance();
  }

 private:
  qint64 elapsed_ = 0;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds a window whose root holds `body` (QML with QtQuick, QtQuick.Templates
  // as T and Zavlink.Ui imported), shows it and returns its content.
  QQuickItem* host(const QString& body, int width = 400, int height = 300);
  // The same with initial values for properties that `body` declares on the
  // root (a facade object the hosted elements bind to).
  QQuickItem* host(const QString& body, int width, int height, const QVariantMap& initial);
  // The same in a file that declares `pragma ComponentBehavior: Bound`.
  QQuickItem* host_bound(const QString& body, int width = 400, int height = 300);
  QmlWindow& window() { return *window_; }
  QQuickWindow& qwindow() { return window_->window(); }
  void drop_window();

  // The first object named `name` under the window.
  QObject* find(const QString& name) const;
  QQuickItem* item(const QString& name) const;
  QList<QObject*> all_objects() const;
  // The first object named `name` inside `under` (instances share names).
  QQuickItem* child(QObject* under, const QString& name) const;
  // A window of the module whose root takes one facade as `property`,
  // built, shown and settled; null (and a failed test) when it does not build.
  std::shared_ptr<QmlWindow> show_window(const QString& type, const QString& property, QObject* facade,
                                         bool app_icon = true);

  // Delivers pending events, deferred deletions and one frame.
  void settle();
  // Advances virtual time in frame-sized steps.
  void advance(int ms);

  // The window as drawn, or the part of it under an item.
  QImage grab();
  QImage grab(QQuickItem* item, int margin = 0);

  void mouse_move(QQuickItem* item, QPointF at = {-1, -1});
  void mouse_press(QQuickItem* item);
  void mouse_release(QQuickItem* item);
  void click(QQuickItem* item);

  // Text elements of the window that would interpret markup (the test fails
  // on any at its end).
  QStringList texts_not_plain() const;
  // Text elements of the window in a family not the Theme's (the test fails
  // on any at its end).
  QStringList texts_off_theme_font() const;

  // A warning containing `fragment` does not fail the test.
  void allow_warning(const QString& fragment) { allowed_ << fragment; }

  std::shared_ptr<FixedColorScheme> system_scheme_;
  QStringList warnings_;

 private:
  friend void capture_message(QtMsgType, const QMessageLogContext&, const QString&);
  QQuickItem* host_source(const QString& pragmas, const QString& body, int width, int height,
                          const QVariantMap& initial);

  std::unique_ptr<ManualAnimationDriver> driver_;
  // Qt drives a QML Timer by the real clock while nothing but timers run;
  // one endless animation keeps every timer on the virtual clock.
  std::unique_ptr<QVariantAnimation> keep_driver_running_;
  std::shared_ptr<QmlWindow> window_;
  QStringList allowed_;
};

}  // namespace zavc::ui::test
