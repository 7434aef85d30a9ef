// The UI test fixture (see zavc/ui/ui_test.hpp).
#include "zavc/ui/ui_test.hpp"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QSet>
#include <QStyleHints>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "reference.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::ui::test {
namespace {

UiTest* g_current = nullptr;
QtMessageHandler g_previous = nullptr;

}  // namespace

void check_model(QAbstractItemModel& model) {
  new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal, &model);
}

void ensure_gui() {
  static QGuiApplication* app = [] {
    // test.sh exports both; set here too so a lone test program behaves the same.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    auto* made = new QGuiApplication(argc, argv);
    // A blinking cursor follows the real clock: a focused field's cursor
    // would be drawn or not by how long the test took to get to its shot.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    return made;
  }();
  (void)app;
}

namespace {

void walk(QObject* obj, QSet<QObject*>& seen, const std::function<void(QObject*)>& fn) {
  if (obj == nullptr || seen.contains(obj)) return;
  seen.insert(obj);
  fn(obj);
  for (QObject* child : obj->children()) walk(child, seen, fn);
  if (auto* item = qobject_cast<QQuickItem*>(obj)) {
    for (QQuickItem* child : item->childItems()) walk(child, seen, fn);
  }
}

// Every object of a window: its QML children and the items under its content.
void walk_window(QQuickWindow& window, const std::function<void(QObject*)>& fn) {
  QSet<QObject*> seen;
  walk(&window, seen, fn);
  walk(window.contentItem(), seen, fn);
}

}  // namespace

QStringList texts_off_theme_font(QQuickWindow& window) {
  // Theme.family_sans and Theme.family_mono.
  static const QStringList families{QStringLiteral("Onest"), QStringLiteral("JetBrains Mono")};
  QStringList out;
  walk_window(window, [&](QObject* o) {
    if (!o->inherits("QQuickText") && !o->inherits("QQuickTextInput") && !o->inherits("QQuickTextEdit")) return;
    const QString family = o->property("font").value<QFont>().family();
    if (!families.contains(family)) {
      out << QStringLiteral("'%1' (%2) showing \"%3\" in %4")
                 .arg(o->objectName(), QString::fromLatin1(o->metaObject()->className()),
                      o->property("text").toString(), family);
    }
  });
  return out;
}

void capture_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_current != nullptr && type != QtDebugMsg && type != QtInfoMsg) g_current->warnings_ << text;
  if (g_previous != nullptr) g_previous(type, context, text);
}

void UiTest::SetUp() {
  ensure_gui();
  g_current = this;
  g_previous = qInstallMessageHandler(capture_message);
  driver_ = std::make_unique<ManualAnimationDriver>();
  driver_->install();
  keep_driver_running_ = std::make_unique<QVariantAnimation>();
  keep_driver_running_->setStartValue(0.0);
  keep_driver_running_->setEndValue(1.0);
  keep_driver_running_->setDuration(1000);
  keep_driver_running_->setLoopCount(-1);
  keep_driver_running_->start();
  QCoreApplication::processEvents();
  system_scheme_ = std::make_shared<FixedColorScheme>(k_scheme_light);
  set_system_color_scheme(system_scheme_);
}

void UiTest::TearDown() {
  // A fixture that skipped before the set-up ran (no display) has nothing to check or undo.
  if (!driver_) return;
  const QStringList markup = texts_not_plain();
  EXPECT_TRUE(markup.isEmpty()) << "text elements that would interpret markup:\n" << markup.join('\n').toStdString();
  const QStringList fonts = texts_off_theme_font();
  EXPECT_TRUE(fonts.isEmpty()) << "text elements in the system's font:\n" << fonts.join('\n').toStdString();
  drop_window();
  settle();
  QStringList failing;
  for (const QString& w : warnings_) {
    bool ok = false;
    for (const QString& a : allowed_) ok = ok || w.contains(a);
    if (!ok) failing << w;
  }
  EXPECT_TRUE(failing.isEmpty()) << "Qt/QML warnings:\n" << failing.join('\n').toStdString();
  keep_driver_running_.reset();
  driver_->uninstall();
  driver_.reset();
  qInstallMessageHandler(g_previous);
  g_current = nullptr;
  set_system_color_scheme(nullptr);
  set_window_platform(nullptr);
}

