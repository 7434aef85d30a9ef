// The tray icon and its menu (QSystemTrayIcon), and the activation socket
// through which a second start asks this instance to show its window.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <memory>
#include <string>

#include "tray_internal.hpp"
#include "x11.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/activation.hpp"
#include "zavc/platform/tray.hpp"

// Last: X11's macros would meet names in the headers above.
#include <X11/extensions/Xfixes.h>

namespace zavc::mac_tray {

void install_icon();

namespace {

constexpr const char* k_log = "zavlink_poc::platform::mac_tray";

bool on_main_thread() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// The live tray icon; main thread only.
struct StatusItem {
  std::unique_ptr<QMenu> menu;
  std::unique_ptr<QSystemTrayIcon> icon;  // goes first, while its menu still exists
};
std::unique_ptr<StatusItem>& status_item() {
  static std::unique_ptr<StatusItem> item;
  return item;
}

std::function<void()>& icon_listener() {
  static std::function<void()> listener;
  return listener;
}

// A tray that starts after the program: the owner of the tray's selection
// changes, seen on an X connection of our own (Qt's stays Qt's), and the
// icon is installed then. No timer: the socket wakes us only when X speaks.
class TrayWatch {
 public:
  static std::unique_ptr<TrayWatch> start() {
    auto conn = platform::x11::Connection::open();
    if (!conn) return nullptr;
    Display* d = (*conn)->get();
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(d, &event_base, &error_base)) return nullptr;
    std::unique_ptr<TrayWatch> w(new TrayWatch(std::move(*conn), event_base));
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    w->selection_ = w->conn_->atom(name.c_str());
    XFixesSelectSelectionInput(d, w->conn_->root(), w->selection_, XFixesSetSelectionOwnerNotifyMask);
    XFlush(d);
    w->notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(d), QSocketNotifier::Read);
    QObject::connect(w->notifier_.get(), &QSocketNotifier::activated, w->notifier_.get(),
                     [raw = w.get()] { raw->drain(); });
    return w;
  }

 private:
  TrayWatch(std::unique_ptr<platform::x11::Connection> conn, int event_base)
      : conn_(std::move(conn)), event_base_(event_base) {}

  void drain() {
    Display* d = conn_->get();
    bool owned = false;
    while (!conn_->dead() && XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == event_base_ + XFixesSelectionNotify) {
        const auto& sel = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
        if (sel.selection == selection_ && sel.owner != 0) owned = true;
      }
    }
    if (conn_->dead()) notifier_->setEnabled(false);
    // Qt sees the new tray on its own connection too; one turn later its
    // view agrees with ours.
    if (owned) QTimer::singleShot(0, QCoreApplication::instance(), [] { install_icon(); });
  }

  std::unique_ptr<platform::x11::Connection> conn_;
  int event_base_;
  Atom selection_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

std::unique_ptr<TrayWatch>& tray_watch() {
  static std::unique_ptr<TrayWatch> watch;
  return watch;
}

QPointer<platform::ActivationListener>& activation_server() {
  static QPointer<platform::ActivationListener> server;
  return server;
}

QIcon program_icon() {
  QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) return icon;
  // No window icon set yet: a plain mark keeps the item visible and clickable.
  QImage img(64, 64, QImage::Format_RGBA8888);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0xF5, 0xB8, 0x3D));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(4, 4, 56, 56, 14, 14);
  p.end();
  return QIcon(QPixmap::fromImage(img));
}

// The Dock stand-in: a local socket that a second start of this data
// folder writes "open" to; "ok" answers once the window was asked to show,
// so a start that hears nothing knows this copy does not respond.
void install_activation() {
  if (activation_server()) {
    ZLOG_WARN(k_log, "Dock: обработчик щелчка по значку не добавился");
    return;
  }
  const std::string socket_path = activation_socket_path();
  if (socket_path.empty()) {
    ZLOG_WARN(k_log, "Dock: обработчик щелчка по значку не добавился",
              log::kv("error", "путь к папке данных слишком длинный для сокета"));
    return;
  }
  auto server = platform::ActivationListener::listen(socket_path, [] { on_dock_reopen(); });
  if (!server) {
    ZLOG_WARN(k_log, "Dock: обработчик щелчка по значку не добавился", log::kv("error", server.error().full()));
    return;
  }
  // Gone with the application.
  (*server)->setParent(QCoreApplication::instance());
  activation_server() = server->release();
  ZLOG_INFO(k_log, "Dock: щелчок по значку показывает окно");
}

}  // namespace

QMenu* build_menu(const std::vector<TrayMenuEntry>& entries) {
  auto* menu = new QMenu;
  for (const auto& item : menu_model(entries)) {
    if (item.kind == MenuItem::Kind::Separator) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromStdString(item.text));
    if (a == nullptr) {
      ZLOG_WARN(k_log, "пункт меню значка не добавился", log::kv("error", item.text));
      continue;
    }
    a->setEnabled(item.enabled);
    a->setData(QString::fromStdString(item.id));
    if (item.kind == MenuItem::Kind::Action) {
      QObject::connect(a, &QAction::triggered, a, [id = item.id] { deliver_menu_event(id); });
    }
  }
  return menu;
}

void install() {
  if (on_main_thread()) install_activation();
  install_icon();
}

void install_icon() {
  if (status_item()) return;
  const char* failure = nullptr;
  if (!on_main_thread()) {
    failure = "не главный поток";
  } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    failure = "нет приложения с окнами";
  } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    failure = "на панели нет области уведомлений";
  }
  if (failure != nullptr) {
    // Logged once: a tray that comes later installs the icon then.
    if (!tray_watch()) ZLOG_WARN(k_log, "значок в строке меню не создался", log::kv("error", failure));
    if (on_main_thread() && !tray_watch()) tray_watch() = TrayWatch::start();
    return;
  }
  auto item = std::make_unique<StatusItem>();
  item->menu.reset(build_menu(menu_entries()));
  item->icon = std::make_unique<QSystemTrayIcon>(program_icon());
  item->icon->setToolTip("Zavlink");
  item->icon->setContextMenu(item->menu.get());
  item->icon->show();
  status_item() = std::move(item);
  ZLOG_INFO(k_log, "значок в строке меню");
  if (icon_listener()) icon_listener()();
}

bool icon_installed() { return status_item() != nullptr; }

void set_icon_listener(std::function<void()> listener) { icon_listener() = std::move(listener); }

void menu_closure() {
  auto& item = status_item();
  if (!item || !on_main_thread()) return;
  std::unique_ptr<QMenu> menu(build_menu(menu_entries()));
  item->icon->setContextMenu(menu.get());
  item->menu = std::move(menu);
}

void remove_status_item() {
  if (!on_main_thread()) return;
  tray_watch().reset();
  status_item().reset();
}

}  // namespace zavc::mac_tray
