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

  // sound: the run's devices (or test tones) for the voice notes.
  static ChatTools attach(const std::shared_ptr<MainWindow>& window,
                          const std::shared_ptr<MessagesController>& messages, std::shared_ptr<audio::AudioIo> sound) {
    ChatTools t;
    t.new_chat = NewChatController::attach(window, messages);
    t.strangers = StrangerActions::attach(window, messages);
    VoiceDeps voice;
    voice.provider = std::move(sound);
    t.voice = VoiceNotes::attach(window, messages, std::move(voice));
    t.profile = ProfileEditor::attach(window, messages);
    return t;
  }
};

}  // namespace zavc::ui::messenger_ui
