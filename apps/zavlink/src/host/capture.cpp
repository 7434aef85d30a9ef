#include "host/capture.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/capture_plan.hpp"
#include "host/frames.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/codec/scale.hpp"
#include "zavc/core/large_objects.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"
#include "zavc/wire/jpeg.hpp"

namespace zavc::host {
namespace {

using namespace std::chrono_literals;
using core::Duration;
using core::SteadyTime;

constexpr const char* k_log = "zavlink_poc::host::capture";

constexpr auto k_pause_poll = 100ms;
constexpr auto k_gate_poll = 4ms;
constexpr auto k_window_poll = 150ms;
constexpr auto k_retry = 500ms;
constexpr auto k_strict_after_change = 1s;
constexpr auto k_keep_alive = 1s;
constexpr auto k_stats_period = 10s;
constexpr std::uint32_t k_stream_fps = 60;
constexpr std::uint32_t k_max_failures = 20;
constexpr int k_refresh_pictures = 8;
constexpr std::uint32_t k_max_frame_side = 0x7FFF;
// While nothing is due, a source that follows damage is waited on this long
// instead of a frame interval: a change ends the wait at once, and session
// changes (pause, quality, a key frame asked for) are seen within it.
constexpr auto k_idle_wait = 100ms;
// Changed areas followed for a patch picture; past them the encoder codes.
constexpr std::size_t k_max_changed_areas = 64;

std::atomic<bool> g_permission_notified{false};

class OpenH264Stream final : public StreamEncoder {
 public:
  explicit OpenH264Stream(codec::H264Encoder e) : e_(std::move(e)) {}
  Result<codec::EncodedH264> encode(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height) override {
    return e_.encode(rgba, width, height);
  }
  codec::EncodedH264 repeat() override { return e_.repeat(); }
  codec::EncodedH264 patch(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                           std::span<const codec::PictureArea> areas) override {
    return e_.patch(rgba, width, height, areas);
  }
  void force_key_frame() override { e_.force_key_frame(); }
  int best_qp() const override { return e_.best_qp(); }

 private:
  codec::H264Encoder e_;
};

Result<std::unique_ptr<StreamEncoder>> open_h264(const codec::EncoderSettings& settings) {
  ZAVC_ASSIGN_OR_RETURN(auto e, codec::H264Encoder::create(settings));
  return std::unique_ptr<StreamEncoder>(std::make_unique<OpenH264Stream>(std::move(e)));
}

double ms(Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string one_decimal(double v) { return fmt::format("{:.1f}", v); }

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

bool near(std::uint32_t a, std::uint32_t b, std::uint32_t slack) { return (a > b ? a - b : b - a) <= slack; }

class CaptureThread {
 public:
  CaptureThread(std::shared_ptr<CaptureControl> session, FrameSender frames, CaptureCallbacks callbacks,
                std::function<void()> hook, CaptureEnv env)
      : s_(std::move(session)),
        frames_(std::move(frames)),
        cb_(std::move(callbacks)),
        hook_(std::move(hook)),
        backend_(env.backend != nullptr ? *env.backend : desktop_capture()),
        clock_(env.clock != nullptr ? *env.clock : system_thread_clock()),
        stop_(env.stop),
        make_encoder_(env.make_encoder ? env.make_encoder : EncoderMaker(&open_h264)),
        pacing_(env.pacing),
        pacer_(clock_.now()),
        last_sent_(clock_.now() - 10s) {}

  void run();

 private:
  struct Stream {
    std::unique_ptr<CaptureSource> source;
    std::size_t monitor = 0;
    std::uint64_t window = 0;  // a window's own picture; 0: the monitor's
    // The monitor, or for a window its size (scale 1) as it is now.
    macos::DisplayInfo display;
    PixelSize whole;  // what a "started" stream was last set to deliver
    bool reconfigured = false;
    PixelRect crop;
    PixelSize out;

    std::uint32_t display_w() const {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(display.pixel_width, 0xFFFFFFFF));
    }
    std::uint32_t display_h() const {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(display.pixel_height, 0xFFFFFFFF));
    }
    bool cropped() const { return reconfigured && crop != PixelRect{0, 0, display_w(), display_h()}; }
    PixelSize configured() const { return reconfigured ? out : PixelSize{display_w(), display_h()}; }
  };
  struct Output {
    bool h264 = false;
    std::uint8_t preset = 0;
    PixelSize size;
    std::optional<PixelRect> crop;
    bool operator==(const Output&) const = default;
  };
  struct Encoder {
    std::unique_ptr<StreamEncoder> encoder;
    std::uint8_t preset;
    std::uint32_t width, height, fps;
  };
  // Where the refresh pictures after a change stand.
  struct RefreshState {
    int refresh;
    bool settled;
    int finest_qp;
    int stalls;
  };
  struct Stats {
    std::optional<SteadyTime> start;
    std::uint32_t pictures = 0;
    std::uint64_t bytes = 0;
    Duration encode{};
    Duration capture{};
    std::uint32_t captures = 0;
    Duration waited{};
    PixelSize last;
  };

