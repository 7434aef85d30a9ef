#include "gui/standin_callbacks.hpp"

#include "zavc/core/log.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::gui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

template <class R, class... A>
void standin(ui::Callback<R(A...)>& cb, const char* name, const char* missing) {
  if (cb.has_handler()) return;
  cb.set([name, missing](A...) -> R {
    ZLOG_INFO(k_log, "действие окна ещё не подключено", log::kv("callback", name), log::kv("missing", missing));
    return R();
  });
}

}  // namespace

#define ZAVC_STANDIN(field, missing) standin(cb.field, #field, missing)

void install_standin_callbacks(ui::MainWindow& window) {
  auto& cb = window.callbacks();
  ZAVC_STANDIN(page_selected, "обновление страниц");
  const char* settings = "страница настроек";
  ZAVC_STANDIN(presence_visibility_changed, settings);
  ZAVC_STANDIN(network_setting_toggled, settings);
  ZAVC_STANDIN(call_labels_toggled, settings);
  ZAVC_STANDIN(app_setting_toggled, settings);
  ZAVC_STANDIN(overlay_setting_changed, settings);
  ZAVC_STANDIN(monitor_list_requested, settings);
  const char* updates = "обновления программы";
  ZAVC_STANDIN(check_updates, updates);
  ZAVC_STANDIN(postpone_update, updates);
  ZAVC_STANDIN(start_update, updates);
  const char* contacts = "контакты";
  ZAVC_STANDIN(add_contact, contacts);
  ZAVC_STANDIN(check_id_form, contacts);
  ZAVC_STANDIN(edit_contact, contacts);
  ZAVC_STANDIN(remove_contact, contacts);
  ZAVC_STANDIN(add_contact_from_history, contacts);
  ZAVC_STANDIN(add_contact_from_request, contacts);
  ZAVC_STANDIN(connect_recent, contacts);
  ZAVC_STANDIN(connect_typed_id, contacts);
  ZAVC_STANDIN(copy_text, contacts);
  ZAVC_STANDIN(people_search_changed, contacts);
  ZAVC_STANDIN(open_chat_with, contacts);
  ZAVC_STANDIN(history_filter_changed, "история сеансов");
  const char* trust = "доверенные устройства";
  ZAVC_STANDIN(trusted_rights_changed, trust);
  ZAVC_STANDIN(remove_contact_trust, trust);
  ZAVC_STANDIN(trusted_row_action, trust);
  ZAVC_STANDIN(admin_mode_toggled, trust);
  ZAVC_STANDIN(trusted_setting_toggled, trust);
  ZAVC_STANDIN(remove_trust, trust);
  ZAVC_STANDIN(open_files_window, "передача файлов");
  const char* account = "профиль и аккаунт";
  ZAVC_STANDIN(check_nick_form, account);
  ZAVC_STANDIN(pick_profile_photo, account);
  ZAVC_STANDIN(remove_profile_photo, account);
  ZAVC_STANDIN(save_profile, account);
  ZAVC_STANDIN(account_form_action_1, account);
  ZAVC_STANDIN(account_form_action_2, account);
  ZAVC_STANDIN(account_text_action, account);
  ZAVC_STANDIN(account_login, account);
  ZAVC_STANDIN(account_action, account);
  ZAVC_STANDIN(account_logout, account);
  ZAVC_STANDIN(account_refresh, account);
  const char* messenger = "сообщения";
  ZAVC_STANDIN(close_new_chat, messenger);
  ZAVC_STANDIN(new_chat_send, messenger);
  ZAVC_STANDIN(chat_selected, messenger);
  ZAVC_STANDIN(write_to_id, messenger);
  ZAVC_STANDIN(chat_header_action, messenger);
  ZAVC_STANDIN(block_chat_peer, messenger);
  ZAVC_STANDIN(call_chat_peer, messenger);
  ZAVC_STANDIN(connect_to_chat_peer, messenger);
  ZAVC_STANDIN(delete_chat, messenger);
  ZAVC_STANDIN(show_group_members, messenger);
  ZAVC_STANDIN(leave_group, messenger);
  ZAVC_STANDIN(report_chat_peer, messenger);
  ZAVC_STANDIN(delete_message_for_everyone, messenger);
  ZAVC_STANDIN(edit_message, messenger);
  ZAVC_STANDIN(cancel_message_edit, messenger);
  ZAVC_STANDIN(refresh_chats, messenger);
  ZAVC_STANDIN(close_conversation, messenger);
  ZAVC_STANDIN(conversation_shown, messenger);
  ZAVC_STANDIN(open_conversation, messenger);
  ZAVC_STANDIN(play_voice_message, messenger);
  ZAVC_STANDIN(start_voice_recording, messenger);
  ZAVC_STANDIN(cancel_voice_recording, messenger);
  ZAVC_STANDIN(send_voice_message, messenger);
  ZAVC_STANDIN(message_action, messenger);
}

#undef ZAVC_STANDIN

}  // namespace zavc::gui
