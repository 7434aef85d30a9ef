// The main window's shell: navigation column, this-computer card, the home
// page's connect panel, the toast and the dialog slots. The controllers talk
// to it only through this facade and the facades of its pages and dialogs,
// which it holds (`main.settings`, `main.update_dialog`, …): they write the
// properties and connect to the signals; the QML (MainWindow.qml, reaching
// the facade as `main`) reads the properties and raises the signals.
//
// Pages whose issue has not landed yet still have their inputs on their
// facades, so that later work binds to names that exist; a page input whose
// meaning the page fixes later keeps a neutral name (`profile_form_text_a`,
// `profile_flag`).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <memory>

#include "zavc/core/error.hpp"
#include "zavc/ui/account_page.hpp"
#include "zavc/ui/connect_field.hpp"
#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/file_transfer_page.hpp"
#include "zavc/ui/history_page.hpp"
#include "zavc/ui/main_window_logic.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/new_chat_dialog.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/profile_page.hpp"
#include "zavc/ui/property.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/settings_page.hpp"
#include "zavc/ui/states.hpp"
#include "zavc/ui/trusted_devices_page.hpp"
#include "zavc/ui/update_dialog.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui {

class UiState;

// One page of the main window. The page area gives every page a frame; the
// navigation lists the pages that have an entry name, in this order.
struct PageEntry {
  Page page;
  const char* title;       // the navigation entry's text
  const char* icon;        // the entry's icon, a name in the Icons set
  const char* component;   // the page's QML type, made once with the window
  const char* entry_name;  // the entry's objectName; "" for a page the columns reach their own way
  const char* frame_name;  // the frame's objectName
  // A scrolling frame puts the page into its column; otherwise the page
  // fills the page area and scrolls its own lists.
  bool scrolls = true;
  int column_width = 1040;
  int column_spacing = 24;
  // The call view takes this page's place while a call is open.
  bool gives_way_to_call = false;
  // The entry's badge: the window facade's count by this name, written by
  // `badge` (none for ""), on the accent colour with `badge_accent`.
  const char* badge_count = "";
  QString (*badge)(int count) = nullptr;
  bool badge_accent = false;
  // The entry carries the call's mark, and in the full column its caption.
  bool call_mark = false;
};

inline constexpr std::array k_pages = {
    PageEntry{.page = Page::Home,
              .title = "Подключение",
              .icon = "connect",
              .component = "HomePage",
              .entry_name = "connect_entry",
              .frame_name = "home_page_frame",
              .gives_way_to_call = true,
              .call_mark = true},
    PageEntry{.page = Page::Messenger,
              .title = "Сообщения",
              .icon = "messages",
              .component = "MessengerPage",
              .entry_name = "messages_entry",
              .frame_name = "messenger_page_frame",
              .scrolls = false,
              .badge_count = "unread_message_count",
              .badge = messages_badge,
              .badge_accent = true},
    PageEntry{.page = Page::Contacts,
              .title = "Контакты",
              .icon = "contacts",
              .component = "ContactsPage",
              .entry_name = "contacts_entry",
              .frame_name = "contacts_page_frame",
              .badge_count = "contacts_count",
              .badge = contacts_badge},
    PageEntry{.page = Page::History,
              .title = "История сессий",
              .icon = "history",
              .component = "SessionHistoryPage",
              .entry_name = "history_entry",
              .frame_name = "history_page_frame"},
    PageEntry{.page = Page::Files,
              .title = "Передача файлов",
              .icon = "files",
              .component = "FileTransferPage",
              .entry_name = "files_entry",
              .frame_name = "files_page_frame"},
    PageEntry{.page = Page::Trusted,
              .title = "Доверенные",
              .icon = "trusted",
              .component = "TrustedDevicesPage",
              .entry_name = "trusted_entry",
              .frame_name = "trusted_page_frame"},
    // Both columns keep "Настройки" apart at their foot.
    PageEntry{.page = Page::Settings,
              .title = "Настройки",
              .icon = "settings",
              .component = "SettingsPage",
              .entry_name = "",
              .frame_name = "settings_page_frame",
              .column_width = 880,
              .column_spacing = 32},
    // Reached through the profile card.
    PageEntry{.page = Page::Profile,
              .title = "Профиль и аккаунт",
              .icon = "person",
              .component = "ProfilePage",
              .entry_name = "",
              .frame_name = "profile_page_frame"},
};