  void hook() {
    if (hook_) hook_();
  }
  void session_info() {
    if (cb_.send_session_info) cb_.send_session_info();
  }
  void share_state() {
    if (cb_.send_share_state) cb_.send_share_state();
  }

  enum class Step { Next, Go, End };
  void follow_monitors();
  void capture_ended();
  Step pause_check();
  Step follow_window(std::optional<PixelRect>& crop);
  Step ensure_stream();
  void configure(const PixelRect& crop, PixelSize out);
  void take_picture(Duration interval, Duration wait, bool& fresh);
  struct Prepared {
    std::vector<std::uint8_t> owned;  // when cut or scaled
    std::span<const std::uint8_t> pixels;
    PixelSize size;
  };
  Prepared prepare(const PixelRect& crop, PixelSize out);
  std::optional<wire::EncodedFrame> encode(const Prepared& prepared, bool h264, std::uint8_t preset, std::uint32_t fps,
                                           bool key);
  std::optional<wire::EncodedFrame> repeat();
  std::optional<wire::EncodedFrame> patch();
  void after_encoded(bool change);
  void count(const wire::EncodedFrame& frame, Duration encode_time, SteadyTime now, bool h264);
  void log_stats(SteadyTime now, bool h264);

  std::shared_ptr<CaptureControl> s_;
  FrameSender frames_;
  CaptureCallbacks cb_;
  std::function<void()> hook_;
  CaptureBackend& backend_;
  ThreadClock& clock_;
  std::stop_token stop_;  // the owner ends the thread through it
  EncoderMaker make_encoder_;
  bool pacing_;

