// The messenger page's tools beside its controller: the new-chat dialog,
// the stranger and group actions, voice notes, the profile editor.
#pragma once

#include <memory>

#include "ui/messenger/new_chat.hpp"
#include "ui/messenger/profile_editor.hpp"
#include "ui/messenger/strangers.hpp"
#include "ui/messenger/voice_notes.hpp"

namespace zavc::ui::messenger_ui {

struct ChatTools {
  std::shared_ptr<NewChatController> new_chat;
  std::shared_ptr<StrangerActions> strangers;
  std::shared_ptr<VoiceNotes> voice;
  std::shared_ptr<ProfileEditor> profile;

  static ChatTools attach(const std::shared_ptr<MainWindow>& window,
                          const std::shared_ptr<MessagesController>& messages) {
    ChatTools t;
    t.new_chat = NewChatController::attach(window, messages);
    t.strangers = StrangerActions::attach(window, messages);
    t.voice = VoiceNotes::attach(window, messages);
    t.profile = ProfileEditor::attach(window, messages);
    return t;
  }
};

}  // namespace zavc::ui::messenger_ui
