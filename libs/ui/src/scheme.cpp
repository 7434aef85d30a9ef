// The colour-scheme palette and the system colour scheme it follows; on this
// desktop the system's scheme is the XDG desktop portal's appearance setting.
#include "zavc/ui/scheme.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QQmlEngine>

#include "zavc/ui/globals.hpp"

namespace zavc::ui {
namespace {

const QString k_portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString k_portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString k_portal_settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString k_appearance = QStringLiteral("org.freedesktop.appearance");
const QString k_color_scheme = QStringLiteral("color-scheme");

// The portal's "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light.
// Without a session bus (or portal) the scheme stays unspecified.
class PortalColorScheme : public ColorSchemeSource {
  Q_OBJECT
 public:
  PortalColorScheme() {
    // Asking for the session bus without an address may start a bus of its
    // own through X11 autolaunch; a desktop session always sets it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(k_portal_service, k_portal_path, k_portal_settings, QStringLiteral("SettingChanged"), this,
                SLOT(on_setting_changed(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(k_portal_service, k_portal_path, k_portal_settings, QStringLiteral("Read"));
    read << k_appearance << k_color_scheme;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      QDBusPendingReply<QDBusVariant> reply = *w;
      if (!reply.isError()) apply(reply.value().variant());
      w->deleteLater();
    });
  }

  int color_scheme() const override { return scheme_; }

 private Q_SLOTS:
  void on_setting_changed(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns == k_appearance && key == k_color_scheme) apply(value.variant());
  }

 private:
  void apply(QVariant value) {
    // Read wraps the value in one more variant than SettingChanged does.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint v = value.toUInt(&ok);
    const int scheme = !ok      ? k_scheme_unspecified
                       : v == 1 ? k_scheme_dark
                       : v == 2 ? k_scheme_light
                                : k_scheme_unspecified;
    if (scheme == scheme_) return;
    scheme_ = scheme;
    Q_EMIT color_scheme_changed();
  }

  int scheme_ = k_scheme_unspecified;
};

std::shared_ptr<ColorSchemeSource>& installed_source() {
  static std::shared_ptr<ColorSchemeSource> source;
  return source;
}

}  // namespace

void FixedColorScheme::set(int scheme) {
  if (scheme == scheme_) return;
  scheme_ = scheme;
  Q_EMIT color_scheme_changed();
}

std::shared_ptr<ColorSchemeSource> system_color_scheme() {
  auto& source = installed_source();
  if (!source) source = std::make_shared<PortalColorScheme>();
  return source;
}

void set_system_color_scheme(std::shared_ptr<ColorSchemeSource> source) { installed_source() = std::move(source); }

SchemePalette::SchemePalette(QObject* parent) : QObject(parent) {
  // Installed in this order so each reads bindings already in place.
  color_scheme_.setBinding([this] { return window_scheme_.value(); });
  dark_.setBinding([this] {
    const int explicit_scheme = color_scheme_.value();
    return explicit_scheme != k_scheme_unspecified ? explicit_scheme == k_scheme_dark
                                                   : window_scheme_.value() == k_scheme_dark;
  });
  foreground_.setBinding([this] { return dark_.value() ? QColor(0xFF, 0xFF, 0xFF) : QColor(0, 0, 0, 0xE6); });
  background_.setBinding([this] { return dark_.value() ? QColor(0, 0, 0) : QColor(0xFF, 0xFF, 0xFF); });
}

SchemePalette* SchemePalette::create(QQmlEngine* engine, QJSEngine*) {
  if (UiGlobals* globals = UiGlobals::of(engine)) {
    SchemePalette* palette = &globals->scheme_palette();
    QJSEngine::setObjectOwnership(palette, QJSEngine::CppOwnership);
    return palette;
  }
  return new SchemePalette(nullptr);
}

}  // namespace zavc::ui

#include "scheme.moc"
