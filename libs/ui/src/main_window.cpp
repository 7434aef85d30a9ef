// The main window's facade: derived properties, the copy timers, the window's
// own small actions and its construction.
#include "zavc/ui/main_window.hpp"

#include <QIcon>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>

#include "zavc/ui/main_window_logic.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui {
namespace {

const char* const k_eye_open = "M2 12s3.5-7 10-7s10 7 10 7s-3.5 7-10 7S2 12 2 12z M9 12a3 3 0 1 0 6 0a3 3 0 1 0-6 0";
const char* const k_eye_crossed =
    "M2 12s3.5-7 10-7c1.6 0 3 .4 4.2 1 M22 12s-3.5 7-10 7c-1.6 0-3-.4-4.2-1 M9.9 9.9a3 3 0 0 0 4.2 4.2 M3 3l18 18";

// One connection method as a map for QML. The arguments are decoded as UTF-8, and a QVariantMap
// sorts by key, so the order of the pairs has no effect.
QVariantMap method(const char* title, const char* badge, const char* hint, const char* description) {
  return {{QStringLiteral("description"), QString::fromUtf8(description)},
          {QStringLiteral("badge"), QString::fromUtf8(badge)},
          {QStringLiteral("hint"), QString::fromUtf8(hint)},
          {QStringLiteral("title"), QString::fromUtf8(title)}};
}

// The owner of a shared main window: while the event loop runs the window
// may be dropped from inside one of its own handlers, so it goes later.
void drop_main_window(MainWindow* window) {
  if (loop_running()) {
    // A facade never attached to a window (detached, or its build failed)
    // has nothing to hide.
    if (window->has_window()) window->window().setVisible(false);
    // The deletion waits for control to return to the event loop, so a handler of this object that
    // is still on the stack finishes with a live object.
    window->deleteLater();
  } else {
    // With no loop running a deferred deletion could stay unprocessed, so the object is deleted on
    // the spot.
    delete window;
  }
}

}  // namespace

MainWindow::MainWindow() {
  id_copied_timer_.setObjectName(QStringLiteral("id_copied_timer"));
  sidebar_id_copied_timer_.setObjectName(QStringLiteral("sidebar_id_copied_timer"));
  for (QTimer* timer : {&id_copied_timer_, &sidebar_id_copied_timer_}) {
    timer->setInterval(k_copied_ms);
    // The timer repeats until it is told to stop: update_timers stops it when its flag goes false.
    timer->setSingleShot(false);
    timer->setTimerType(Qt::PreciseTimer);
  }
  connect(&id_copied_timer_, &QTimer::timeout, this, &MainWindow::reset_id_copied);
  connect(&sidebar_id_copied_timer_, &QTimer::timeout, this, &MainWindow::reset_sidebar_id_copied);
  // The timers hang on the flags' change signals, so code that sets or clears a flag does not
  // touch a timer itself.
  connect(this, &MainWindow::device_id_copied_changed, this, &MainWindow::update_timers);
  connect(this, &MainWindow::sidebar_id_copied_changed, this, &MainWindow::update_timers);

  // These are the facade's own inputs to update_derived. A derived property that starts to read
  // another field needs that field's signal added here, or its value in QML goes stale until some
  // other input changes.
  for (auto signal :
       {&MainWindow::sidebar_collapsed_changed, &MainWindow::current_page_changed, &MainWindow::purpose_watch_changed,
        &MainWindow::purpose_call_changed, &MainWindow::purpose_files_changed, &MainWindow::connect_phase_changed,
        &MainWindow::verification_code_changed, &MainWindow::connect_error_text_changed,
        &MainWindow::profile_has_photo_changed, &MainWindow::profile_name_changed, &MainWindow::server_state_changed,
        &MainWindow::device_id_text_changed, &MainWindow::server_error_text_changed,
        &MainWindow::server_offline_reason_changed, &MainWindow::lan_visible_changed, &MainWindow::ip_accept_changed,
        &MainWindow::fallback_code_changed}) {
    connect(this, signal, this, &MainWindow::update_derived);
  }
  connect(this, &MainWindow::window_width_changed, this, &MainWindow::update_derived);
  // Once the field has a verdict, this computer's ID arriving may change it.
  connect(this, &MainWindow::device_id_text_changed, this, [this] {
    if (!target_check_.hint.isEmpty()) recheck_connect_target();
  });
  // The stage appears with the same change of the call: focused on the next turn.
  connect(this, &MainWindow::call_screen_focus_changed, this,
          [this] { QTimer::singleShot(0, this, &MainWindow::apply_call_screen_focus); });
  // Only the number of recent computers feeds a derived value (recent_rows_shown), so edits within
  // a row are not connected.
  connect(&recent_computers_, &QAbstractItemModel::rowsInserted, this, &MainWindow::update_derived);
  connect(&recent_computers_, &QAbstractItemModel::rowsRemoved, this, &MainWindow::update_derived);
  connect(&recent_computers_, &QAbstractItemModel::modelReset, this, &MainWindow::update_derived);
  // Fills the cache from the initial field values. The card getters read only this cache, so they
  // need it filled before their first use.
  update_derived();
}

