#include "zavc/platform/qt_dialogs.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QListView>
#include <QMessageBox>
#include <QThread>
#include <QTranslator>
#include <QTreeView>

#include "x11.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::macos {
namespace fs = std::filesystem;
namespace {

// Runs fn on the UI thread and waits for it; without a running application nothing runs.
template <class F>
bool on_ui_thread(F&& fn) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  if (QThread::currentThread() == app->thread()) {
    fn();
    return true;
  }
  return QMetaObject::invokeMethod(app, std::forward<F>(fn), Qt::BlockingQueuedConnection);
}

// The folder of the last accepted dialog, on the UI thread; empty until one.
QString& last_folder() {
  static QString folder;
  return folder;
}

std::optional<std::vector<fs::path>> run_picker(PickKind kind, const QString& title) {
  QFileDialog dlg(nullptr, title);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  // Not the process's working folder: the last one used, else home.
  const QString& last = last_folder();
  dlg.setDirectory(!last.isEmpty() && QDir(last).exists() ? last : QDir::homePath());
  if (kind == PickKind::Files) {
    dlg.setFileMode(QFileDialog::ExistingFiles);
  } else if (kind == PickKind::Photo) {
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("Картинка (*.png *.jpg *.jpeg)"));
  } else {
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    // The folder mode picks one folder; its views can take several.
    for (auto* view : dlg.findChildren<QAbstractItemView*>()) {
      if (qobject_cast<QListView*>(view) != nullptr || qobject_cast<QTreeView*>(view) != nullptr) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
      }
    }
  }
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  last_folder() = dlg.directory().absolutePath();
  std::vector<fs::path> out;
  for (const QString& f : dlg.selectedFiles()) out.emplace_back(f.toStdString());
  return out;
}

class QtDialogs final : public Dialogs {
 public:
  std::optional<std::vector<fs::path>> pick(PickKind kind, const std::string& title) override {
    std::optional<std::vector<fs::path>> out;
    QString t = QString::fromStdString(title);
    on_ui_thread([&] { out = run_picker(kind, t); });
    return out;
  }

  void error_box(const std::string& title, const std::string& text) override {
    QString t = QString::fromStdString(title), m = QString::fromStdString(text);
    if (QCoreApplication::instance() != nullptr) {
      on_ui_thread([&] { QMessageBox::critical(nullptr, t, m); });
      return;
    }
    // A start-up failure before the application exists: a short-lived one,
    // only when an X server answers (Qt would abort without one).
    if (!platform::x11::Connection::open()) return;
    static int argc = 1;
    static char name[] = "zavlink";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, t, m);
  }
};

}  // namespace

void install_qt_dialogs() {
  // Qt's own texts (dialog buttons, labels, column names) in Russian.
  if (auto* app = QCoreApplication::instance()) {
    auto* qt_ru = new QTranslator(app);
    if (qt_ru->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(qt_ru);
    } else {
      delete qt_ru;
      ZLOG_WARN("zavlink_poc::platform", "переводы Qt не найдены",
                log::kv("path", QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()));
    }
  }
  set_dialogs(std::make_shared<QtDialogs>());
}

}  // namespace zavc::macos