  std::optional<Stream> stream_;
  SteadyTime last_change_{};
  std::vector<std::uint8_t> picture_;
  PixelSize picture_size_;
  bool have_picture_ = false;
  // picture_ holds what the source gave last, so it may write only changes.
  bool picture_kept_ = false;
  // When the source's last picture was grabbed; none: no picture since the stream started.
  std::optional<SteadyTime> last_grab_;
  bool copy_failing_ = false;
  std::optional<PixelSize> refused_size_;
  std::uint64_t picture_hash_ = 0;
  int refresh_ = 0;
  // The viewer's picture is as good as the encoder makes it: keep-alives
  // repeat it without the encoder.
  bool settled_ = false;
  // The finest quantiser of the pictures since the last change.
  int finest_qp_ = std::numeric_limits<int>::max();
  int stalls_ = 0;  // pictures in a row past the refreshes that came out no finer
  // What changed in picture_ since the last encoded picture, as the source
  // said; unknown (false) after anything it did not say.
  std::vector<codec::PictureArea> changed_;
  bool changed_known_ = false;
  // What the encoder said of the picture it coded last.
  codec::EncodedH264 coded_;
  std::optional<Output> last_output_;
  std::optional<Encoder> encoder_;
  bool encoder_started_ = false;
  AckPacer pacer_;
  SteadyTime last_sent_;
  std::uint32_t failures_ = 0;
  bool not_showing_ = false;
  // The desktop's change count last seen; none at first, so the first pass
  // compares: a call's capture may start long after the list was taken.
  std::optional<std::uint64_t> display_changes_;
  PixelSize window_size_;  // of the shared window, as last seen
  Stats stats_;
};

// The desktop's monitors changed: the session's list follows; a monitor
// share stays on its monitor, or moves to the main one when that went. The
// viewer (menu, picture), the frames and the panel are told.
void CaptureThread::follow_monitors() {
  const std::uint64_t changes = backend_.display_changes();
  if (changes == display_changes_) return;
  display_changes_ = changes;
  auto listed = backend_.monitors();
  if (!listed) {
    ZLOG_WARN(k_log, "список мониторов недоступен", log::kv("error", listed.error().full()));
    return;
  }
  const std::vector<Monitor> before = s_->monitors();
  auto same = [](const Monitor& a, const Monitor& b) { return same_area(a, b) && a.id == b.id; };
  if (std::equal(before.begin(), before.end(), listed->begin(), listed->end(), same)) return;
  ZLOG_INFO(k_log, "мониторы изменились", log::kv("count", listed->size()));
  const MonitorMove move = follow_monitor(before, s_->monitor.load(), *listed);
  s_->set_monitors(*listed);
  // A shared window's monitor is found again on the next pass.
  s_->monitor.store(move.monitor);
  if (s_->window_id.load() == 0) {
    if (move.gone)
      ZLOG_INFO(k_log, "показанный монитор отключили — показан основной", log::kv("monitor", move.monitor));
    // Its place or size may have changed with the list: started afresh.
    if (stream_ && stream_->window == 0) stream_.reset();
  }
  session_info();
  hook();
}

// No capture can start: the share pauses and says why on both sides, so
// neither waits for pictures that will not come.
void CaptureThread::capture_ended() {
  ZLOG_WARN(k_log, "захват экрана остановлен", log::kv("error", s_->share_caption()));
  s_->paused.store(true);
  share_state();
  session_info();
  hook();
}

CaptureThread::Step CaptureThread::pause_check() {
  if (!s_->shows()) {
    if (!not_showing_ || stream_) {
      stream_.reset();
      ZLOG_INFO(k_log, "показ экрана на паузе — захват остановлен");
      encoder_.reset();
      last_output_.reset();
      not_showing_ = true;
      hook();
    }
    clock_.sleep_for(k_pause_poll, stop_);
    return Step::Next;
  }
  if (not_showing_) {
    not_showing_ = false;
    hook();
  }
  return Step::Go;
}

CaptureThread::Step CaptureThread::follow_window(std::optional<PixelRect>& crop) {
  std::uint64_t id = s_->window_id.load();
  if (id == 0) {
    // A window closed under the share leaves its note only while the share
    // is paused: shown again, it is the monitor the viewer sees.
    if (s_->clear_share_caption(k_caption_closed)) {
      share_state();
      hook();
    }
    return Step::Go;
  }
  WindowPlace place = place_window(backend_.window_state(id), s_->monitors());
  if (std::holds_alternative<WindowClosedNow>(place)) {
    ZLOG_INFO(k_log, "показываемое окно закрыли — показ на паузе");
    s_->window_id.store(0);
    s_->replace_shared_area(std::nullopt);
    s_->paused.store(true);
    s_->set_share_caption(k_caption_closed);
    session_info();
    share_state();
    hook();
    return Step::Next;
  }
  if (const auto* caption = std::get_if<WindowCaption>(&place)) {
    if (s_->set_share_caption(caption->text)) {
      s_->replace_shared_area(std::nullopt);
      share_state();
      hook();
    }
    clock_.sleep_for(k_window_poll, stop_);
    return Step::Next;
  }
  const auto& on = std::get<WindowOnMonitor>(place);
  bool told = false;
  if (s_->set_share_caption("")) {
    share_state();
    told = true;
  }
  if (on.monitor != s_->monitor.load()) {
    s_->monitor.store(on.monitor <= 0xFF ? static_cast<std::uint8_t>(on.monitor) : 0);
    session_info();
  }
  if (s_->replace_shared_area(on.area) || told) hook();
  // The window's own picture: what covers it is not in it.
  crop = on.in_window;
  window_size_ = on.window;
  return Step::Go;
}

CaptureThread::Step CaptureThread::ensure_stream() {
  std::size_t selected = s_->monitor.load();
  const std::uint64_t window = s_->window_id.load();
  if (stream_ && stream_->window == window && (window != 0 || stream_->monitor == selected)) return Step::Go;
  auto started = [&]() -> Result<Stream> {
    auto displays = backend_.list_displays();
    if (window == 0 && selected >= displays.size()) return fail("нет монитора " + std::to_string(selected));
    if (!backend_.capture_allowed()) {
      if (!g_permission_notified.exchange(true)) {
        backend_.notify("Zavlink: нужно разрешение «Запись экрана»",
                        "Системные настройки → Конфиденциальность и безопасность → Запись экрана → Zavlink, затем "
                        "перезапустите программу.");
      }
      return fail("нет разрешения «Запись экрана» на этом Mac");
    }
    if (window != 0) {
      Stream st;
      st.display.pixel_width = window_size_.width;
      st.display.pixel_height = window_size_.height;
      st.whole = window_size_;
      ZAVC_ASSIGN_OR_RETURN(st.source,
                            backend_.start_window(window, window_size_.width, window_size_.height, k_stream_fps));
      st.monitor = selected;
      st.window = window;
      return st;
    }
    const macos::DisplayInfo& d = displays[selected];
    auto w = static_cast<std::uint32_t>(std::min<std::uint64_t>(d.pixel_width, 0xFFFFFFFF));
    auto h = static_cast<std::uint32_t>(std::min<std::uint64_t>(d.pixel_height, 0xFFFFFFFF));
    ZAVC_ASSIGN_OR_RETURN(auto source, backend_.start(selected, d, w, h, k_stream_fps));
    Stream st;
    st.source = std::move(source);
    st.monitor = selected;
    st.display = d;
    st.whole = {w, h};
    return st;
  }();
  if (!started) {
    // Said once per stretch of failures, to the log and to the viewer, who
    // would otherwise wait for a picture that cannot come.
    if (!s_->capture_failing.exchange(true)) {
      ZLOG_WARN(k_log, "захват экрана недоступен", log::kv("error", started.error().full()));
      if (s_->set_share_caption(std::string(k_no_capture_note) + started.error().full())) {
        share_state();
        hook();
      }
    } else {
      ZLOG_DEBUG(k_log, "захват экрана недоступен", log::kv("error", started.error().full()));
    }
    if (++failures_ > k_max_failures) {
      capture_ended();
      return Step::End;
    }
    clock_.sleep_for(k_retry, stop_);
    return Step::Next;
  }
  if (window != 0) {
    ZLOG_INFO(k_log, "захват окна", log::kv("window", window), log::kv("capture", backend_.name()));
  } else {
    ZLOG_INFO(k_log, "захват экрана", log::kv("monitor", selected), log::kv("capture", backend_.name()));
  }
  if (s_->capture_failing.exchange(false) && s_->share_caption().starts_with(k_no_capture_note)) {
    if (s_->set_share_caption("")) {
      share_state();
      hook();
    }
  }
  // The new stream runs before the old one stops.
  stream_.emplace(std::move(*started));
  last_change_ = clock_.now();
  picture_kept_ = false;
  last_grab_.reset();
  return Step::Go;
}

void CaptureThread::configure(const PixelRect& crop, PixelSize out) {
  Stream& st = *stream_;
  PixelRect whole{0, 0, st.display_w(), st.display_h()};
  if (crop == whole && out == PixelSize{st.display_w() & ~1u, st.display_h() & ~1u}) {
    // A window may have changed its size since: set to the new one.
    if (st.reconfigured || st.whole != PixelSize{st.display_w(), st.display_h()}) {
      st.source->configure(st.display_w(), st.display_h(), std::nullopt);
      st.reconfigured = false;
      st.whole = {st.display_w(), st.display_h()};
      last_change_ = clock_.now();
    }
    return;
  }
  if (st.reconfigured && st.crop == crop && st.out == out) return;
  std::optional<mac_capture::SourceRect> source;
  if (crop != whole) {
    double scale = std::max(st.display.scale, 0.1);
    source = mac_capture::SourceRect{
        static_cast<std::int32_t>(crop.x / scale), static_cast<std::int32_t>(crop.y / scale),
        static_cast<std::uint32_t>(crop.width / scale), static_cast<std::uint32_t>(crop.height / scale)};
  }
  st.source->configure(std::max<std::uint32_t>(out.width, 2), std::max<std::uint32_t>(out.height, 2), source);
  st.reconfigured = true;
  st.crop = crop;
  st.out = out;
  last_change_ = clock_.now();
}

// Leaves in picture_ what this pass shows: a new picture (fresh), the last
// one again, or black of the stream's size, waiting up to `wait` for a new
// one. A source that follows damage gives a picture only after a change,
// and not sooner than the frame interval after its last one.
void CaptureThread::take_picture(Duration interval, Duration wait, bool& fresh) {
  Stream& st = *stream_;
  if (st.source->follows_damage() && last_grab_) {
    SteadyTime earliest = *last_grab_ + std::chrono::duration_cast<Duration>(mac_capture::min_grab_gap(interval));
    SteadyTime now = clock_.now();
    if (now < earliest) clock_.sleep_for(earliest - now, stop_);
  }
  SteadyTime begin = clock_.now();
  PixelSize want = st.configured();
  bool strict = st.cropped() || begin - last_change_ <= k_strict_after_change;
  auto accept = [&](std::uint32_t w, std::uint32_t h) {
    return !strict || (near(w, want.width, 2) && near(h, want.height, 2));
  };
  auto taken = st.source->take(clock_.real_deadline(begin + wait), accept, picture_, picture_kept_);
  fresh = false;
  if (taken.kind == CaptureSource::Taken::Picture) {
    SteadyTime now = clock_.now();
    stats_.capture += now - begin;
    ++stats_.captures;
    last_grab_ = now - std::min(std::chrono::duration_cast<Duration>(taken.age), interval);
    if (!picture_kept_ || taken.damage.empty() || changed_.size() + taken.damage.size() > k_max_changed_areas) {
      changed_known_ = false;
    } else {
      changed_.insert(changed_.end(), taken.damage.begin(), taken.damage.end());
    }
    picture_size_ = {taken.width, taken.height};
    have_picture_ = true;
    picture_kept_ = true;
    fresh = true;
    copy_failing_ = false;
    return;
  }
  if (taken.kind == CaptureSource::Taken::CopyFailed) {
    // Once per stretch of failures: a black picture alone would not say why.
    if (!copy_failing_) {
      ZLOG_WARN(k_log, "захват кадра", log::kv("error", taken.error ? taken.error->full() : std::string("?")));
      copy_failing_ = true;
    }
    have_picture_ = false;
    fresh = true;
  } else if (have_picture_ && (!st.cropped() || (near(picture_size_.width, want.width, 2) &&
                                                 near(picture_size_.height, want.height, 2)))) {
    return;
  }
  picture_kept_ = false;
  changed_known_ = false;
  picture_size_ = want;
  picture_.assign(std::size_t{4} * want.width * want.height, 0);
  for (std::size_t i = 3; i < picture_.size(); i += 4) picture_[i] = 255;
}

// A "started" stream gives the whole display: cut out the crop and scale it
// here. A "reconfigured" one already delivers what is wanted.
CaptureThread::Prepared CaptureThread::prepare(const PixelRect& crop, PixelSize out) {
  const Stream& st = *stream_;
  Prepared p;
  p.pixels = picture_;
  p.size = picture_size_;
  if (st.reconfigured) return p;
  if (crop != PixelRect{0, 0, st.display_w(), st.display_h()}) {
    PixelSize have = picture_size_;
    std::uint32_t x0 = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(crop.x, 0)), have.width);
    std::uint32_t y0 = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(crop.y, 0)), have.height);
    std::uint32_t w = std::min(crop.width, have.width - x0);
    std::uint32_t h = std::min(crop.height, have.height - y0);
    p.owned.resize(std::size_t{4} * w * h);
    for (std::uint32_t row = 0; row < h; ++row) {
      std::memcpy(p.owned.data() + std::size_t{4} * w * row,
                  picture_.data() + ((std::size_t{y0} + row) * have.width + x0) * 4, std::size_t{4} * w);
    }
    p.pixels = p.owned;
    p.size = {w, h};
  } else if (PixelSize{p.size.width & ~1u, p.size.height & ~1u} == out) {
    return p;
  }
  PixelSize target{std::min(out.width, p.size.width), std::min(out.height, p.size.height)};
  if (target == p.size || target.width == 0 || target.height == 0) return p;
  if (auto scaled = codec::scale::resize(p.pixels, p.size.width, p.size.height, target.width, target.height)) {
    p.owned = std::move(*scaled);
    p.pixels = p.owned;
    p.size = target;
  }
  return p;
}

