// The Tab key kept inside a dialog (see tab_fence.hpp).
#include "zavc/ui/tab_fence.hpp"

#include <QKeyEvent>

namespace zavc::ui {

namespace {

// The window's order goes round once in far fewer steps; the bound only
// guards against an order that never comes back.
constexpr int k_max_steps = 10000;

}  // namespace

TabFence::TabFence(QQuickItem* parent) : QQuickItem(parent) {}

TabFence::~TabFence() { watch(nullptr); }

bool TabFence::holds(const QQuickItem* item) const {
  const QQuickItem* scope = parentItem();
  for (const QQuickItem* at = item; at && scope; at = at->parentItem()) {
    if (at == scope) return true;
  }
  return false;
}

QQuickItem* TabFence::next_stop(QQuickItem* from, bool forward) const {
  QQuickItem* scope = parentItem();
  if (!scope) return nullptr;
  QQuickItem* start = from && holds(from) ? from : scope;
  QQuickItem* at = start;
  for (int i = 0; i < k_max_steps; ++i) {
    at = at->nextItemInFocusChain(forward);
    if (!at || at == start) return nullptr;
    if (at != scope && holds(at)) return at;
  }
  return nullptr;
}

void TabFence::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemSceneChange) watch(data.window);
  QQuickItem::itemChange(change, data);
}

void TabFence::watch(QQuickWindow* window) {
  if (window_ == window) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
}

bool TabFence::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::KeyPress || !isVisible() || !isEnabled())
    return QQuickItem::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  const bool backward =
      key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
  if (key->key() != Qt::Key_Tab && !backward) return false;
  QQuickItem* next = next_stop(window_->activeFocusItem(), !backward);
  if (!next) return false;
  next->forceActiveFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

}  // namespace zavc::ui