MainWindow::~MainWindow() {
  // The root goes first: its bindings read this object.
  destroy_now();
}

// Builds the facade together with its QML window. The shared pointer holds the facade from the
// first line, so a failed build also ends in drop_main_window, which copes with a facade that has
// no window.
Result<std::shared_ptr<MainWindow>> MainWindow::create() {
  std::shared_ptr<MainWindow> made(new MainWindow(), drop_main_window);
  WindowSpec spec;
  spec.type = QStringLiteral("MainWindow");
  // The QML root gets the facade as its initial property "main", so its bindings can read it from
  // the start. It is a plain pointer and keeps nothing alive; the shared pointer owns the facade.
  spec.initial.insert(QStringLiteral("main"), QVariant::fromValue(static_cast<QObject*>(made.get())));
  ZAVC_TRY(made->build(spec));
  // Comes after build because it reads the window and the UI state.
  made->attach(&made->window(), &made->ui_state());
  return made;
}

// A facade with neither a window nor a UI state. Its getters then act as if there were no call and
// no full screen, and the operations that look up items return early.
std::shared_ptr<MainWindow> MainWindow::create_detached() {
  return std::shared_ptr<MainWindow>(new MainWindow(), drop_main_window);
}

// Ties the facade to a window and a UI state, and may be called again: links to the previous pair
// are dropped first, so an old window can no longer change the width or get the icon. Either
// argument may be null; a null window leaves the last known width in place.
void MainWindow::attach(QQuickWindow* window, UiState* ui_state) {
  disconnect(width_link_);
  // Cuts every connection from the old UI state to this object, not just the three made below.
  if (ui_state_) disconnect(ui_state_, nullptr, this, nullptr);
  ui_state_ = ui_state;
  disconnect(icon_link_);
  if (window != nullptr) {
    width_link_ = connect(window, &QWindow::widthChanged, this, [this](int w) { set_window_width(w); });
    // widthChanged reports later changes only, so the current width is copied by hand.
    set_window_width(window->width());
    // An icon set by the controller replaces the built-in one; none keeps it.
    QPointer<QQuickWindow> target = window;
    // The connection belongs to this object and can outlive the window, so the window is held in a
    // QPointer, which turns null when the window is destroyed.
    icon_link_ = connect(this, &MainWindow::window_icon_changed, this, [this, target] {
      if (target && !window_icon_.isNull()) target->setIcon(QIcon(QPixmap::fromImage(window_icon_)));
    });
  }
  if (ui_state_) {
    connect(ui_state_, &UiState::full_screen_changed, this, &MainWindow::update_derived);
    connect(ui_state_, &UiState::call_phase_changed, this, &MainWindow::update_derived);
    connect(ui_state_, &UiState::call_seconds_changed, this, &MainWindow::update_derived);
  }
  // The new UI state may already be in a call or in full screen, and no signal will announce that,
  // so the values are compared here once.
  update_derived();
}

void MainWindow::set_copied_interval(int ms) {
  id_copied_timer_.setInterval(ms);
  sidebar_id_copied_timer_.setInterval(ms);
}

// ---- Derived properties ----

double MainWindow::navigation_width() const {
  // Like most getters here it computes from the inputs on each call; the copy in derived_ serves
  // to detect changes.
  return zavc::ui::navigation_width(ui_state_ && ui_state_->full_screen(), sidebar_collapsed_);
}

double MainWindow::page_side_padding() const { return zavc::ui::page_side_padding(window_width_); }