std::optional<wire::EncodedFrame> CaptureThread::encode(const Prepared& prepared, bool h264, std::uint8_t preset,
                                                        std::uint32_t fps, bool key) {
  PixelSize size = prepared.size;
  std::span<const std::uint8_t> pixels = prepared.pixels;
  const QualityPreset& p = quality_preset(preset);
  auto failed = [&](const Error& e) -> std::optional<wire::EncodedFrame> {
    ZLOG_WARN(k_log, "кадр не сжат", log::kv("error", e.full()));
    encoder_.reset();
    return std::nullopt;
  };
  // The frame record cannot carry a side of 0x8000 or more: the session
  // would end on writing it. Said once per size, not on every pass.
  if (size.width > k_max_frame_side || size.height > k_max_frame_side) {
    if (refused_size_ != size) {
      refused_size_ = size;
      failed(Error("кадр слишком большой: " + size_text(size.width, size.height)));
    }
    return std::nullopt;
  }
  if (!h264) {
    encoder_.reset();
    auto jpeg = wire::encode_jpeg(pixels, static_cast<std::uint16_t>(size.width),
                                  static_cast<std::uint16_t>(size.height), p.jpeg_quality);
    if (!jpeg) return failed(jpeg.error());
    return wire::EncodedFrame{std::move(*jpeg), static_cast<std::uint16_t>(size.width),
                              static_cast<std::uint16_t>(size.height), false, true};
  }
  std::uint32_t bitrate = h264_bitrate(size.width, size.height, fps, p);
  std::uint32_t w = size.width & ~1u, h = size.height & ~1u;
  std::vector<std::uint8_t> even;
  if (w != size.width || h != size.height) {
    even.resize(std::size_t{4} * w * h);
    for (std::uint32_t row = 0; row < h; ++row) {
      std::memcpy(even.data() + std::size_t{4} * w * row, pixels.data() + std::size_t{4} * size.width * row,
                  std::size_t{4} * w);
    }
    pixels = even;
  }
  if (key && encoder_) encoder_->encoder->force_key_frame();
  if (!encoder_ || encoder_->preset != preset || encoder_->width != w || encoder_->height != h ||
      encoder_->fps != fps) {
    encoder_.reset();
    auto created = make_encoder_({bitrate, static_cast<float>(fps), p.max_qp});
    if (!created) return failed(created.error());
    encoder_.emplace(Encoder{std::move(*created), preset, w, h, fps});
    ZLOG_INFO(k_log, "кодер H.264", log::kv("encoder", "OpenH264"), log::kv("size", size_text(w, h)),
              log::kv("fps", fps), log::kv("kbit_s", bitrate / 1000), log::kv("max_qp", p.max_qp));
    encoder_started_ = true;
  }
  auto out = encoder_->encoder->encode(pixels, w, h);
  if (!out) return failed(out.error());
  if (out->data.empty()) return std::nullopt;
  coded_.unchanged = out->unchanged;
  coded_.qp = out->qp;
  return wire::EncodedFrame{std::move(out->data), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), true,
                            out->key};
}