// The page list for QML (`UiPages.navigation_pages`): one map per page with
// the fields of PageEntry by their names (the badge's rule as `UiPages.badge`),
// in the list's order.
class UiPages : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The pages with an entry in the navigation's list.
  Q_PROPERTY(QVariantList navigation_pages READ navigation_pages CONSTANT)
  // The pages in a scrolling frame, and those that fill the page area.
  Q_PROPERTY(QVariantList scrolling_pages READ scrolling_pages CONSTANT)
  Q_PROPERTY(QVariantList filling_pages READ filling_pages CONSTANT)

 public:
  using QObject::QObject;
  QVariantList navigation_pages() const;
  QVariantList scrolling_pages() const;
  QVariantList filling_pages() const;
  // The badge of `page`'s entry for the count it names; "" for a page without one.
  Q_INVOKABLE QString badge(zavc::ui::states::Page page, int count) const;
};

class MainWindow : public QObject, public UiWindow {
  Q_OBJECT
  // MainWindow.qml is the window's root; QML knows this facade by another name.
  QML_NAMED_ELEMENT(MainWindowFacade)
  QML_UNCREATABLE("the controller makes the main window")

  // ---- Pages and dialogs ----
  ZAVC_UI_FACADE(zavc::ui::SettingsPageFacade, settings)
  ZAVC_UI_FACADE(zavc::ui::ContactsPageFacade, contacts)
  ZAVC_UI_FACADE(zavc::ui::HistoryPageFacade, history)
  ZAVC_UI_FACADE(zavc::ui::ProfilePageFacade, profile)
  ZAVC_UI_FACADE(zavc::ui::AccountPageFacade, account)
  ZAVC_UI_FACADE(zavc::ui::TrustedDevicesPageFacade, trusted)
  ZAVC_UI_FACADE(zavc::ui::FileTransferPageFacade, files)
  ZAVC_UI_FACADE(zavc::ui::MessengerPageFacade, messenger)
  ZAVC_UI_FACADE(zavc::ui::UpdateDialogFacade, update_dialog)
  ZAVC_UI_FACADE(zavc::ui::NewContactDialogFacade, new_contact_dialog)
  ZAVC_UI_FACADE(zavc::ui::EditContactDialogFacade, edit_contact_dialog)
  ZAVC_UI_FACADE(zavc::ui::NewChatDialogFacade, new_chat_dialog)

  // ---- Window and navigation ----
  ZAVC_UI_PROPERTY(QImage, window_icon, {})
  ZAVC_UI_PROPERTY(bool, redraw_toggle, false)
  ZAVC_UI_PROPERTY(zavc::ui::states::Page, current_page, Page::Home)
  ZAVC_UI_PROPERTY(bool, sidebar_collapsed, false)
  // The call stage has the keyboard: set when the peer starts showing its
  // screen, so keys go to the peer without a click first.
  ZAVC_UI_PROPERTY(bool, call_screen_focus, false)
  Q_PROPERTY(double window_width READ window_width NOTIFY window_width_changed)
  Q_PROPERTY(double navigation_width READ navigation_width NOTIFY navigation_width_changed)
  Q_PROPERTY(double page_content_width READ page_content_width NOTIFY page_content_width_changed)
  Q_PROPERTY(double page_side_padding READ page_side_padding NOTIFY page_side_padding_changed)
  Q_PROPERTY(bool home_page_visible READ home_page_visible NOTIFY home_page_visible_changed)
  // The call view takes the home page's place.
  Q_PROPERTY(bool call_view_shown READ call_view_shown NOTIFY call_view_shown_changed)
  Q_PROPERTY(QString call_caption READ call_caption NOTIFY call_caption_changed)
  // The this-computer card's explanation under the ID.
  Q_PROPERTY(QString server_explanation READ server_explanation NOTIFY server_explanation_changed)
  ZAVC_UI_PROPERTY(int, unread_message_count, 0)
  ZAVC_UI_PROPERTY(int, contacts_count, 0)
  ZAVC_UI_PROPERTY(QString, account_caption, QStringLiteral("Необязательно"))
  ZAVC_UI_PROPERTY(bool, sidebar_id_copied, false)
  ZAVC_UI_PROPERTY(QString, flash_text, {})
  // While the data folder refuses writes: why, naming the folder; empty
  // while every write works. Shown above the pages for as long as it lasts.
  ZAVC_UI_PROPERTY(QString, data_folder_notice, {})