double MainWindow::page_content_width() const {
  // Builds on navigation_width, so full screen widens the page as well. A window of 1280 with the
  // sidebar open gives 1280 - 240 - 96 = 944, and in full screen 1280 - 0 - 96 = 1184.
  return zavc::ui::page_content_width(window_width_, navigation_width());
}

bool MainWindow::home_page_visible() const {
  return zavc::ui::home_page_visible(current_page_, ui_state_ ? ui_state_->call_phase() : CallPhase::None);
}

bool MainWindow::call_view_shown() const {
  return zavc::ui::call_view_shown(current_page_, ui_state_ ? ui_state_->call_phase() : CallPhase::None);
}

QString MainWindow::server_explanation() const {
  return zavc::ui::server_explanation(server_state_, device_id_text_, server_error_text_, server_offline_reason_,
                                      {lan_visible_, ip_accept_, !fallback_code_.isEmpty()});
}

QString MainWindow::call_caption() const {
  return ui_state_ ? zavc::ui::call_caption(ui_state_->call_phase(), ui_state_->call_seconds())
                   : zavc::ui::call_caption(CallPhase::None, 0);
}

bool MainWindow::profile_avatar_shown() const {
  return zavc::ui::profile_avatar_shown(profile_has_photo_, profile_name_);
}

QString MainWindow::fallback_code_toggle_icon() const {
  // The icon shows what a press will do: the crossed eye while the code is visible, the open one
  // while it is hidden. The label below follows the same flag.
  return QString::fromUtf8(fallback_code_visible_ ? k_eye_crossed : k_eye_open);
}

QString MainWindow::fallback_code_toggle_label() const {
  return fallback_code_visible_ ? QStringLiteral("Скрыть код") : QStringLiteral("Показать код");
}

ConnectPurpose MainWindow::connect_purpose() const {
  return zavc::ui::connect_purpose(purpose_watch_, purpose_call_, purpose_files_);
}

QVariantList MainWindow::connect_methods() const {
  // Built on the first call and kept. QVariantList shares its data, so returning it by value is
  // cheap.
  static const QVariantList methods = {
      method("Авто", "A", "самый быстрый путь",
             "Сначала ищет в вашей сети, затем через сервер. Если сервер недоступен — запасной путь."),
      method("Локальная сеть", "LAN", "без интернета",
             "Дом или офис, работает без интернета. Трафик не выходит из сети."),
      method("По IP", "IP", "адрес и порт", "Белый адрес, проброшенный порт или VPN: 192.168.1.20 или host:7844."),
      method("Запасной режим", "DHT", "без сервера",
             "Когда сервер недоступен. Знакомые компьютеры или код от собеседника."),
  };
  return methods;
}

// These three read the cache instead of computing, so they change only when update_derived runs. A
// handler of connect_phase_changed that runs before that slot still sees the previous parts.
bool MainWindow::waiting_card_shown() const { return derived_.card_parts.waiting_card; }
bool MainWindow::code_panel_shown() const { return derived_.card_parts.code_panel; }
bool MainWindow::connect_error_shown() const { return derived_.card_parts.error_notice; }

int MainWindow::recent_rows_shown() const {
  return zavc::ui::recent_rows_shown(page_content_width(), recent_computers_.size());
}

// An equal width emits nothing, so a repeated attach to a window of the same width does not set
// off update_derived through this signal.
void MainWindow::set_window_width(double width) {
  if (width == window_width_) return;
  window_width_ = width;
  Q_EMIT window_width_changed();
}