// The picture the viewer has, again, at no encoding cost.
std::optional<wire::EncodedFrame> CaptureThread::repeat() {
  if (!encoder_) return std::nullopt;
  auto out = encoder_->encoder->repeat();
  if (out.data.empty()) return std::nullopt;
  return wire::EncodedFrame{std::move(out.data), static_cast<std::uint16_t>(encoder_->width),
                            static_cast<std::uint16_t>(encoder_->height), true, false};
}

// A small change at no encoding cost: the viewer's picture (as good as the
// encoder makes it) with what changed since carried exactly.
std::optional<wire::EncodedFrame> CaptureThread::patch() {
  if (!encoder_ || !changed_known_ || picture_size_ != PixelSize{encoder_->width, encoder_->height}) {
    return std::nullopt;
  }
  // A stream that scales says what changed in its own pixels, rounded
  // outwards; a pixel more on each side covers the scaler's rounding.
  std::vector<codec::PictureArea> grown;
  if (stream_->reconfigured) {
    grown.reserve(changed_.size());
    for (const auto& a : changed_) {
      const std::uint32_t x = a.x > 0 ? a.x - 1 : 0, y = a.y > 0 ? a.y - 1 : 0;
      grown.push_back({x, y, a.x + a.width + 1 - x, a.y + a.height + 1 - y});
    }
  }
  auto out =
      encoder_->encoder->patch(picture_, encoder_->width, encoder_->height, stream_->reconfigured ? grown : changed_);
  if (out.data.empty()) return std::nullopt;
  return wire::EncodedFrame{std::move(out.data), static_cast<std::uint16_t>(encoder_->width),
                            static_cast<std::uint16_t>(encoder_->height), true, false};
}