QStringList UiTest::texts_not_plain() const {
  // Every text element must show its string as plain text: a peer's name or
  // message with markup is shown literally and loads nothing.
  QStringList out;
  for (QObject* o : all_objects()) {
    if (o->inherits("QQuickText") && o->property("textFormat").toInt() != int(Qt::PlainText)) {
      out << QStringLiteral("'%1' showing \"%2\"").arg(o->objectName(), o->property("text").toString());
    }
  }
  return out;
}

QStringList UiTest::texts_off_theme_font() const {
  return window_ ? ui::test::texts_off_theme_font(window_->window()) : QStringList{};
}

QQuickItem* UiTest::host(const QString& body, int width, int height) { return host(body, width, height, {}); }

QQuickItem* UiTest::host_bound(const QString& body, int width, int height) {
  return host_source(QStringLiteral("pragma ComponentBehavior: Bound\n"), body, width, height, {});
}

QQuickItem* UiTest::host(const QString& body, int width, int height, const QVariantMap& initial) {
  return host_source(QString(), body, width, height, initial);
}

QQuickItem* UiTest::host_source(const QString& pragmas, const QString& body, int width, int height,
                                const QVariantMap& initial) {
  const QString source =
      pragmas +
      QStringLiteral(
          "import QtQuick\nimport QtQuick.Templates as T\nimport Zavlink.Ui\n"
          "UiWindowRoot {\n id: window_root\n width: %1\n height: %2\n color: \"#0D0E10\"\n font.pixelSize: 14\n")
          .arg(width)
          .arg(height) +
      body + QStringLiteral("\n}\n");
  WindowSpec spec;
  spec.source = source.toUtf8();
  spec.initial = initial;
  auto made = QmlWindow::create(spec);
  // gtest reports an exception from the test body as that test's failure.
  if (!made) throw std::runtime_error("window not built: " + made.error().full());
  window_ = std::move(*made);
  window_->window().show();
  // The offscreen platform puts the pointer at (0, 0): move it off the window
  // so nothing starts hovered.
  QTest::mouseMove(&window_->window(), QPoint(-20, -20));
  settle();
  return window_->window().contentItem();
}

void UiTest::drop_window() {
  window_.reset();
  settle();
}

QObject* UiTest::find(const QString& name) const {
  QObject* found = nullptr;
  if (window_) {
    walk_window(window_->window(), [&](QObject* o) {
      if (found == nullptr && o->objectName() == name) found = o;
    });
  }
  return found;
}

QList<QObject*> UiTest::all_objects() const {
  QList<QObject*> out;
  if (window_) walk_window(window_->window(), [&](QObject* o) { out << o; });
  return out;
}

QQuickItem* UiTest::child(QObject* under, const QString& name) const {
  QObject* found = nullptr;
  QSet<QObject*> seen;
  walk(under, seen, [&](QObject* o) {
    if (found == nullptr && o != under && o->objectName() == name) found = o;
  });
  auto* it = qobject_cast<QQuickItem*>(found);
  EXPECT_NE(it, nullptr) << "no item " << name.toStdString() << " in " << under->objectName().toStdString();
  return it;
}

QQuickItem* UiTest::item(const QString& name) const {
  auto* it = qobject_cast<QQuickItem*>(find(name));
  EXPECT_NE(it, nullptr) << "no item " << name.toStdString();
  return it;
}

std::shared_ptr<QmlWindow> UiTest::show_window(const QString& type, const QString& property, QObject* facade,
                                               bool app_icon) {
  WindowSpec spec;
  spec.type = type;
  spec.app_icon = app_icon;
  spec.initial.insert(property, QVariant::fromValue(facade));
  auto made = QmlWindow::create(spec);
  EXPECT_TRUE(made) << (made ? std::string() : made.error().full());
  if (!made) return nullptr;
  (*made)->window().show();
  settle();
  return *made;
}

