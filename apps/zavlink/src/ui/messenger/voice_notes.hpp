// Voice notes in the open conversation: recording one (the microphone feeds
// a note encoder), sending it, and playing voice messages one at a time.
// Devices are opened and notes read, decoded and stored off the UI thread;
// the outcome comes back as a post.
#pragma once

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/audio/note.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::messenger_ui {

inline constexpr std::uint32_t k_shortest_note_ms = 700;
inline constexpr std::uint64_t k_longest_note_ms = 180'000;
inline constexpr int k_voice_tick_ms = 80;

// "1:05" for 65.4 s: whole minutes, two-digit seconds.
std::string recording_time_text(std::uint64_t elapsed_ms);
// One block of interleaved stereo from mono samples, from position on;
// silence after the end, and finished set once every sample was handed out.
void fill_output(std::span<float> out, const std::vector<float>& samples, std::atomic<std::size_t>& position,
                 std::atomic<bool>& finished);
// Playback position as 0…1.
double play_progress(std::size_t position, std::size_t total);

struct VoiceDeps {
  // The run's sound devices (or test tones); none: nothing records or plays.
  std::shared_ptr<audio::AudioIo> provider;
  // Monotonic milliseconds; the steady clock when empty.
  std::function<std::uint64_t()> now_ms;
  int tick_ms = k_voice_tick_ms;
};

class VoiceNotes : public std::enable_shared_from_this<VoiceNotes> {
 public:
  static std::shared_ptr<VoiceNotes> attach(const std::shared_ptr<MainWindow>& window,
                                            std::shared_ptr<MessagesController> messages, VoiceDeps deps = {});

  void record();
  void cancel();
  // Sends the recording to the chat it was made in.
  void send();
  void play(const std::string& message_id);
  void tick();

  bool recording() const { return recording_.has_value(); }
  bool playing() const { return playback_.has_value(); }
  int notes_sent() const { return sent_; }

 private:
  struct Recorder {
    std::mutex mutex;
    std::optional<audio::note::NoteEncoder> encoder;
  };
  struct Recording {
    std::string chat_id;
    std::uint64_t started_ms = 0;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<audio::StreamHandle> input;
  };
  struct Playback {
    std::string message_id;
    std::shared_ptr<std::atomic<std::size_t>> position;
    std::shared_ptr<std::atomic<bool>> finished;
    std::shared_ptr<audio::StreamHandle> output;
    std::size_t total = 0;
  };

  VoiceNotes(const std::shared_ptr<MainWindow>& window, std::shared_ptr<MessagesController> messages, VoiceDeps deps);
  void connect_actions(MainWindow& window);
  void open_chat_changed();
  void end_playback();
  void finish_recording();
  void notice(const QString& text);
  std::uint64_t now() const;
  std::shared_ptr<audio::AudioIo> provider() const;
  void run_tick();

  WeakWindow<MainWindow> window_;
  std::shared_ptr<MessagesController> messages_;
  VoiceDeps deps_;
  QTimer timer_;
  std::optional<Recording> recording_;
  std::optional<Playback> playback_;
  // A device is being opened or a note read: a second press waits for it.
  bool opening_ = false;
  bool loading_ = false;
  int sent_ = 0;
};

}  // namespace zavc::ui::messenger_ui