// Refresh pictures go on while they make the picture better: until the
// encoder reaches its finest quantiser or one of them codes nothing. A
// refresh at the quantiser of the one before still improves the picture
// (the rate control often needs a few pictures to go finer), so that alone
// does not end them. A picture still short of the finest at the end of them
// goes on improving with the keep-alive, once a second, until two in a row
// come out no finer.
void CaptureThread::after_encoded(bool change) {
  const bool known = coded_.qp >= 0;
  const bool finest = known && encoder_ && coded_.qp <= encoder_->encoder->best_qp();
  const bool no_finer = known && coded_.qp >= finest_qp_;
  if (!change) {
    refresh_ = std::max(refresh_ - 1, 0);
    if (coded_.unchanged) refresh_ = 0;
  }
  if (finest) refresh_ = 0;
  // An unknown quantiser cannot be judged: the picture counts as settled.
  const bool past_refreshes = !change && refresh_ == 0;
  stalls_ = past_refreshes && no_finer ? stalls_ + 1 : 0;
  settled_ = coded_.unchanged || finest || !known || stalls_ >= 2;
  if (known) finest_qp_ = std::min(finest_qp_, coded_.qp);
}

void CaptureThread::count(const wire::EncodedFrame& frame, Duration encode_time, SteadyTime now, bool h264) {
  if (!stats_.start) stats_.start = now;
  ++stats_.pictures;
  stats_.bytes += frame.data.size();
  stats_.encode += encode_time;
  stats_.last = {frame.width, frame.height};
  if (now - *stats_.start >= k_stats_period) log_stats(now, h264);
}