  // ---- Dialog slots ----
  ZAVC_UI_PROPERTY(bool, add_contact_dialog_open, false)
  ZAVC_UI_PROPERTY(bool, edit_contact_dialog_open, false)
  ZAVC_UI_PROPERTY(bool, new_chat_dialog_open, false)
  ZAVC_UI_PROPERTY(bool, update_dialog_open, false)

  // ---- Own profile (navigation column and profile page) ----
  ZAVC_UI_PROPERTY(QString, profile_name, {})
  ZAVC_UI_PROPERTY(bool, profile_has_photo, false)
  ZAVC_UI_PROPERTY(QImage, profile_photo, {})
  ZAVC_UI_PROPERTY(QString, profile_initial, QStringLiteral("?"))
  ZAVC_UI_PROPERTY(int, profile_color_index, 0)
  ZAVC_UI_PROPERTY(bool, profile_flag, false)
  // The profile card shows the avatar (else the person icon).
  Q_PROPERTY(bool profile_avatar_shown READ profile_avatar_shown NOTIFY profile_avatar_shown_changed)

  // ---- This-computer card and server status ----
  ZAVC_UI_PROPERTY(QString, card_badge_text, {})
  ZAVC_UI_PROPERTY(QString, device_id_text, {})
  Q_PROPERTY(QString device_id_accessible_label READ device_id_accessible_label NOTIFY device_id_text_changed)
  ZAVC_UI_PROPERTY(zavc::ui::states::ServerState, server_state, ServerState::Connecting)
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
  ZAVC_UI_PROPERTY(zavc::ui::states::ConnectPhase, connect_phase, ConnectPhase::Idle)
  ZAVC_UI_PROPERTY(QString, connect_error_text, {})
  ZAVC_UI_PROPERTY(QString, connect_status_text, {})
  ZAVC_UI_PROPERTY(QString, verification_code, {})
  ZAVC_UI_PROPERTY(QString, session_peer_label, {})
  ZAVC_UI_PROPERTY(bool, purpose_watch, false)
  ZAVC_UI_PROPERTY(bool, purpose_call, false)
  ZAVC_UI_PROPERTY(bool, purpose_files, false)
  Q_PROPERTY(zavc::ui::states::ConnectPurpose connect_purpose READ connect_purpose NOTIFY connect_purpose_changed)
  Q_PROPERTY(QVariantList connect_methods READ connect_methods CONSTANT)
  ZAVC_UI_PROPERTY(zavc::ui::states::ConnectMethod, connect_method_index, ConnectMethod::Auto)
  // The parts of the connect card that show only in some states.
  Q_PROPERTY(bool waiting_card_shown READ waiting_card_shown NOTIFY connect_card_parts_changed)
  Q_PROPERTY(bool code_panel_shown READ code_panel_shown NOTIFY connect_card_parts_changed)
  Q_PROPERTY(bool connect_error_shown READ connect_error_shown NOTIFY connect_card_parts_changed)
  // The connect field's text; each change checks it again.
  Q_PROPERTY(QString connect_text READ connect_text WRITE set_connect_text NOTIFY connect_text_changed)
  // {label, hint, kind, status}: empty texts, TargetKind.Empty and
  // TargetStatus.Unusable until the text is first checked.
  Q_PROPERTY(QVariantMap connect_target_check READ connect_target_check NOTIFY connect_target_check_changed)
  // The recent-computer cards; the controller fills the rows.
  Q_PROPERTY(QAbstractItemModel* recent_connections READ recent_connections CONSTANT)
  Q_PROPERTY(int recent_rows_shown READ recent_rows_shown NOTIFY recent_rows_shown_changed)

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

  // The interval of the two copy confirmations (1.6 s; tests shorten it).
  void set_copied_interval(int ms);

  double window_width() const { return window_width_; }
  double navigation_width() const;
  double page_content_width() const;
  double page_side_padding() const;
  bool home_page_visible() const;
  bool call_view_shown() const;
  QString call_caption() const;
  QString server_explanation() const;
  bool profile_avatar_shown() const;
  QString device_id_accessible_label() const { return QStringLiteral("Ваш ID ") + device_id_text_; }
  QString fallback_code_toggle_icon() const;
  QString fallback_code_toggle_label() const;
  ConnectPurpose connect_purpose() const;
  QVariantList connect_methods() const;
  bool waiting_card_shown() const;
  bool code_panel_shown() const;
  bool connect_error_shown() const;
  QString connect_text() const { return connect_text_; }
  void set_connect_text(const QString& text);
  QVariantMap connect_target_check() const;
  ConnectTargetCheck target_check() const { return target_check_; }
  // Checks the field's current text again (the controller does at start,
  // so the empty field shows its hint).
  void recheck_connect_target();
  QAbstractItemModel* recent_connections() { return &recent_computers_; }
  RecentComputerModel& recent_computers() { return recent_computers_; }
  int recent_rows_shown() const;

