// Files dropped on the main window go into the call's chat while the call
// view is shown with a call that takes files. A drop carries all its files
// at once, so they are handed over together, in drop order, with no wait
// for more.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "zavc/ui/states.hpp"

namespace zavc::ui {
class MainWindow;
class UiState;
}  // namespace zavc::ui

namespace zavc::ui::messenger_ui {

// Whether files dragged over the main window show the call view's drop
// cover: the call's page with a call, which tells what a drop does there,
// nothing included.
bool call_covers_drags(states::Page page, states::CallPhase phase);
// Whether the main window takes dropped files into the call's chat.
bool call_takes_files(states::Page page, states::CallPhase phase, bool files_available);
// The local files of a drop, in its order; anything else is left out.
QStringList dropped_paths(const QList<QUrl>& urls);

// Watches the main window's drag and drop: a drag of files over the call
// shows the call view's drop cover (UiState::file_drop_armed), which says
// so when the call takes no files. Only a call that takes files accepts the
// drag, and a drop then hands every file to `files` in one call.
class WindowDrops final : public QObject {
 public:
  using PageOf = std::function<states::Page()>;
  using FilesTo = std::function<void(const QStringList&)>;
  // On the main window's QQuickWindow, for as long as that window lives.
  static void install(MainWindow& window, FilesTo files);
  // On any window (its child from here on): `state` holds the call, `page`
  // says which page is shown.
  static WindowDrops* install(QObject& target, UiState& state, PageOf page, FilesTo files);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowDrops(QObject& target, UiState& state, PageOf page, FilesTo files);
  bool covers() const;
  bool takes_files() const;
  void arm(bool on);

  QPointer<UiState> state_;
  PageOf page_;
  FilesTo files_;
};

}  // namespace zavc::ui::messenger_ui
