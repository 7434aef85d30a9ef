// Stand-ins for the actions of windows that no controller handles yet: after
// the run connected its controllers, every action signal of a facade that
// still has no receiver gets a logger, which says in the log which action a
// person used. Nothing needs listing by hand, and none goes unnoticed.
#pragma once

#include <QObject>
#include <QStringList>

namespace zavc::ui {

// Connects the logger to every action signal (a signal that notifies no
// property) of `facade` and of the page and dialog facades it holds (its
// constant QObject properties that are no list models, at any depth) that
// has no receiver. Logs the list once and returns it, each entry
// "<facade's QML name>.<signal>". Applied again, it adds only signals that
// lost their receivers meanwhile.
QStringList log_unconnected_actions(QObject& facade);

// The action signals of `facade` and the facades it holds that only the
// stand-in logger receives, as log_unconnected_actions returned them.
QStringList standin_actions(QObject& facade);

namespace detail {

// The receiver of the stand-in connections of one facade (its child).
class StandinLogger : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  QStringList signals_;

  Q_SLOT void raised();
};

}  // namespace detail
}  // namespace zavc::ui
