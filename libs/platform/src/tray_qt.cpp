// The tray icon and its menu (QSystemTrayIcon), and the activation socket
// through which a second start asks this instance to show its window.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QThread>

#include <memory>

#include "tray_internal.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/tray.hpp"

namespace zavc::mac_tray {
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

QPointer<QLocalServer>& activation_server() {
  static QPointer<QLocalServer> server;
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

// The Dock stand-in: a local socket that a second start writes "open" to.
void install_activation() {
  if (activation_server()) {
    ZLOG_WARN(k_log, "Dock: обработчик щелчка по значку не добавился");
    return;
  }
  QString path = QString::fromStdString(activation_socket_path());
  {
    // A live listener belongs to another instance: leave it alone.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) {
      ZLOG_WARN(k_log, "Dock: обработчик щелчка по значку не добавился",
                log::kv("error", "уже запущен другой Zavlink"));
      return;
    }
  }
  QLocalServer::removeServer(path);
  auto* server = new QLocalServer(QCoreApplication::instance());
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    ZLOG_WARN(k_log, "Dock: обработчик щелчка по значку не добавился",
              log::kv("error", server->errorString().toStdString()));
    delete server;
    return;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* s = server->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
        QByteArray line = s->readAll();
        if (line.startsWith("open")) on_dock_reopen();
        s->disconnectFromServer();
      });
    }
  });
  activation_server() = server;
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
  const char* failure = nullptr;
  if (!on_main_thread()) {
    failure = "не главный поток";
  } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    failure = "нет приложения с окнами";
  } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    failure = "на панели нет области уведомлений";
  }
  if (failure != nullptr) {
    ZLOG_WARN(k_log, "значок в строке меню не создался", log::kv("error", failure));
    return;
  }
  auto item = std::make_unique<StatusItem>();
  item->menu.reset(build_menu(menu_entries()));
  item->icon = std::make_unique<QSystemTrayIcon>(program_icon());
  item->icon->setToolTip("Zavlink");
  item->icon->setContextMenu(item->menu.get());
  item->icon->show();
  status_item() = std::move(item);  // a second install replaces the first
  ZLOG_INFO(k_log, "значок в строке меню");
}

void menu_closure() {
  auto& item = status_item();
  if (!item || !on_main_thread()) return;
  std::unique_ptr<QMenu> menu(build_menu(menu_entries()));
  item->icon->setContextMenu(menu.get());
  item->menu = std::move(menu);
}

void remove_status_item() {
  if (!on_main_thread()) return;
  status_item().reset();
}

}  // namespace zavc::mac_tray
