// The main window: navigation column, page stack and overlays. The controller
// talks to it only through this facade: it writes the properties below and
// installs the callbacks' handlers; the QML (MainWindow.qml, reaching the
// facade as `main`) reads the properties and raises the callbacks.
//
// Pages whose issue has not landed yet still have their inputs here, so that
// later work binds to names that exist; a page input whose meaning the page
// fixes later keeps a neutral name (`profile_form_text_a`, `chat_extra_flag`).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "zavc/core/error.hpp"
#include "zavc/ui/callback.hpp"
#include "zavc/ui/property.hpp"
#include "zavc/ui/window.hpp"

// ZAVC_UI_MODEL_PROPERTY(name): a list model the controller owns and hands to
// the window (nullptr for none); held weakly, so a dropped model reads as none.
#define ZAVC_UI_MODEL_PROPERTY(name)                                                    \
  Q_PROPERTY(QAbstractItemModel* name READ name WRITE set_##name NOTIFY name##_changed) \
                                                                                        \
 public:                                                                                \
  QAbstractItemModel* name() const { return name##_; }                                  \
  void set_##name(QAbstractItemModel* value) {                                          \
    if (name##_ == value) return;                                                       \
    name##_ = value;                                                                    \
    Q_EMIT name##_changed();                                                            \
  }                                                                                     \
  Q_SIGNAL void name##_changed();                                                       \
                                                                                        \
 private:                                                                               \
  QPointer<QAbstractItemModel> name##_;

namespace zavc::ui {

class UiState;

// What the controller answers for the connect field's text.
struct ConnectTargetCheck {
  QString label;   // beside the field's caption
  QString hint;    // under the field
  int kind = 0;    // 5: the text is no usable target
  int status = 0;  // 1 usable, 0 not usable, another value for an empty field

  bool operator==(const ConnectTargetCheck&) const = default;
};

// The handlers of the main window's callbacks, grouped as the controller
// registers them.
struct MainWindowCallbacks {
  // Navigation and the window's own areas.
  Callback<void(int)> page_selected;
  Callback<void()> copy_device_id;
  Callback<void()> copy_fallback_code;
  Callback<void()> retry_server_now;
  Callback<ConnectTargetCheck(QString)> check_connect_target;
  Callback<QString(QString)> clean_connect_text;
  Callback<void()> start_connect;
  Callback<void()> cancel_connect;
  Callback<void()> disconnect_session;
  Callback<void(QString)> recent_card_chosen;

  // Settings page.
  Callback<void()> presence_visibility_changed;
  Callback<void()> network_setting_toggled;
  Callback<void()> call_labels_toggled;
  Callback<void()> app_setting_toggled;
  Callback<void()> overlay_setting_changed;
  Callback<void()> monitor_list_requested;
  Callback<void()> check_updates;
  Callback<void()> postpone_update;
  Callback<void()> start_update;

  // Dialogs.
  Callback<void(QString, QString)> add_contact;
  Callback<QVariantMap(QString)> check_id_form;
  Callback<void(QString, QString)> edit_contact;
  Callback<void(QString, QString)> trusted_rights_changed;
  Callback<void(QString)> remove_contact;
  Callback<void(QString)> remove_contact_trust;
  Callback<void()> close_new_chat;
  Callback<void()> new_chat_send;
  Callback<void(QString)> chat_selected;
  Callback<void(QString)> write_to_id;
  Callback<void(QString, QString)> add_contact_from_history;  // key, name

  // Contacts and history pages.
  Callback<void(QString, QString)> add_contact_from_request;
  Callback<void(QString)> connect_recent;
  Callback<void(QString)> connect_typed_id;
  Callback<void(QString)> copy_text;
  Callback<void(QString)> people_search_changed;
  Callback<void(QString)> open_chat_with;
  Callback<void()> history_filter_changed;

  // Profile page and account section.
  Callback<QVariantMap(QString)> check_nick_form;
  Callback<void()> pick_profile_photo;
  Callback<void()> remove_profile_photo;
  Callback<void()> save_profile;
  Callback<void(QString, QString)> account_form_action_1;
  Callback<void(QString, QString)> account_form_action_2;
  Callback<void(QString)> account_text_action;
  Callback<void(QString)> account_login;
  Callback<void()> account_action;
  Callback<void()> account_logout;
  Callback<void()> account_refresh;

  // Trusted devices and file transfer pages.
  Callback<void(QString)> trusted_row_action;
  Callback<void(bool)> admin_mode_toggled;
  Callback<void(bool)> trusted_setting_toggled;
  Callback<void(QString)> remove_trust;
  Callback<void()> open_files_window;

  // Messenger page.
  Callback<void()> chat_header_action;
  Callback<void()> block_chat_peer;
  Callback<void()> call_chat_peer;
  Callback<void()> connect_to_chat_peer;
  Callback<void()> delete_chat;
  Callback<void()> show_group_members;
  Callback<void()> leave_group;
  Callback<void()> report_chat_peer;
  Callback<void(QString)> delete_message_for_everyone;
  Callback<void(QString)> edit_message;
  Callback<void()> cancel_message_edit;
  Callback<void()> refresh_chats;
  Callback<void()> close_conversation;
  Callback<void()> conversation_shown;
  Callback<void(QString)> open_conversation;
  Callback<void(QString)> play_voice_message;
  Callback<void()> start_voice_recording;
  Callback<void()> cancel_voice_recording;
  Callback<void()> send_voice_message;
  Callback<void(QString)> message_action;
};

class MainWindow : public QObject, public UiWindow {
  Q_OBJECT
  // MainWindow.qml is the window's root; QML knows this facade by another name.
  QML_NAMED_ELEMENT(MainWindowFacade)
  QML_UNCREATABLE("the controller makes the main window")

  // ---- Window and navigation ----
  ZAVC_UI_PROPERTY(QImage, window_icon, {})
  ZAVC_UI_PROPERTY(bool, redraw_toggle, false)
  ZAVC_UI_PROPERTY(int, current_page, 0)
  ZAVC_UI_PROPERTY(bool, sidebar_collapsed, false)
  Q_PROPERTY(double window_width READ window_width NOTIFY window_width_changed)
  Q_PROPERTY(double navigation_width READ navigation_width NOTIFY navigation_width_changed)
  Q_PROPERTY(double page_content_width READ page_content_width NOTIFY page_content_width_changed)
  Q_PROPERTY(double page_side_padding READ page_side_padding NOTIFY page_side_padding_changed)
  Q_PROPERTY(bool home_page_visible READ home_page_visible NOTIFY home_page_visible_changed)
  Q_PROPERTY(QString call_caption READ call_caption NOTIFY call_caption_changed)
  ZAVC_UI_PROPERTY(int, unread_message_count, 0)
  ZAVC_UI_PROPERTY(int, contacts_count, 0)
  ZAVC_UI_PROPERTY(QString, account_caption, QStringLiteral("Необязательно"))
  ZAVC_UI_PROPERTY(bool, sidebar_id_copied, false)
  ZAVC_UI_PROPERTY(QString, flash_text, {})

  // ---- Own profile (navigation column and profile page) ----
  ZAVC_UI_PROPERTY(QString, profile_name, {})
  ZAVC_UI_PROPERTY(bool, profile_has_photo, false)
  ZAVC_UI_PROPERTY(QImage, profile_photo, {})
  ZAVC_UI_PROPERTY(QString, profile_initial, QStringLiteral("?"))
  ZAVC_UI_PROPERTY(int, profile_color_index, 0)
  ZAVC_UI_PROPERTY(bool, profile_flag, false)

  // ---- This-computer card and server status ----
  ZAVC_UI_PROPERTY(QString, card_badge_text, {})
  ZAVC_UI_PROPERTY(QString, device_id_text, {})
  Q_PROPERTY(QString device_id_accessible_label READ device_id_accessible_label NOTIFY device_id_text_changed)
  ZAVC_UI_PROPERTY(int, server_state, 0)
  ZAVC_UI_PROPERTY(QString, server_error_text, {})
  ZAVC_UI_PROPERTY(QString, server_offline_reason, {})
  ZAVC_UI_PROPERTY(QString, fallback_code, {})
  ZAVC_UI_PROPERTY(bool, fallback_code_visible, false)
  Q_PROPERTY(QString fallback_code_toggle_icon READ fallback_code_toggle_icon NOTIFY fallback_code_visible_changed)
  Q_PROPERTY(QString fallback_code_toggle_label READ fallback_code_toggle_label NOTIFY fallback_code_visible_changed)
  ZAVC_UI_PROPERTY(bool, device_id_copied, false)
  ZAVC_UI_PROPERTY(bool, lan_visible, true)
  ZAVC_UI_PROPERTY(QString, lan_visible_text, QStringLiteral("включено"))
  ZAVC_UI_PROPERTY(bool, ip_accept, false)
  ZAVC_UI_PROPERTY(QString, ip_accept_text, QStringLiteral("выключено"))

  // ---- Connect panel ----
  ZAVC_UI_PROPERTY(int, connect_phase, 0)
  ZAVC_UI_PROPERTY(QString, connect_error_text, {})
  ZAVC_UI_PROPERTY(QString, connect_status_text, {})
  ZAVC_UI_PROPERTY(QString, verification_code, {})
  ZAVC_UI_PROPERTY(QString, session_peer_label, {})
  ZAVC_UI_PROPERTY(bool, purpose_watch, false)
  ZAVC_UI_PROPERTY(bool, purpose_call, false)
  ZAVC_UI_PROPERTY(bool, purpose_files, false)
  Q_PROPERTY(int connect_purpose READ connect_purpose NOTIFY connect_purpose_changed)
  Q_PROPERTY(QVariantList connect_methods READ connect_methods CONSTANT)
  ZAVC_UI_PROPERTY(int, connect_method_index, 0)
  // The connect field's text; each change asks check_connect_target again.
  Q_PROPERTY(QString connect_text READ connect_text WRITE set_connect_text NOTIFY connect_text_changed)
  // {label, hint, kind, status}: empty strings and zeros until the controller answers.
  Q_PROPERTY(QVariantMap connect_target_check READ connect_target_check NOTIFY connect_target_check_changed)
  Q_PROPERTY(QAbstractItemModel* recent_connections READ recent_connections WRITE set_recent_connections NOTIFY
                 recent_connections_changed)
  Q_PROPERTY(int recent_rows_shown READ recent_rows_shown NOTIFY recent_rows_shown_changed)

  // ---- Settings page ----
  ZAVC_UI_PROPERTY(QStringList, monitor_names, {QStringLiteral("Основной")})
  ZAVC_UI_PROPERTY(int, presence_visibility, 0)
  ZAVC_UI_PROPERTY(bool, network_restart_needed, false)
  ZAVC_UI_PROPERTY(bool, lan_discovery_enabled, true)
  ZAVC_UI_PROPERTY(bool, ip_access_enabled, false)
  ZAVC_UI_PROPERTY(bool, app_sections_visible, false)
  ZAVC_UI_PROPERTY(QString, launch_at_login_title, QStringLiteral("Запускать вместе с Windows"))
  ZAVC_UI_PROPERTY(QString, launch_at_login_description,
                   QStringLiteral("Сразу в трей, без окна. Подключения вы всё равно подтверждаете сами — кроме "
                                  "доверенных устройств."))
  ZAVC_UI_PROPERTY(QString, hide_on_close_title, QStringLiteral("Сворачивать в трей при закрытии"))
  ZAVC_UI_PROPERTY(QString, hide_on_close_description,
                   QStringLiteral("Крестик прячет окно, а сеанс и звонок продолжаются. Завершить или выйти — "
                                  "правой кнопкой по значку у часов."))
  ZAVC_UI_PROPERTY(bool, launch_at_login_row_visible, true)
  ZAVC_UI_PROPERTY(bool, launch_at_login, false)
  ZAVC_UI_PROPERTY(bool, call_overlay_enabled, true)
  ZAVC_UI_PROPERTY(bool, hide_on_close, true)
  ZAVC_UI_PROPERTY(bool, update_check_enabled, true)
  ZAVC_UI_PROPERTY(QString, app_version, QStringLiteral("прототип 0.21"))

  // ---- Update dialog ----
  ZAVC_UI_PROPERTY(bool, update_dialog_open, false)
  ZAVC_UI_PROPERTY(int, update_state, 0)
  ZAVC_UI_PROPERTY(double, update_progress, 0)
  ZAVC_UI_PROPERTY(QString, update_status_text, {})
  ZAVC_UI_PROPERTY(QString, update_notes, {})
  ZAVC_UI_PROPERTY(bool, update_session_active, false)
  ZAVC_UI_PROPERTY(QString, update_version, {})

  // ---- Dialogs ----
  ZAVC_UI_PROPERTY(bool, add_contact_dialog_open, false)
  ZAVC_UI_PROPERTY(QString, add_contact_field1_text, {})
  ZAVC_UI_PROPERTY(QString, add_contact_field2_text, {})
  ZAVC_UI_PROPERTY(bool, add_contact_busy, false)
  ZAVC_UI_PROPERTY(QString, add_contact_error_text, {})
  ZAVC_UI_PROPERTY(bool, edit_contact_dialog_open, false)
  ZAVC_UI_PROPERTY(QVariantMap, edit_contact_data, {})
  ZAVC_UI_PROPERTY(bool, new_chat_dialog_open, false)
  ZAVC_UI_PROPERTY(bool, new_chat_edits_group, false)
  ZAVC_UI_PROPERTY(int, new_chat_selected_count, 0)
  ZAVC_UI_PROPERTY(QString, new_chat_group_name, {})
  ZAVC_UI_PROPERTY(QString, new_chat_search_text, {})
  ZAVC_UI_PROPERTY(bool, new_chat_searching, false)
  ZAVC_UI_PROPERTY(QString, new_chat_text, {})
  ZAVC_UI_PROPERTY(QString, composer_draft, {})

  // ---- Contacts page ----
  ZAVC_UI_MODEL_PROPERTY(contacts_model)
  ZAVC_UI_MODEL_PROPERTY(people_search_results)
  ZAVC_UI_PROPERTY(QString, people_search_status, {})
  ZAVC_UI_PROPERTY(bool, account_signed_in, false)

  // ---- Session history page ----
  ZAVC_UI_MODEL_PROPERTY(history_model)
  ZAVC_UI_PROPERTY(int, history_total, 0)
  ZAVC_UI_PROPERTY(int, history_count_incoming, 0)
  ZAVC_UI_PROPERTY(int, history_count_outgoing, 0)

  // ---- Profile page and editor ----
  ZAVC_UI_PROPERTY(bool, profile_edit_enabled, true)
  ZAVC_UI_PROPERTY(bool, profile_busy, false)
  ZAVC_UI_PROPERTY(bool, profile_state_flag, false)
  ZAVC_UI_PROPERTY(QString, profile_status_text, {})
  ZAVC_UI_PROPERTY(bool, profile_status_flag, false)
  ZAVC_UI_PROPERTY(QString, profile_form_text_a, {})
  ZAVC_UI_PROPERTY(QString, profile_form_text_b, {})
  ZAVC_UI_PROPERTY(QString, profile_form_text_c, {})
  ZAVC_UI_PROPERTY(bool, profile_form_flag, true)

  // ---- Account section ----
  ZAVC_UI_PROPERTY(bool, account_request_running, false)
  ZAVC_UI_MODEL_PROPERTY(account_devices)
  ZAVC_UI_PROPERTY(QString, account_summary_text, {})
  ZAVC_UI_PROPERTY(QString, account_request_result, {})
  ZAVC_UI_PROPERTY(QString, account_request_hint, {})
  ZAVC_UI_PROPERTY(QString, account_detail_text, {})
  ZAVC_UI_PROPERTY(bool, account_detail_flag, false)

  // ---- Trusted devices page ----
  ZAVC_UI_MODEL_PROPERTY(trusted_devices)
  ZAVC_UI_MODEL_PROPERTY(admin_always_devices)
  ZAVC_UI_PROPERTY(bool, admin_mode_available, false)
  ZAVC_UI_PROPERTY(bool, admin_mode_waiting, false)

  // ---- File transfer page ----
  ZAVC_UI_MODEL_PROPERTY(received_files)
  ZAVC_UI_PROPERTY(QString, received_files_summary, {})

  // ---- Messenger page ----
  ZAVC_UI_PROPERTY(bool, messenger_online, true)
  ZAVC_UI_MODEL_PROPERTY(chat_list)
  ZAVC_UI_PROPERTY(QString, open_chat_id, {})
  ZAVC_UI_PROPERTY(QString, editing_message_text, {})
  ZAVC_UI_PROPERTY(QImage, chat_peer_avatar, {})
  ZAVC_UI_PROPERTY(bool, chat_is_group, false)
  ZAVC_UI_PROPERTY(bool, chat_extra_flag, false)
  ZAVC_UI_PROPERTY(bool, chat_left, false)
  ZAVC_UI_PROPERTY(bool, chat_peer_online, false)
  ZAVC_UI_PROPERTY(bool, chat_is_own_group, false)
  ZAVC_UI_PROPERTY(bool, chat_is_request, false)
  ZAVC_UI_PROPERTY(bool, chat_peer_is_staff, false)
  ZAVC_UI_PROPERTY(int, chat_extra_number, 0)
  ZAVC_UI_PROPERTY(QString, chat_extra_text, {})
  ZAVC_UI_PROPERTY(QString, chat_status_text, {})
  ZAVC_UI_PROPERTY(QString, chat_extra_text_2, {})
  ZAVC_UI_PROPERTY(QString, chat_extra_text_3, {})
  ZAVC_UI_PROPERTY(QString, conversation_notice_text, {})
  ZAVC_UI_MODEL_PROPERTY(conversation_messages)
  ZAVC_UI_MODEL_PROPERTY(chat_contact_suggestions)
  ZAVC_UI_PROPERTY(QString, voice_recording_time_text, QStringLiteral("0:00"))
  ZAVC_UI_PROPERTY(bool, recording_voice, false)
  ZAVC_UI_PROPERTY(QString, voice_playing_message, {})
  ZAVC_UI_PROPERTY(double, voice_play_position, 0)

 public:
  static constexpr int k_copied_ms = 1600;

  // Builds the window (on the UI thread). The window is not shown yet.
  static Result<std::shared_ptr<MainWindow>> create();

  // A facade without a window of its own, for component tests that host the
  // window's content elsewhere: they attach that window and its UiState.
  static std::shared_ptr<MainWindow> create_detached();
  // Follows the given window's width and the UiState's call phase, call time
  // and full-screen flag (create() attaches its own).
  void attach(QQuickWindow* window, UiState* ui_state);

  ~MainWindow() override;

  MainWindowCallbacks& callbacks() { return callbacks_; }
  const MainWindowCallbacks& callbacks() const { return callbacks_; }

  // The interval of the two copy confirmations (1.6 s; tests shorten it).
  void set_copied_interval(int ms);

  double window_width() const { return window_width_; }
  double navigation_width() const;
  double page_content_width() const;
  double page_side_padding() const;
  bool home_page_visible() const;
  QString call_caption() const;
  QString device_id_accessible_label() const { return QStringLiteral("Ваш ID ") + device_id_text_; }
  QString fallback_code_toggle_icon() const;
  QString fallback_code_toggle_label() const;
  int connect_purpose() const;
  QVariantList connect_methods() const;
  QString connect_text() const { return connect_text_; }
  void set_connect_text(const QString& text);
  QVariantMap connect_target_check() const;
  ConnectTargetCheck target_check() const { return target_check_; }
  // Asks check_connect_target again for the field's current text (after the
  // controller installed its handler).
  void recheck_connect_target();
  QAbstractItemModel* recent_connections() const { return recent_connections_; }
  void set_recent_connections(QAbstractItemModel* model);
  int recent_rows_shown() const;

  // ---- Operations of the window ----
  // Selects a page, then raises page_selected with it.
  Q_INVOKABLE void select_page(int page);
  // The file-transfer page's refresh: page_selected with 3, the page stays.
  Q_INVOKABLE void refresh_files_page() { callbacks_.page_selected(3); }
  // The copy button of the navigation column: copies, then confirms.
  Q_INVOKABLE void copy_device_id_from_sidebar();
  // A click on the card's ID: copies, then confirms (only with an ID).
  Q_INVOKABLE void copy_device_id_from_card();
  Q_INVOKABLE void copy_fallback_code_clicked() { callbacks_.copy_fallback_code(); }
  Q_INVOKABLE void toggle_fallback_code() { set_fallback_code_visible(!fallback_code_visible_); }
  Q_INVOKABLE void choose_presence_everyone() { choose_presence(0); }
  Q_INVOKABLE void choose_presence_contacts() { choose_presence(1); }
  Q_INVOKABLE void choose_presence_nobody() { choose_presence(2); }
  Q_INVOKABLE void reset_id_copied() { set_device_id_copied(false); }
  Q_INVOKABLE void reset_sidebar_id_copied() { set_sidebar_id_copied(false); }
  // Internal actions of the embedded pages.
  Q_INVOKABLE void open_new_contact_dialog();
  Q_INVOKABLE void open_add_contact_dialog(const QString& field1, const QString& field2);
  Q_INVOKABLE void open_contact_card(const QVariantMap& contact);
  Q_INVOKABLE void remove_contact(const QString& key);

  // ---- The callbacks as QML raises them ----
  Q_INVOKABLE void copy_device_id() { callbacks_.copy_device_id(); }
  Q_INVOKABLE void copy_fallback_code() { callbacks_.copy_fallback_code(); }
  Q_INVOKABLE void retry_server_now() { callbacks_.retry_server_now(); }
  Q_INVOKABLE QVariantMap check_connect_target(const QString& text);
  Q_INVOKABLE QString clean_connect_text(const QString& text);
  Q_INVOKABLE void start_connect() { callbacks_.start_connect(); }
  Q_INVOKABLE void cancel_connect() { callbacks_.cancel_connect(); }
  Q_INVOKABLE void disconnect_session() { callbacks_.disconnect_session(); }
  Q_INVOKABLE void recent_card_chosen(const QString& text) { callbacks_.recent_card_chosen(text); }
  Q_INVOKABLE void network_setting_toggled() { callbacks_.network_setting_toggled(); }
  Q_INVOKABLE void call_labels_toggled() { callbacks_.call_labels_toggled(); }
  Q_INVOKABLE void app_setting_toggled() { callbacks_.app_setting_toggled(); }
  Q_INVOKABLE void overlay_setting_changed() { callbacks_.overlay_setting_changed(); }
  Q_INVOKABLE void monitor_list_requested() { callbacks_.monitor_list_requested(); }
  Q_INVOKABLE void check_updates() { callbacks_.check_updates(); }
  Q_INVOKABLE void postpone_update() { callbacks_.postpone_update(); }
  Q_INVOKABLE void start_update() { callbacks_.start_update(); }
  Q_INVOKABLE void add_contact(const QString& a, const QString& b) { callbacks_.add_contact(a, b); }
  Q_INVOKABLE QVariantMap check_id_form(const QString& text) { return callbacks_.check_id_form(text); }
  Q_INVOKABLE void edit_contact(const QString& a, const QString& b) { callbacks_.edit_contact(a, b); }
  Q_INVOKABLE void trusted_rights_changed(const QString& a, const QString& b) {
    callbacks_.trusted_rights_changed(a, b);
  }
  Q_INVOKABLE void remove_contact_trust(const QString& key) { callbacks_.remove_contact_trust(key); }
  Q_INVOKABLE void close_new_chat() { callbacks_.close_new_chat(); }
  Q_INVOKABLE void new_chat_send() { callbacks_.new_chat_send(); }
  Q_INVOKABLE void chat_selected(const QString& id) { callbacks_.chat_selected(id); }
  Q_INVOKABLE void write_to_id(const QString& id) { callbacks_.write_to_id(id); }
  Q_INVOKABLE void add_contact_from_history(const QString& key, const QString& name) {
    callbacks_.add_contact_from_history(key, name);
  }
  Q_INVOKABLE void add_contact_from_request(const QString& a, const QString& b) {
    callbacks_.add_contact_from_request(a, b);
  }
  Q_INVOKABLE void connect_recent(const QString& id) { callbacks_.connect_recent(id); }
  Q_INVOKABLE void connect_typed_id(const QString& id) { callbacks_.connect_typed_id(id); }
  Q_INVOKABLE void copy_text(const QString& text) { callbacks_.copy_text(text); }
  Q_INVOKABLE void people_search_changed(const QString& text) { callbacks_.people_search_changed(text); }
  Q_INVOKABLE void open_chat_with(const QString& id) { callbacks_.open_chat_with(id); }
  Q_INVOKABLE void history_filter_changed() { callbacks_.history_filter_changed(); }
  Q_INVOKABLE QVariantMap check_nick_form(const QString& text) { return callbacks_.check_nick_form(text); }
  Q_INVOKABLE void pick_profile_photo() { callbacks_.pick_profile_photo(); }
  Q_INVOKABLE void remove_profile_photo() { callbacks_.remove_profile_photo(); }
  Q_INVOKABLE void save_profile() { callbacks_.save_profile(); }
  Q_INVOKABLE void account_form_action_1(const QString& a, const QString& b) { callbacks_.account_form_action_1(a, b); }
  Q_INVOKABLE void account_form_action_2(const QString& a, const QString& b) { callbacks_.account_form_action_2(a, b); }
  Q_INVOKABLE void account_text_action(const QString& text) { callbacks_.account_text_action(text); }
  Q_INVOKABLE void account_login(const QString& text) { callbacks_.account_login(text); }
  Q_INVOKABLE void account_action() { callbacks_.account_action(); }
  Q_INVOKABLE void account_logout() { callbacks_.account_logout(); }
  Q_INVOKABLE void account_refresh() { callbacks_.account_refresh(); }
  Q_INVOKABLE void trusted_row_action(const QString& key) { callbacks_.trusted_row_action(key); }
  Q_INVOKABLE void admin_mode_toggled(bool on) { callbacks_.admin_mode_toggled(on); }
  Q_INVOKABLE void trusted_setting_toggled(bool on) { callbacks_.trusted_setting_toggled(on); }
  Q_INVOKABLE void remove_trust(const QString& key) { callbacks_.remove_trust(key); }
  Q_INVOKABLE void open_files_window() { callbacks_.open_files_window(); }
  Q_INVOKABLE void chat_header_action() { callbacks_.chat_header_action(); }
  Q_INVOKABLE void block_chat_peer() { callbacks_.block_chat_peer(); }
  Q_INVOKABLE void call_chat_peer() { callbacks_.call_chat_peer(); }
  Q_INVOKABLE void connect_to_chat_peer() { callbacks_.connect_to_chat_peer(); }
  Q_INVOKABLE void delete_chat() { callbacks_.delete_chat(); }
  Q_INVOKABLE void show_group_members() { callbacks_.show_group_members(); }
  Q_INVOKABLE void leave_group() { callbacks_.leave_group(); }
  Q_INVOKABLE void report_chat_peer() { callbacks_.report_chat_peer(); }
  Q_INVOKABLE void delete_message_for_everyone(const QString& id) { callbacks_.delete_message_for_everyone(id); }
  Q_INVOKABLE void edit_message(const QString& id) { callbacks_.edit_message(id); }
  Q_INVOKABLE void cancel_message_edit() { callbacks_.cancel_message_edit(); }
  Q_INVOKABLE void refresh_chats() { callbacks_.refresh_chats(); }
  Q_INVOKABLE void close_conversation() { callbacks_.close_conversation(); }
  Q_INVOKABLE void conversation_shown() { callbacks_.conversation_shown(); }
  Q_INVOKABLE void open_conversation(const QString& id) { callbacks_.open_conversation(id); }
  Q_INVOKABLE void play_voice_message(const QString& id) { callbacks_.play_voice_message(id); }
  Q_INVOKABLE void start_voice_recording() { callbacks_.start_voice_recording(); }
  Q_INVOKABLE void cancel_voice_recording() { callbacks_.cancel_voice_recording(); }
  Q_INVOKABLE void send_voice_message() { callbacks_.send_voice_message(); }
  Q_INVOKABLE void message_action(const QString& id) { callbacks_.message_action(id); }

 Q_SIGNALS:
  void window_width_changed();
  void navigation_width_changed();
  void page_content_width_changed();
  void page_side_padding_changed();
  void home_page_visible_changed();
  void call_caption_changed();
  void connect_purpose_changed();
  void connect_text_changed();
  void connect_target_check_changed();
  void recent_connections_changed();
  void recent_rows_shown_changed();

 private:
  MainWindow();

  void choose_presence(int value);
  void set_window_width(double width);
  void update_derived();
  void update_timers();

  MainWindowCallbacks callbacks_;
  QPointer<UiState> ui_state_;
  QMetaObject::Connection width_link_;
  QMetaObject::Connection icon_link_;
  double window_width_ = 1200;
  QString connect_text_;
  ConnectTargetCheck target_check_;
  QPointer<QAbstractItemModel> recent_connections_;
  QTimer id_copied_timer_{this};
  QTimer sidebar_id_copied_timer_{this};

  // Last values of the derived properties, to notify only real changes.
  struct Derived {
    double navigation_width = 0, page_content_width = 0, page_side_padding = 0;
    bool home_page_visible = false;
    QString call_caption;
    int connect_purpose = 0, recent_rows_shown = 0;
  } derived_;
};

}  // namespace zavc::ui
