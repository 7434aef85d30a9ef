/*
 * Filters a window's drag and drop events, shows or hides the call's drop cover and hands dropped
 * local files to a callback. Each event asks for the page and the call state afresh, so a call
 * that ends in mid-drag changes the answer at the next event. Showing the cover and accepting the
 * files are decided separately, and events not taken go on to the window.
 */
#include "ui/messenger/window_drops.hpp"

#include <QDropEvent>
#include <QMimeData>
#include <QQuickWindow>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::messenger_ui {

bool call_covers_drags(states::Page page, states::CallPhase phase) {
  return page == states::Page::Home && phase != states::CallPhase::None;
}

bool call_takes_files(states::Page page, states::CallPhase phase, bool files_available) {
  return call_covers_drags(page, phase) && files_available;
}

// Order and duplicates are kept. A file, a web link and a second file give the two files' paths.
QStringList dropped_paths(const QList<QUrl>& urls) {
  QStringList out;
  for (const QUrl& url : urls) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out << url.toLocalFile();
  }
  return out;
}

// Without an underlying window no filter is installed, and the callback is dropped.
void WindowDrops::install(MainWindow& window, FilesTo files) {
  if (!window.has_window()) return;
  install(
      window.window(), window.ui_state(),
      [w = QPointer<MainWindow>(&window)] {
        // A window on its way out takes nothing: any page but the call's.
        return w ? w->current_page() : states::Page::Settings;
      },
      std::move(files));
}

// The target owns the returned filter, so callers must not delete it.
WindowDrops* WindowDrops::install(QObject& target, UiState& state, PageOf page, FilesTo files) {
  auto* drops = new WindowDrops(target, state, std::move(page), std::move(files));
  target.installEventFilter(drops);
  return drops;
}

WindowDrops::WindowDrops(QObject& target, UiState& state, PageOf page, FilesTo files)
    : QObject(&target), state_(&state), page_(std::move(page)), files_(std::move(files)) {}

// A state that is gone means no cover, and page_ is then not called. page_ must be callable,
// whereas files_ may be empty.
bool WindowDrops::covers() const { return state_ && call_covers_drags(page_(), state_->call_phase()); }

bool WindowDrops::takes_files() const {
  return state_ && call_takes_files(page_(), state_->call_phase(), state_->call_files_available());
}

void WindowDrops::arm(bool on) {
  if (state_) state_->set_file_drop_armed(on);
}

bool WindowDrops::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      const bool files = drag->mimeData() && !dropped_paths(drag->mimeData()->urls()).isEmpty();
      arm(files && covers());
      if (!files || !takes_files()) return QObject::eventFilter(watched, event);
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::DragLeave:
      arm(false);
      return QObject::eventFilter(watched, event);
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // A drop ends the drag with no DragLeave after it, so the cover is cleared here, before any
      // return.
      arm(false);
      const QStringList paths = drop->mimeData() ? dropped_paths(drop->mimeData()->urls()) : QStringList();
      // Asked again because the call or page may have changed since the last drag event.
      if (paths.isEmpty() || !takes_files()) return QObject::eventFilter(watched, event);
      drop->acceptProposedAction();
      if (files_) files_(paths);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace zavc::ui::messenger_ui