  // ---- Operations of the window ----
  // Gives the messenger page's message field the window's keyboard focus
  // (after the messenger filled it for an edit); no page switch, no raise.
  void focus_message_input();
  // Gives the call stage the focus or takes it off, as `call_screen_focus`
  // says (on its change, once the stage has loaded).
  void apply_call_screen_focus();
  // Selects a page, then raises page_selected with it.
  Q_INVOKABLE void select_page(zavc::ui::states::Page page);
  // The file-transfer page's refresh: page_selected with its page, which stays.
  Q_INVOKABLE void refresh_files_page() { Q_EMIT page_selected(Page::Files); }
  // The copy button of the navigation column: copies, then confirms.
  Q_INVOKABLE void copy_device_id_from_sidebar();
  // A click on the card's ID: copies, then confirms (only with an ID).
  Q_INVOKABLE void copy_device_id_from_card();
  Q_INVOKABLE void copy_fallback_code_clicked() { Q_EMIT copy_fallback_code(); }
  Q_INVOKABLE void toggle_fallback_code() { set_fallback_code_visible(!fallback_code_visible_); }
  Q_INVOKABLE void reset_id_copied() { set_device_id_copied(false); }
  Q_INVOKABLE void reset_sidebar_id_copied() { set_sidebar_id_copied(false); }
  // The connect field after every edit and paste: the text it should show.
  Q_INVOKABLE QString clean_connect_text(const QString& text) const { return zavc::ui::clean_connect_text(text); }
  // Internal actions of the embedded pages.
  Q_INVOKABLE void open_new_contact_dialog();
  Q_INVOKABLE void open_add_contact_dialog(const QString& field1, const QString& field2);
  Q_INVOKABLE void open_contact_card(const QVariantMap& contact);
  // The contact card's remove action: closes the card, then raises its
  // remove_contact.
  Q_INVOKABLE void remove_contact(const QString& key);

  // ---- Actions ----
  Q_SIGNAL void page_selected(zavc::ui::states::Page page);
  Q_SIGNAL void copy_device_id();
  Q_SIGNAL void copy_fallback_code();
  Q_SIGNAL void retry_server_now();
  Q_SIGNAL void start_connect();
  Q_SIGNAL void cancel_connect();
  Q_SIGNAL void disconnect_session();
  Q_SIGNAL void recent_card_chosen(const QString& target);
  // Raised by several pages (contacts, history, account, messenger).
  Q_SIGNAL void connect_recent(const QString& id);
  // "Позвонить" on a contact card, a found person's row or a history row.
  Q_SIGNAL void call_contact(const QString& target);
  Q_SIGNAL void connect_typed_id(const QString& id);
  Q_SIGNAL void copy_text(const QString& text);
  Q_SIGNAL void open_chat_with(const QString& id);

 Q_SIGNALS:
  void window_width_changed();
  void navigation_width_changed();
  void page_content_width_changed();
  void page_side_padding_changed();
  void home_page_visible_changed();
  void call_view_shown_changed();
  void call_caption_changed();
  void server_explanation_changed();
  void profile_avatar_shown_changed();
  void connect_purpose_changed();
  void connect_card_parts_changed();
  void connect_text_changed();
  void connect_target_check_changed();
  void recent_rows_shown_changed();

 private:
  MainWindow();

  void set_window_width(double width);
  void update_derived();
  void update_timers();

  QPointer<UiState> ui_state_;
  QMetaObject::Connection width_link_;
  QMetaObject::Connection icon_link_;
  double window_width_ = 1200;
  QString connect_text_;
  ConnectTargetCheck target_check_;
  RecentComputerModel recent_computers_{this};
  QTimer id_copied_timer_{this};
  QTimer sidebar_id_copied_timer_{this};

  // Last values of the derived properties, to notify only real changes.
  struct Derived {
    double navigation_width = 0, page_content_width = 0, page_side_padding = 0;
    bool home_page_visible = false, call_view_shown = false, profile_avatar_shown = false;
    QString call_caption;
    QString server_explanation;
    ConnectPurpose connect_purpose = ConnectPurpose::Control;
    ConnectCardParts card_parts;
    int recent_rows_shown = 0;
  } derived_;
};

}  // namespace zavc::ui
