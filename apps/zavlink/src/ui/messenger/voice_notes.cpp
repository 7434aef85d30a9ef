/*
 * Records, sends and plays voice notes for the open chat, keeping its state on the UI thread and
 * pushing slow work through off_ui to a pool. Page signals reach the methods through weak
 * references; record() and play() start a job whose posted result fills recording_ or playback_
 * and starts the timer. From then on tick() updates the page, ends a note at its longest length,
 * ends finished playback and stops the timer once both are empty. The audio callbacks never touch
 * VoiceNotes: they share only a locked encoder or two atomics with it. Every posted result first
 * checks that VoiceNotes still lives, and an opened stream is kept only if the same chat is still
 * open.
 */
#include "ui/messenger/voice_notes.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "zavc/messenger/store.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
namespace note = zavc::audio::note;

namespace {

// A null stream means the microphone did not open, and error then says why.
struct Opened {
  std::shared_ptr<audio::StreamHandle> stream;
  std::string error;
};

// A null output marks failure, whatever the other fields hold. position and finished are shared
// with the audio source, which writes them while tick() reads them.
struct Decoded {
  std::shared_ptr<audio::StreamHandle> output;
  std::shared_ptr<std::atomic<std::size_t>> position;
  std::shared_ptr<std::atomic<bool>> finished;
  std::size_t total = 0;
  std::string error;
};

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Error(std::generic_category().message(errno)));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(Error(std::generic_category().message(errno)));
  return bytes;
}

// Runs job on the blocking pool and posts its result to done on the UI thread, so done may touch
// UI state and job may not. Both are passed as coroutine parameters, not captured: parameters are
// moved into the coroutine's frame, while captures would die with the temporary lambda at the
// first suspension.
template <class Job, class Done>
void off_ui(MessagesController& page, Job job, Done done) {
  page.core().spawn([](Job job, Done done) -> core::Task<void> {
    auto out = co_await core::spawn_blocking(job);
    ui::post([done = std::move(done), out = std::move(out)]() mutable { done(std::move(out)); });
  }(std::move(job), std::move(done)));
}

}  // namespace

// Partial seconds are cut off, so 59,999 ms still reads "0:59". Minutes never roll over into
// hours: 3,600,000 ms gives "60:00".
std::string recording_time_text(std::uint64_t elapsed_ms) {
  const std::uint64_t s = elapsed_ms / 1000;
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

// position counts mono samples, not output floats. With 3 samples and a block of 8 floats, three
// stereo frames carry sound, the fourth is silent, position ends at 3 and finished is set. It is
// also set when a block uses up the samples exactly, and on the first block when there are none.
// Later calls keep position at the end and write silence.
void fill_output(std::span<float> out, const std::vector<float>& samples, std::atomic<std::size_t>& position,
                 std::atomic<bool>& finished) {
  std::size_t pos = position.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    const float s = pos < samples.size() ? samples[pos++] : 0.0f;
    out[i] = s;
    out[i + 1] = s;
  }
  position.store(pos, std::memory_order_relaxed);
  // The release store pairs with the acquire load in tick(), so whoever sees finished also sees
  // the final position.
  if (pos >= samples.size()) finished.store(true, std::memory_order_release);
}

// An empty note counts as fully played, which also avoids dividing by zero. 12,000 of 48,000
// samples gives 0.25.
double play_progress(std::size_t position, std::size_t total) {
  if (total == 0) return 1.0;
  return std::min(1.0, static_cast<double>(position) / static_cast<double>(total));
}

VoiceNotes::VoiceNotes(const std::shared_ptr<MainWindow>& window, std::shared_ptr<MessagesController> messages,
                       VoiceDeps deps)
    : window_(UiWindow::as_weak(*window)), messages_(std::move(messages)), deps_(std::move(deps)) {
  timer_.setInterval(deps_.tick_ms);
}

