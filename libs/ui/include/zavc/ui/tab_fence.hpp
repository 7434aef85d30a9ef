// Keeps the Tab key inside one part of a window, a modal dialog: Tab and
// Shift+Tab go round the stops of the fence's parent in the window's Tab
// order, and a focus that has left that part comes back at the next press.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace zavc::ui {

class TabFence : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit TabFence(QQuickItem* parent = nullptr);
  ~TabFence() override;

  // The stop after (or before) `from` inside the parent; from anywhere
  // else, the parent's first (or last) stop. Null when the parent has none.
  Q_INVOKABLE QQuickItem* next_stop(QQuickItem* from, bool forward) const;

 protected:
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool holds(const QQuickItem* item) const;
  void watch(QQuickWindow* window);

  QPointer<QQuickWindow> window_;
};

}  // namespace zavc::ui
