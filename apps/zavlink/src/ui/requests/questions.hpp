// The question windows of the host: the connection-request window, the call
// or control prompt and the incoming-files window. One core serves the three:
// a key per window, a single-use reply slot holding the asker's one-shot
// sender, a list of open windows per kind, the close on the next turn of the
// event loop after an answer, and a 300 ms watch that closes a window whose
// asker stopped waiting. UI thread only, except the hooks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavc/files/host_receive.hpp"
#include "host/prompt_guard.hpp"
#include "host/session.hpp"
#include "ui/requests/handler.hpp"
#include "zavc/net/client_state.hpp"

class QTimer;

namespace zavc::ui {
class UiWindow;
class QuestionFacade;
}  // namespace zavc::ui

namespace zavc::ui::requests {

struct QuestionsDeps {
  // Remote input may have made a click now; default: the host's owner activity.
  std::function<bool()> remote_input_recent;
  // The owner activity's clock (ms), and whether a remote press began
  // before a given time of it and may end in a click now; default the host's.
  std::function<std::uint64_t()> now_ms;
  std::function<bool(std::uint64_t)> remote_press_began_before;
  // After an answered call the call view comes back; a no-op until the call
  // view's controller provides it.
  std::function<void()> reopen_call_view;
  // Where accepted files go, shown under "Сохранить в"; default the downloads folder.
  std::filesystem::path save_folder;
  host::PromptWindows* prompt_windows = nullptr;  // null: a registry of the questions' own
  // The run's record the remote-input checks above default to; null: one of
  // the questions' own, where no remote input ever lands.
  std::shared_ptr<host::OwnerActivity> owner_activity;
  // Runs a closure on the UI thread (the hooks); default ui::post.
  std::function<bool(std::function<void()>)> post;
  // A desktop notice (title, text); default macos::notify.
  std::function<void(const std::string&, const std::string&)> notify;
  int tick_ms = 1000;  // countdown tick
  int watch_ms = 300;  // look at the asker
};

enum class Kind { Request = 0, Files = 1, Prompt = 2 };
inline constexpr int k_prompt_call = 0;
inline constexpr int k_prompt_control = 1;
// Call and control windows: one per session and kind (a new question of a
// session whose window is still open takes that window over), at most
// k_prompts_per_peer for one viewer and k_prompts_in_all together. A viewer
// with no window open still gets one: the oldest window of the viewer with
// the most gives way, its question refused. Past those a question is
// refused at once; a refused question's viewer hears the refusal.
inline constexpr std::size_t k_prompts_per_peer = 2;
inline constexpr std::size_t k_prompts_in_all = 6;

class Questions : public std::enable_shared_from_this<Questions> {
 public:
  static std::shared_ptr<Questions> create(QuestionsDeps deps = {});
  ~Questions();
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;

  void show_request_window(net::IncomingRequest request, AccessSender reply, std::string contact = {});
  // kind 1 a control request, else a call; text already formatted. With an
  // asker the window counts against the caps above.
  void show_call_prompt(int kind, std::string text, core::Oneshot<bool>::Sender reply,
                        std::optional<host::Asker> asker = std::nullopt);
  void show_files_window(host::FilesQuestion question);
  // The asker's open request window goes, refused: it asked again.
  void withdraw_request(const sign::Key32& asker);

  // The host sessions' hooks; callable on any thread.
  host::QuestionHook call_hook();
  host::QuestionHook control_hook();
  host::FilesHook files_hook();

  // The open windows of a kind, in the order shown.
  std::vector<std::uint64_t> keys(Kind kind) const;
  std::shared_ptr<UiWindow> window(Kind kind, std::uint64_t key) const;
  QuestionFacade* facade(Kind kind, std::uint64_t key) const;

 private:
  struct Open;
  template <class T>
  struct Slot;
  struct Inbox;
  explicit Questions(QuestionsDeps deps);

  // The hooks' prompts wait here, the newest per session and kind, until
  // one turn of the UI thread shows them all: a viewer that asks faster
  // than windows open queues no work behind them.
  host::QuestionHook inbox_hook(int kind);
  void show_inbox();
  // Whether a prompt of this asker may get a window of its own; the open
  // window it takes over, when there is one.
  bool prompt_allowed(const host::Asker& asker) const;
  // All windows taken, none of them the asker's: the oldest window of the
  // viewer with the most is closed, its question refused. False when
  // there is no such window.
  bool make_room_for(const host::Asker& asker);
  Open* open_prompt(const host::Asker& asker, int kind);

  template <class T>
  void answer(Kind kind, const std::shared_ptr<Slot<T>>& slot, T value);
  // Registers the window against remote input and places it apart from the
  // open ones, before it is shown.
  void prepare(Open& open);
  void add(Kind kind, Open open);
  std::function<bool()> click_guard(std::uint64_t shown_ms) const;
  void close(Kind kind, std::uint64_t key);
  void schedule_close(Kind kind, std::uint64_t key);
  template <class T>
  void watch(Open& open, Kind kind, std::shared_ptr<Slot<T>> slot, T refusal);

  QuestionsDeps deps_;
  std::shared_ptr<Inbox> inbox_;
  std::unique_ptr<host::PromptWindows> own_prompts_;
  std::vector<Open> open_[3];
};

}  // namespace zavc::ui::requests