// Recomputes every derived value, then emits a signal only for those that differ from the last
// run, so any input may call it freely. With the sidebar open, a width going from 1200 to 1100
// changes the padding from 48 to 32 and the content from 864 to 796; the navigation stays at 240
// and up to 3 recent cards still fit, so just two signals go out. A new derived property needs a
// getter call, a comparison and an input signal in the constructor.
void MainWindow::update_derived() {
  Derived now;
  now.navigation_width = navigation_width();
  now.page_content_width = page_content_width();
  now.page_side_padding = page_side_padding();
  now.home_page_visible = home_page_visible();
  now.call_view_shown = call_view_shown();
  now.profile_avatar_shown = profile_avatar_shown();
  now.call_caption = call_caption();
  now.server_explanation = server_explanation();
  now.connect_purpose = connect_purpose();
  // The three card flags are compared as one value and share one signal.
  now.card_parts = connect_card_parts(connect_phase_, !verification_code_.isEmpty(), !connect_error_text_.isEmpty());
  now.recent_rows_shown = recent_rows_shown();
  // The cache is replaced before the first signal. Handlers run inside the emit and may change an
  // input, which calls this method again; that inner run must compare with the new values, not the
  // old ones.
  const Derived was = std::exchange(derived_, now);
  if (was.navigation_width != now.navigation_width) Q_EMIT navigation_width_changed();
  if (was.page_content_width != now.page_content_width) Q_EMIT page_content_width_changed();
  if (was.page_side_padding != now.page_side_padding) Q_EMIT page_side_padding_changed();
  if (was.home_page_visible != now.home_page_visible) Q_EMIT home_page_visible_changed();
  if (was.call_view_shown != now.call_view_shown) Q_EMIT call_view_shown_changed();
  if (was.profile_avatar_shown != now.profile_avatar_shown) Q_EMIT profile_avatar_shown_changed();
  if (was.card_parts != now.card_parts) Q_EMIT connect_card_parts_changed();
  if (was.call_caption != now.call_caption) Q_EMIT call_caption_changed();
  if (was.server_explanation != now.server_explanation) Q_EMIT server_explanation_changed();
  if (was.connect_purpose != now.connect_purpose) Q_EMIT connect_purpose_changed();
  if (was.recent_rows_shown != now.recent_rows_shown) Q_EMIT recent_rows_shown_changed();
}

// ---- Connect field ----

void MainWindow::set_connect_text(const QString& text) {
  if (text == connect_text_) return;
  connect_text_ = text;
  // Goes out before the check below, so a handler of this signal that reads connect_target_check
  // still gets the verdict on the previous text.
  Q_EMIT connect_text_changed();
  recheck_connect_target();
}

// The verdict depends on the typed text and on this computer's own ID, so it is recomputed when
// either changes. Equal results emit nothing, so typing that leaves the verdict as it was does not
// disturb QML.
void MainWindow::recheck_connect_target() {
  ConnectTargetCheck check = check_connect_target(connect_text_, device_id_text_);
  if (check == target_check_) return;
  target_check_ = std::move(check);
  Q_EMIT connect_target_check_changed();
}

QVariantMap MainWindow::connect_target_check() const {
  // The enums go out as plain ints, so their numeric values are part of what QML relies on.
  return {{QStringLiteral("label"), target_check_.label},
          {QStringLiteral("hint"), target_check_.hint},
          {QStringLiteral("kind"), static_cast<int>(target_check_.kind)},
          {QStringLiteral("status"), static_cast<int>(target_check_.status)}};
}

// ---- Operations ----

namespace {

// Items in loaded parts have no object parent: the visual tree finds them.
QQuickItem* find_item(QQuickItem* under, const QString& name) {
  // Depth-first search that tests an item before its children, so with duplicate names the first
  // one met wins. A null start or no match gives null.
  if (!under) return nullptr;
  if (under->objectName() == name) return under;
  for (QQuickItem* c : under->childItems()) {
    if (auto* found = find_item(c, name)) return found;
  }
  return nullptr;
}

}  // namespace

// Does nothing when there is no window or the input's part is not loaded at the moment.
void MainWindow::focus_message_input() {
  if (!has_window()) return;
  if (QQuickItem* input = find_item(window().contentItem(), QStringLiteral("composer_input")))
    input->forceActiveFocus(Qt::OtherFocusReason);
}

// Runs a turn after the change and reads the flag as it is then, so a quick on and off settles on
// the last value.
void MainWindow::apply_call_screen_focus() {
  if (!has_window()) return;
  QQuickItem* stage = find_item(window().contentItem(), QStringLiteral("stage"));
  // Searched for only inside the stage, so an item of the same name elsewhere in the window is not
  // picked up.
  QQuickItem* scope = stage ? find_item(stage, QStringLiteral("focus_scope")) : nullptr;
  if (!scope) return;
  if (call_screen_focus_) {
    scope->forceActiveFocus(Qt::OtherFocusReason);
  } else if (scope->hasActiveFocus()) {
    // Focus is given up only while the scope holds it; focus that has already moved elsewhere
    // stays there.
    scope->setFocus(false, Qt::OtherFocusReason);
  }
}