void CaptureThread::log_stats(SteadyTime now, bool h264) {
  double secs = std::chrono::duration<double>(now - *stats_.start).count();
  const auto& d = pacer_.delays();
  auto avg = [](Duration sum, std::uint32_t n) { return n == 0 ? 0.0 : ms(sum) / n; };
  ZLOG_INFO(k_log, "видео", log::kv("codec", h264 ? "H.264" : "JPEG"),
            log::kv("encoder", encoder_ ? "OpenH264" : "JPEG"), log::kv("capture", backend_.name()),
            log::kv("capture_ms", one_decimal(avg(stats_.capture, stats_.captures))),
            log::kv("size", size_text(stats_.last.width, stats_.last.height)),
            log::kv("fps", one_decimal(secs > 0 ? stats_.pictures / secs : 0.0)),
            log::kv("kbit_s", static_cast<std::uint64_t>(secs > 0 ? stats_.bytes * 8 / secs / 1000 : 0.0)),
            log::kv("encode_ms", one_decimal(avg(stats_.encode, stats_.pictures))),
            log::kv("delay_ms", static_cast<std::uint64_t>(avg(d.sum, d.count))),
            log::kv("delay_max_ms", static_cast<std::uint64_t>(ms(d.max))),
            log::kv("waited_ms", static_cast<std::uint64_t>(ms(stats_.waited))),
            log::kv("in_flight", one_decimal(pacer_.window())));
  stats_ = {};
  pacer_.reset_delays();
}