void UiTest::settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Layouts and positioners place their items only at the window's next
  // frame, which the platform asks for on a 5 ms timer: three passes of
  // events see it only when they happen to take that long. Wait for every
  // shown window's polish, which may schedule further ones, so no test
  // reads a size or position that is not placed yet.
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(w);
    if (quick == nullptr || !quick->isVisible()) continue;
    EXPECT_TRUE(QQuickTest::qWaitForPolish(quick, 20000)) << "a window's layout never settled";
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void UiTest::advance(int ms) {
  while (ms > 0) {
    const int step = std::min(ms, 16);
    driver_->step(step);
    ms -= step;
    QCoreApplication::processEvents();
  }
}

QImage UiTest::grab() {
  settle();
  return window_->window().grabWindow();
}

QImage UiTest::grab(QQuickItem* item, int margin) {
  const QImage all = grab();
  const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const qreal dpr = all.devicePixelRatio();
  return all.copy(QRectF((r.x() - margin) * dpr, (r.y() - margin) * dpr, (r.width() + 2 * margin) * dpr,
                         (r.height() + 2 * margin) * dpr)
                      .toAlignedRect());
}

void save_shot(const QString& name, const QImage& image, ShotTolerance tolerance) {
  QDir dir(QString::fromStdString(zavc::test::binary_path("ui-screenshots").string()));
  dir.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(dir.filePath(name + QStringLiteral(".png")))) << name.toStdString();
  // Shots of the end-to-end tests (the real program, real time) are for
  // review only; a UiTest draws on the virtual clock, the same every run.
  if (g_current != nullptr) check_reference(name, image, tolerance);
}

QImage montage(const QList<QPair<QString, QImage>>& shots) {
  const int caption = 22, gap = 12;
  int width = gap, height = 0;
  for (const auto& [title, img] : shots) {
    width += img.width() + gap;
    height = std::max(height, img.height());
  }
  QImage out(width, height + caption + 2 * gap, QImage::Format_ARGB32_Premultiplied);
  out.fill(QColor(0x0D, 0x0E, 0x10));
  QPainter p(&out);
  QFont font(QStringLiteral("Onest"));
  font.setPixelSize(11);
  p.setFont(font);
  p.setPen(QColor(0x7C, 0x83, 0x8C));
  int x = gap;
  for (const auto& [title, img] : shots) {
    p.drawImage(x, gap, img);
    p.drawText(QRect(x, gap + height + 4, std::max(img.width(), 10), caption), Qt::AlignLeft | Qt::AlignTop, title);
    x += img.width() + gap;
  }
  p.end();
  return out;
}

int count_colour(const QImage& image, const QRect& region, const QColor& colour, int tolerance) {
  const QRect r = region.intersected(image.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        ++n;
    }
  }
  return n;
}

QRect rect_in(const QImage& image, QQuickItem* item, QQuickItem* under, int margin) {
  QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  if (under) {
    const QPointF origin = under->mapToScene(QPointF(0, 0));
    r.translate(margin - origin.x(), margin - origin.y());
  }
  const qreal dpr = image.devicePixelRatio();
  return QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
}

QColor over(const QColor& top, const QColor& below) {
  const qreal a = top.alphaF();
  auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
  return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

static QPoint centre_of(QQuickItem* item, QPointF at) {
  if (at.x() < 0) at = QPointF(item->width() / 2, item->height() / 2);
  return item->mapToScene(at).toPoint();
}

void UiTest::mouse_move(QQuickItem* item, QPointF at) {
  QTest::mouseMove(&qwindow(), centre_of(item, at));
  settle();
}

void UiTest::mouse_press(QQuickItem* item) {
  QTest::mousePress(&qwindow(), Qt::LeftButton, Qt::NoModifier, centre_of(item, {-1, -1}));
  settle();
}

void UiTest::mouse_release(QQuickItem* item) {
  QTest::mouseRelease(&qwindow(), Qt::LeftButton, Qt::NoModifier, centre_of(item, {-1, -1}));
  settle();
}

void UiTest::click(QQuickItem* item) {
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, centre_of(item, {-1, -1}));
  settle();
}

}  // namespace zavc::ui::test

// fontconfig keeps its pattern caches to the end of the process, which the
// leak checker reports on exit; they are not this program's allocations. Any
// test program with this fixture links this definition.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