namespace {

// Turns the entries of k_pages that pass the test into maps for QML, in table order. The keys are
// the names QML reads, so renaming one here needs the same change there.
template <typename Keep>
QVariantList page_maps(Keep keep) {
  QVariantList list;
  for (const PageEntry& e : k_pages) {
    if (!keep(e)) continue;
    list.append(QVariantMap{{QStringLiteral("page"), static_cast<int>(e.page)},
                            {QStringLiteral("title"), QString::fromUtf8(e.title)},
                            {QStringLiteral("icon"), QString::fromUtf8(e.icon)},
                            {QStringLiteral("component"), QString::fromUtf8(e.component)},
                            {QStringLiteral("entry_name"), QString::fromUtf8(e.entry_name)},
                            {QStringLiteral("frame_name"), QString::fromUtf8(e.frame_name)},
                            {QStringLiteral("scrolls"), e.scrolls},
                            {QStringLiteral("column_width"), e.column_width},
                            {QStringLiteral("column_spacing"), e.column_spacing},
                            {QStringLiteral("gives_way_to_call"), e.gives_way_to_call},
                            {QStringLiteral("badge_count"), QString::fromUtf8(e.badge_count)},
                            {QStringLiteral("badge_accent"), e.badge_accent},
                            {QStringLiteral("call_mark"), e.call_mark}});
  }
  return list;
}

}  // namespace

QVariantList UiPages::navigation_pages() const {
  // An empty entry_name keeps a page out of the navigation. The test reads the first character, so
  // the pointer must not be null.
  return page_maps([](const PageEntry& e) { return *e.entry_name != '\0'; });
}
QVariantList UiPages::scrolling_pages() const {
  // This list and filling_pages split the table by one flag, so each page is in exactly one of
  // them.
  return page_maps([](const PageEntry& e) { return e.scrolls; });
}
QVariantList UiPages::filling_pages() const {
  return page_maps([](const PageEntry& e) { return !e.scrolls; });
}
QString UiPages::badge(Page page, int count) const {
  // A page without a badge function, or one absent from the table, gives an empty string.
  for (const PageEntry& e : k_pages)
    if (e.page == page) return e.badge ? e.badge(count) : QString();
  return {};
}

// The page is set first, so handlers of page_selected already see it as current. The signal goes
// out even when that page was selected before.
void MainWindow::select_page(Page page) {
  set_current_page(page);
  Q_EMIT page_selected(page);
}

void MainWindow::copy_device_id_from_sidebar() {
  Q_EMIT copy_device_id();
  // Raising the flag is enough: its change signal starts the timer through update_timers.
  set_sidebar_id_copied(true);
}

void MainWindow::copy_device_id_from_card() {
  // Without an ID there is nothing to copy, so no confirmation may appear either.
  if (device_id_text_.isEmpty()) return;
  Q_EMIT copy_device_id();
  set_device_id_copied(true);
}

void MainWindow::open_new_contact_dialog() { open_add_contact_dialog(QString(), QString()); }

// The fields are filled before the dialog opens, so it does not show text left from an earlier
// use. open_new_contact_dialog passes empty strings to clear them.
void MainWindow::open_add_contact_dialog(const QString& field1, const QString& field2) {
  new_contact_dialog_->set_add_contact_field1_text(field1);
  new_contact_dialog_->set_add_contact_field2_text(field2);
  set_add_contact_dialog_open(true);
}

void MainWindow::open_contact_card(const QVariantMap& contact) {
  edit_contact_dialog_->set_edit_contact_data(contact);
  set_edit_contact_dialog_open(true);
}

// Closes the card, then emits the dialog facade's own signal on its behalf, so listeners run with
// the card already marked closed.
void MainWindow::remove_contact(const QString& key) {
  set_edit_contact_dialog_open(false);
  Q_EMIT edit_contact_dialog_->remove_contact(key);
}

// A confirmation shows from the copy that set it: a second copy while the
// timer runs does not restart it, and the first tick clears the flag.
void MainWindow::update_timers() {
  const auto follow = [](QTimer& timer, bool flag) {
    // A change of either flag runs this for both timers. Without the isActive test, a copy from
    // the sidebar would restart the countdown of a confirmation already shown on the card.
    if (flag && !timer.isActive()) timer.start();
    if (!flag) timer.stop();
  };
  follow(id_copied_timer_, device_id_copied_);
  follow(sidebar_id_copied_timer_, sidebar_id_copied_);
}

}  // namespace zavc::ui