// The signals are connected here and not in the constructor, because weak_from_this() yields
// nothing until a shared_ptr owns the object. The timer is a member, so a strong reference in its
// slot would keep the object alive forever.
std::shared_ptr<VoiceNotes> VoiceNotes::attach(const std::shared_ptr<MainWindow>& window,
                                               std::shared_ptr<MessagesController> messages, VoiceDeps deps) {
  std::shared_ptr<VoiceNotes> self(new VoiceNotes(window, std::move(messages), std::move(deps)));
  std::weak_ptr<VoiceNotes> weak = self;
  QObject::connect(&self->timer_, &QTimer::timeout, [weak] {
    if (auto v = weak.lock()) v->tick();
  });
  self->connect_actions(*window);
  return self;
}

void VoiceNotes::connect_actions(MainWindow& window) {
  std::weak_ptr<VoiceNotes> weak = weak_from_this();
  // Wraps a handler so that it runs only while VoiceNotes lives, and holds it alive for the length
  // of the call. The variadic arguments let one wrapper serve signals with and without parameters.
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto v = weak.lock()) fn(*v, args...);
    };
  };
  MessengerPageFacade* page = window.messenger();
  QObject::connect(page, &MessengerPageFacade::start_voice_recording, page, with([](VoiceNotes& v) { v.record(); }));
  QObject::connect(page, &MessengerPageFacade::cancel_voice_recording, page, with([](VoiceNotes& v) { v.cancel(); }));
  QObject::connect(page, &MessengerPageFacade::send_voice_message, page, with([](VoiceNotes& v) { v.send(); }));
  QObject::connect(page, &MessengerPageFacade::play_voice_message, page,
                   with([](VoiceNotes& v, const QString& id) { v.play(id.toStdString()); }));
  QObject::connect(page, &MessengerPageFacade::open_chat_id_changed, page,
                   with([](VoiceNotes& v) { v.open_chat_changed(); }));
}

