// The stand-in logger of unhandled window actions (see standin_logger.hpp).
#include "zavc/ui/standin_logger.hpp"

#include <QAbstractItemModel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>

#include "zavc/core/log.hpp"

namespace zavc::ui {
namespace {

constexpr std::string_view k_log = "zavlink_poc::ui";

// receivers is protected; its pointer reached through a subclass is
// QObject's own.
struct SignalProbe : QObject {
  using QObject::receivers;
};

// Counted for this one signal. isSignalConnected is no answer here: for an
// object under QML it also says yes when a bound property's notifier shares
// the signal's mark in QML's mask of 64, so most signals past the 64th of a
// facade with many bound properties look handled.
bool has_receiver(const QObject& object, const QMetaMethod& signal) {
  const QByteArray code = QByteArray::number(QSIGNAL_CODE) + signal.methodSignature();
  return (object.*(&SignalProbe::receivers))(code.constData()) > 0;
}

// The name QML knows the facade by, else its class's own.
QString facade_name(const QMetaObject* meta) {
  const int info = meta->indexOfClassInfo("QML.Element");
  if (info >= 0) {
    const QString name = QString::fromLatin1(meta->classInfo(info).value());
    if (name != QStringLiteral("auto")) return name;
  }
  const QString name = QString::fromLatin1(meta->className());
  return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

QString entry(const QObject& facade, const QMetaMethod& signal) {
  return facade_name(facade.metaObject()) + QLatin1Char('.') + QString::fromLatin1(signal.name());
}

// The signals that say a person did something: those of the facade's own
// classes that notify no property.
QList<QMetaMethod> action_signals(const QMetaObject* meta) {
  QSet<int> notifiers;
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (p.hasNotifySignal()) notifiers.insert(p.notifySignalIndex());
  }
  QList<QMetaMethod> out;
  for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    if (m.methodType() == QMetaMethod::Signal && !notifiers.contains(i)) out << m;
  }
  return out;
}

// The page and dialog facades the facade holds for good.
QList<QObject*> held_facades(const QObject& facade) {
  QList<QObject*> out;
  const QMetaObject* meta = facade.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (!p.isConstant() || !(p.metaType().flags() & QMetaType::PointerToQObject)) continue;
    QObject* held = p.read(&facade).value<QObject*>();
    if (held && !qobject_cast<QAbstractItemModel*>(held)) out << held;
  }
  return out;
}

void collect_standins(QObject& facade, QStringList& out) {
  if (auto* logger = facade.findChild<detail::StandinLogger*>(QString(), Qt::FindDirectChildrenOnly)) {
    out << logger->signals_;
  }
  for (QObject* held : held_facades(facade)) collect_standins(*held, out);
}

void connect_standins(QObject& facade, QStringList& out) {
  auto* logger = facade.findChild<detail::StandinLogger*>(QString(), Qt::FindDirectChildrenOnly);
  const QMetaMethod slot =
      detail::StandinLogger::staticMetaObject.method(detail::StandinLogger::staticMetaObject.indexOfSlot("raised()"));
  for (const QMetaMethod& signal : action_signals(facade.metaObject())) {
    if (has_receiver(facade, signal)) continue;
    if (!logger) logger = new detail::StandinLogger(&facade);
    QObject::connect(&facade, signal, logger, slot);
    logger->signals_ << entry(facade, signal);
    out << entry(facade, signal);
  }
  for (QObject* held : held_facades(facade)) connect_standins(*held, out);
}

}  // namespace

void detail::StandinLogger::raised() {
  const QObject* facade = sender();
  const int index = senderSignalIndex();
  if (!facade || index < 0) return;
  const QMetaMethod signal = facade->metaObject()->method(index);
  const std::string text = "действие окна ещё не подключено: " + signal.name().toStdString();
  ZLOG_INFO(k_log, text, log::kv("facade", facade_name(facade->metaObject()).toStdString()));
}

QStringList log_unconnected_actions(QObject& facade) {
  QStringList out;
  connect_standins(facade, out);
  if (!out.isEmpty()) {
    ZLOG_INFO(k_log, "действия окна без обработчика", log::kv("facade", facade_name(facade.metaObject()).toStdString()),
              log::kv("count", out.size()), log::kv("signals", out.join(QLatin1Char(' ')).toStdString()));
  }
  return out;
}

QStringList standin_actions(QObject& facade) {
  QStringList out;
  collect_standins(facade, out);
  return out;
}

}  // namespace zavc::ui
