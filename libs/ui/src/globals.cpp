// The per-window record of UI globals and its QML engine.
#include "zavc/ui/globals.hpp"

#include <QMetaProperty>
#include <QQmlEngine>

#include "zavc/ui/call_view.hpp"
#include "zavc/ui/scheme.hpp"
#include "zavc/ui/ui_state.hpp"

// Generated with the QML module; referenced so the linker keeps the module's
// type registration from this static library.
void qml_register_types_Zavlink_Ui();

namespace zavc::ui {
namespace {

const char* const k_globals_property = "_zavc_ui_globals";

[[maybe_unused]] void (*const volatile k_keep_registration)() = &qml_register_types_Zavlink_Ui;

}  // namespace

UiGlobals::UiGlobals()
    : ui_state_(std::make_unique<UiState>(nullptr)),
      scheme_palette_(std::make_unique<SchemePalette>(nullptr)),
      animation_clock_(std::make_unique<AnimationClock>(nullptr)),
      engine_(std::make_unique<QQmlEngine>()),
      system_scheme_(system_color_scheme()) {
  engine_->setProperty(k_globals_property, QVariant::fromValue(static_cast<void*>(this)));
  // Where qt_add_qml_module puts the module's resources (not a default path before Qt 6.5).
  engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  connect(system_scheme_.get(), &ColorSchemeSource::color_scheme_changed, this, &UiGlobals::update_window_scheme);
}

UiGlobals::~UiGlobals() {
  // The engine goes before the globals it hands out as singletons.
  engine_.reset();
}

UiGlobals* UiGlobals::of(const QQmlEngine* engine) {
  if (engine == nullptr) return nullptr;
  return static_cast<UiGlobals*>(engine->property(k_globals_property).value<void*>());
}

void UiGlobals::attach_window(QQuickWindow* window) {
  window_ = window;
  const QMetaObject* meta = window->metaObject();
  const int index = meta->indexOfProperty("color_scheme");
  if (index >= 0 && meta->property(index).hasNotifySignal()) {
    connect(window, meta->property(index).notifySignal(), this,
            metaObject()->method(metaObject()->indexOfSlot("update_window_scheme()")));
  }
  update_window_scheme();
}

void UiGlobals::update_window_scheme() {
  int scheme = k_scheme_unspecified;
  if (window_) {
    const int own = window_->property("color_scheme").toInt();
    scheme = own != k_scheme_unspecified ? own : system_scheme_->color_scheme();
  }
  scheme_palette_->set_window_scheme(scheme);
}

}  // namespace zavc::ui