void CaptureThread::run() {
  for (;;) {
    if (stop_.stop_requested() || frames_.is_closed()) return;
    follow_monitors();
    if (auto step = pause_check(); step != Step::Go) continue;

    SteadyTime now = clock_.now();
    if (!pacer_.admit(s_->viewer_caps_received.load(), s_->frames_acked.load(), now, pacing_)) {
      clock_.sleep_for(k_gate_poll, stop_);
      stats_.waited += k_gate_poll;
      continue;
    }
    SteadyTime iteration = clock_.now();

    std::optional<PixelRect> window_crop;
    if (auto step = follow_window(window_crop); step != Step::Go) continue;
    if (auto step = ensure_stream(); step == Step::End) {
      return;
    } else if (step == Step::Next) {
      continue;
    }
    if (stream_->window != 0) {
      stream_->display.pixel_width = window_size_.width;
      stream_->display.pixel_height = window_size_.height;
      stream_->monitor = s_->monitor.load();
    }

    std::uint8_t preset = std::min<std::uint8_t>(s_->quality.load(), 2);
    bool h264 = s_->viewer_h264.load();
    const auto shown = s_->monitor_at(stream_->monitor);
    std::uint32_t refresh = shown ? shown->refresh_hz : 0;
    std::uint32_t fps = capture_frame_rate(s_->frame_rate.load(), preset, h264, refresh, encoder_started_);
    Duration interval = std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(1'000'000'000 / fps));
    PixelRect crop = crop_within(window_crop, stream_->display_w(), stream_->display_h());
    bool whole = crop == PixelRect{0, 0, stream_->display_w(), stream_->display_h()};
    PixelSize out =
        output_size(crop.width, crop.height, largest_picture(preset, s_->view_area.load(), h264, encoder_started_));
    configure(crop, out);

    // Nothing due but the keep-alive: a source that follows damage is
    // waited on longer, so a still screen costs a few passes a second.
    Duration wait = interval;
    if (stream_->source->follows_damage() && (!h264 || refresh_ == 0)) {
      const Duration to_keep_alive = last_sent_ + k_keep_alive - clock_.now();
      wait = std::clamp<Duration>(to_keep_alive, interval, std::max<Duration>(interval, k_idle_wait));
    }
    bool fresh = false;
    take_picture(interval, wait, fresh);
    if (fresh && have_picture_ && picture_size_.width == 0) {
      ZLOG_WARN(k_log, "захват кадра", log::kv("error", "кадра нет"));
      stream_.reset();
      ++failures_;
      clock_.sleep_for(k_retry, stop_);
      continue;
    }

    failures_ = 0;
    SteadyTime decided = clock_.now();
    // A source that follows damage gives a picture only when something
    // changed: no hash needed. A ticking one may repeat the last picture.
    bool damaged = fresh && have_picture_ && stream_->source->follows_damage();
    std::uint64_t hash = fresh && !damaged ? picture_hash(picture_) : picture_hash_;
    Output output{h264, preset, out, whole ? std::nullopt : std::optional<PixelRect>(crop)};
    bool change = damaged || (fresh && hash != picture_hash_) || !last_output_ || *last_output_ != output;
    bool key = s_->key_frame_wanted.exchange(false);
    // The whole display as the stream gives it, its changes since the last
    // encoded picture known: a patch can carry them, at once.
    const bool patchable = h264 && damaged && !key && changed_known_ && last_output_ && *last_output_ == output &&
                           whole && picture_size_ == out;
    const RefreshState before{refresh_, settled_, finest_qp_, stalls_};
    if (change) {
      refresh_ = k_refresh_pictures;
      settled_ = false;
      finest_qp_ = std::numeric_limits<int>::max();
      stalls_ = 0;
    }
    bool send = change || key || decided - last_sent_ > k_keep_alive || (h264 && refresh_ > 0);
    if (send) {
      // The viewer's picture is the screen's and no refresh is due: the
      // keep-alive repeats it without the encoder.
      std::optional<wire::EncodedFrame> frame;
      bool repeated = false, patched = false;
      if (h264 && !change && !key && refresh_ == 0 && settled_) {
        frame = repeat();
        repeated = frame.has_value();
      } else if (patchable) {
        frame = patch();
        patched = frame.has_value();
      }
      if (!repeated && !patched) {
        coded_ = {};
        frame = encode(prepare(crop, out), h264, preset, fps, key);
        if (frame) {
          // The next changes count from this picture, when they can be
          // placed on it.
          changed_.clear();
          changed_known_ = h264 && whole && picture_size_ == out;
        }
      }
      if (frame) {
        last_output_ = output;
        if (patched && before.settled) {
          // Exact where it changed, and as good as it gets elsewhere:
          // nothing to refresh. Over a picture still being refreshed the
          // refreshes start again, as after any change.
          refresh_ = before.refresh;
          settled_ = before.settled;
          finest_qp_ = before.finest_qp;
          stalls_ = before.stalls;
        } else if (h264 && !repeated && !patched) {
          after_encoded(change);
        }
        if (fresh) picture_hash_ = hash;
        SteadyTime encoded = clock_.now();
        count(*frame, encoded - decided, encoded, h264);
        if (!frames_.send(std::move(*frame), stop_)) return;
        SteadyTime sent = clock_.now();
        pacer_.sent(sent);
        last_sent_ = sent;
      }
    }
    // After a change the next grab starts as soon as the encoder is free:
    // the source holds it back to the frame interval.
    if (damaged) continue;
    Duration spent = clock_.now() - iteration;
    if (spent < interval) clock_.sleep_for(interval - spent, stop_);
  }
}

}  // namespace

void capture_loop(std::shared_ptr<CaptureControl> session, FrameSender frames, CaptureCallbacks callbacks,
                  std::function<void()> shared_area_hook, CaptureEnv env) {
  // Its pictures and its encoder, JPEG or H.264, count while the capture runs.
  core::large_objects::Hold hold(core::large_objects::Kind::Capture);
  CaptureThread thread(std::move(session), std::move(frames), std::move(callbacks), std::move(shared_area_hook), env);
  thread.run();
}

Result<void> spawn_capture(core::ThreadGroup& owner, std::shared_ptr<CaptureControl> session,
                           CaptureCallbacks callbacks, CaptureEnv env) {
  if (session->capture_running.exchange(true)) return {};
  auto sender = session->take_frame_sender();
  if (!sender) return {};
  auto hook = shared_area_hook();
  auto started =
      owner.start("zavc-capture", [s = std::move(session), tx = std::move(*sender), cb = std::move(callbacks),
                                   h = std::move(hook), env](std::stop_token stop) mutable {
        env.stop = std::move(stop);
        capture_loop(std::move(s), std::move(tx), std::move(cb), std::move(h), env);
      });
  if (!started) return fail(started.error().context("поток захвата не запустился"));
  return {};
}

}  // namespace zavc::host