// Only differences between two readings are used, so the clock's starting point does not matter.
std::uint64_t VoiceNotes::now() const {
  if (deps_.now_ms) return deps_.now_ms();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::shared_ptr<audio::AudioIo> VoiceNotes::provider() const { return deps_.provider; }

// An empty text clears the notice left by an earlier action. Without a window this does nothing.
void VoiceNotes::notice(const QString& text) {
  if (auto w = window_.upgrade()) w->messenger()->set_conversation_notice_text(text);
}

// A recording survives if its own chat is still the open one, but playback ends on any change. A
// window that is gone counts as no open chat.
void VoiceNotes::open_chat_changed() {
  auto w = window_.upgrade();
  const std::string open = w ? w->messenger()->open_chat_id().toStdString() : std::string();
  // Another chat, or none: what was recorded for the old one is dropped.
  if (recording_ && recording_->chat_id != open) cancel();
  if (playback_) end_playback();
}

void VoiceNotes::record() {
  const auto chat_id = messages_->core().open_chat_id();
  auto w = window_.upgrade();
  if (!chat_id || !w || !messages_->engine()) return;
  // A press while already recording only clears the notice; the running recording goes on.
  if (recording_) {
    notice({});
    return;
  }
  if (opening_) return;
  end_playback();
  // The encoder is made before any device is touched, so a failure here leaves nothing to close
  // and opening_ still false.
  auto encoder = note::NoteEncoder::create();
  if (!encoder) {
    notice(QStringLiteral("Запись не началась: ") + QString::fromStdString(encoder.error().text()));
    return;
  }
  auto recorder = std::make_shared<Recorder>();
  recorder->encoder.emplace(std::move(*encoder));
  opening_ = true;
  auto job = [io = provider(), recorder]() -> Opened {
    if (!io) return {nullptr, "микрофона нет"};
    // The sink owns the recorder through its shared_ptr and needs nothing from VoiceNotes. Once
    // finish_recording() has taken the encoder out, blocks that still arrive find it empty and are
    // dropped.
    auto sink = [recorder](std::span<const float> block) {
      std::lock_guard lock(recorder->mutex);
      if (recorder->encoder) recorder->encoder->push(block);
    };
    auto input = io->open_microphone(true, std::move(sink));
    if (!input) return {nullptr, input.error().text()};
    return {std::make_shared<audio::StreamHandle>(std::move(*input)), {}};
  };
  std::weak_ptr<VoiceNotes> weak = weak_from_this();
  off_ui(*messages_, std::move(job), [weak, recorder, chat = *chat_id](Opened opened) {
    auto v = weak.lock();
    if (!v) return;
    // Cleared before any of the early returns below; otherwise one failed opening would block
    // every later record().
    v->opening_ = false;
    if (!opened.stream) {
      // The device's own texts already name the microphone ("микрофона нет").
      const QString error = QString::fromStdString(opened.error);
      v->notice(QStringLiteral("Запись не началась: ") +
                (error.startsWith(QStringLiteral("микрофон")) ? error : QStringLiteral("микрофон: ") + error));
      return;
    }
    // The chat was left while the microphone opened: nothing to record for.
    if (v->messages_->core().open_chat_id() != chat) return;
    // The elapsed time counts from here, not from the device's first block, so sound encoded
    // before this post is not in the displayed time.
    v->recording_ = Recording{chat, v->now(), recorder, opened.stream};
    if (auto w = v->window_.upgrade()) {
      w->messenger()->set_voice_recording_time_text(QStringLiteral("0:00"));
      w->messenger()->set_recording_voice(true);
    }
    v->notice({});
    v->timer_.start();
  });
}

// Drops the recording unsent. The timer is left running, since playback may need it; the next tick
// stops it if nothing does.
void VoiceNotes::cancel() {
  recording_.reset();
  if (auto w = window_.upgrade()) w->messenger()->set_recording_voice(false);
}

void VoiceNotes::send() {
  if (!messages_->core().open_chat_id()) return;
  finish_recording();
}

// Reached from send() and from tick() at the length cap. The recording leaves recording_ before
// the job starts, so a second press finds nothing and cannot send the note twice.
void VoiceNotes::finish_recording() {
  auto w = window_.upgrade();
  auto e = messages_->engine();
  if (w) w->messenger()->set_recording_voice(false);
  if (!recording_) {
    notice({});
    return;
  }
  Recording rec = std::move(*recording_);
  recording_.reset();
  std::optional<note::NoteEncoder> encoder;
  {
    // The lock keeps the encoder from being moved while the sink is pushing a block. A moved-from
    // optional still reports a value, so without the reset the sink would push into a hollow
    // encoder.
    std::lock_guard lock(rec.recorder->mutex);
    encoder = std::move(rec.recorder->encoder);
    rec.recorder->encoder.reset();
  }
  if (!encoder || !e) {
    notice({});
    return;
  }
  // Finishing, storing and closing the microphone happen on the pool.
  auto job = [e, chat = rec.chat_id, input = std::move(rec.input),
              encoder = std::make_shared<note::NoteEncoder>(std::move(*encoder))]() mutable -> std::string {
    input.reset();
    note::EncodedNote n = std::move(*encoder).finish();
    // Judged by the encoder's own duration, not the timer: 699 ms is refused, 700 ms is sent.
    if (n.duration_ms < k_shortest_note_ms) return "слишком коротко";
    // data only views the bytes in n, which must outlive the send_voice() call.
    const std::string_view data(reinterpret_cast<const char*>(n.data.data()), n.data.size());
    auto sent = engine::send_voice(e, chat, data, n.duration_ms,
                                   std::vector<std::uint8_t>(n.waveform.begin(), n.waveform.end()));
    return sent ? std::string() : sent.error().text();
  };
  std::weak_ptr<VoiceNotes> weak = weak_from_this();
  off_ui(*messages_, std::move(job), [weak](std::string error) {
    auto v = weak.lock();
    if (!v) return;
    if (!error.empty()) {
      v->notice(QStringLiteral("Голосовое не отправлено: ") + QString::fromStdString(error));
      return;
    }
    // Counts only notes that were stored without an error. The chats are then refreshed so that
    // the new message shows.
    ++v->sent_;
    v->notice({});
    v->messages_->refresh_chats();
  });
}

void VoiceNotes::end_playback() {
  playback_.reset();
  if (auto w = window_.upgrade()) {
    w->messenger()->set_voice_playing_message({});
    w->messenger()->set_voice_play_position(0);
  }
}

void VoiceNotes::play(const std::string& message_id) {
  const auto chat_id = messages_->core().open_chat_id();
  auto e = messages_->engine();
  if (!chat_id || !e || loading_) return;
  // Compared before end_playback() clears the id. Pressing the message that is playing therefore
  // just stops it, while pressing another one stops the first and goes on to load the second.
  const bool same = playback_ && playback_->message_id == message_id;
  end_playback();
  if (same) return;
  const auto snap = engine::snapshot(*e);
  const auto* chat = zavc::messenger::store::find_chat(snap.chats, *chat_id);
  // msg points into snap, so snap has to stay alive until the path is resolved. Messages with this
  // id but no voice are passed over, and a missing chat, message or file all end in the same
  // notice.
  const zavc::messenger::Msg* msg = nullptr;
  if (chat)
    for (const auto& m : chat->messages)
      if (m.id == message_id && m.voice) msg = &m;
  const auto path = msg ? engine::voice_file_path(*e, msg->voice->file) : std::nullopt;
  if (!path) {
    notice(QStringLiteral("Голосовое не проигралось: голосовое не найдено"));
    return;
  }
  loading_ = true;
  // Read, decoded and its output opened on the pool.
  auto job = [file = *path, io = provider()]() -> Decoded {
    auto bytes = read_file(file);
    if (!bytes) return {.error = "файл голосового: " + bytes.error().text()};
    auto pcm = note::decode_note(*bytes);
    if (!pcm) return {.error = pcm.error().text()};
    Decoded d;
    d.total = pcm->size();
    d.position = std::make_shared<std::atomic<std::size_t>>(0);
    d.finished = std::make_shared<std::atomic<bool>>(false);
    if (!io) return {.error = "вывод звука: устройства нет"};
    // The source shares ownership of the samples and both atomics, so they stay valid for as long
    // as the stream can call it, even after playback_ is reset.
    auto source = [samples = std::make_shared<const std::vector<float>>(std::move(*pcm)), position = d.position,
                   finished = d.finished](std::span<float> out) { fill_output(out, *samples, *position, *finished); };
    auto opened = io->open_output(true, std::move(source));
    if (!opened) return {.error = "вывод звука: " + opened.error().text()};
    d.output = std::make_shared<audio::StreamHandle>(std::move(*opened));
    return d;
  };
  std::weak_ptr<VoiceNotes> weak = weak_from_this();
  off_ui(*messages_, std::move(job), [weak, message_id, chat = *chat_id](Decoded d) {
    auto v = weak.lock();
    if (!v) return;
    v->loading_ = false;
    if (!d.output) {
      v->notice(QStringLiteral("Голосовое не проигралось: ") + QString::fromStdString(d.error));
      return;
    }
    // Another chat was opened meanwhile: not played.
    if (v->messages_->core().open_chat_id() != chat) return;
    // Only now does the message count as playing; until this point loading_ alone turned further
    // presses away.
    v->playback_ = Playback{message_id, d.position, d.finished, d.output, d.total};
    if (auto w = v->window_.upgrade()) {
      w->messenger()->set_voice_play_position(0);
      w->messenger()->set_voice_playing_message(QString::fromStdString(message_id));
    }
    v->timer_.start();
  });
}

void VoiceNotes::tick() {
  auto w = window_.upgrade();
  if (recording_) {
    // At 180,000 ms the text reads "3:00" and the note is sent. finish_recording() is called
    // directly because send() would first ask for an open chat.
    const std::uint64_t elapsed = now() - recording_->started_ms;
    if (w) w->messenger()->set_voice_recording_time_text(QString::fromStdString(recording_time_text(elapsed)));
    // The cap sends to the chat the note was recorded in.
    if (elapsed >= k_longest_note_ms) finish_recording();
  }
  if (playback_) {
    // The position is shown before finished is checked, because end_playback() drops the atomics
    // and sets the page back to 0.
    if (w) w->messenger()->set_voice_play_position(play_progress(playback_->position->load(), playback_->total));
    if (playback_->finished->load(std::memory_order_acquire)) end_playback();
  }
  if (!recording_ && !playback_) timer_.stop();
}

}  // namespace zavc::ui::messenger_ui
