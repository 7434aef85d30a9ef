/*
 * Runs remote-session windows from opening to take-down, in a per-thread registry of entries found
 * by key. Decoded frames and session events are posted to the UI thread with the key alone, and
 * there they fill the window's facade; the facade's signals and the native window events go the
 * other way, as messages on the session's link. Timers, slots and posted calls look the entry up
 * anew each time, so one that comes after the window closed finds nothing and does nothing.
 * Closing takes the entry off the list first, then ends the session and hides the window.
 */
#include "ui/session_window/controller.hpp"

#include <QCloseEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::session_win {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";
constexpr int k_chat_rows_kept = 2000;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Later issues bring these; until then the click is logged and nothing else happens.
void stand_in(std::string_view what) { ZLOG_INFO(k_log, "ещё не сделано в окне сеанса", log::kv("action", what)); }

}  // namespace

// One open session window and its session.
struct SessionWindows::Entry {
  // Never reused within a registry: next_key_ only counts up, so a late callback cannot hit a
  // newer window.
  std::uint64_t key = 0;
  std::shared_ptr<SessionWindowHandle> window;
  SessionPorts ports;
  std::shared_ptr<viewer::PictureSlot<QImage>> slot;
  SessionWindowRequest request;
  OnClosed on_closed;
  std::chrono::steady_clock::time_point opened_at;
  // State of the input going out: the pointer's last position, wheel movement still being gathered
  // and the buttons held.
  PointerTracker pointer;
  WheelAccumulator wheel;
  HeldButtons buttons;
  // The counters' totals at the last stats_tick; the next tick shows the difference.
  std::uint64_t frames_seen = 0;
  std::uint64_t bytes_seen = 0;
  // The last size sent to the host in device pixels, 0 × 0 until one has been sent.
  std::array<std::uint16_t, 2> view_size{0, 0};
  bool can_send_files = false;
  bool hidden_in_background = false;
  // False just for a window opened mirrored, which attach() does not show; the first
  // reopen_session_window() then does the small-screen maximizing that attach() left out.
  bool first_show_done = true;
  std::unique_ptr<QTimer> stats_timer;
  std::unique_ptr<QTimer> refresh_timer;
  std::unique_ptr<QTimer> drag_timer;  // runs while files are dragged over the window
  QPointF drag_at;                     // where they are, in window coordinates
  std::unique_ptr<QObject> event_filter;

  SessionWindow& w() { return window->facade(); }
  // Two conditions at once: the switch in this window is on, and the host's side grants control.
  bool input_allowed() { return w().control_enabled() && w().control_granted(); }
};

namespace {

// The native events of one session window: keys to the host, release on
// focus loss, redraw nudges, the close button, dragged files.
class WindowEvents : public QObject {
 public:
  WindowEvents(std::uint64_t key, SessionWindows& registry) : key_(key), registry_(registry) {}

  // The facade is looked up for each event and may be null: attach() installs this filter before
  // it lists the entry, so the events of the first show() pass through untouched. Returning true
  // keeps an event from the window, false lets it through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = registry_.facade(key_);
    if (w == nullptr) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return key(*w, static_cast<QKeyEvent*>(event));
      case QEvent::FocusOut: {
        // With the focus gone, the release of a key held here goes to another window; without this
        // the host would keep that key down.
        release_all();
        return false;
      }
      case QEvent::FocusIn:
      case QEvent::Resize:
      case QEvent::Expose:
        // Expose also comes when a window gets covered or hidden, so it nudges only if the window
        // is exposed now. FocusIn and Resize always nudge.
        if (event->type() != QEvent::Expose || static_cast<QWindow*>(watched)->isExposed()) {
          SessionWindows::nudge_redraw(*w);
        }
        return false;
      case QEvent::Close:
        // Ignored and swallowed, so Qt does not close the window by itself: on_close_requested()
        // decides between hiding it and ending the session.
        event->ignore();
        // The registry may drop this filter: answer first, act afterwards.
        QTimer::singleShot(0, w, [key = key_] { SessionWindows::instance().on_close_requested(key); });
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove:
        w->set_files_dragged_over(true);
        event->accept();
        // Saves the position alone; the 40 ms timer behind drag_hover() does the sending, however
        // fast the drag events come.
        registry_.drag_hover(key_, static_cast<QDropEvent*>(event)->position());
        return false;
      case QEvent::DragLeave:
        w->set_files_dragged_over(false);
        registry_.drag_hover(key_, std::nullopt);
        return false;
      case QEvent::Drop:
        w->set_files_dragged_over(false);
        registry_.drag_hover(key_, std::nullopt);
        stand_in("dropped_files");
        return false;
      default:
        return false;
    }
  }

 private:
  bool key(SessionWindow& w, QKeyEvent* event);
  void release_all();

  std::uint64_t key_;
  SessionWindows& registry_;
};

}  // namespace

// Turns a decoded frame into an image over the same memory, or into a null image when the sizes do
// not fit. A 1920 × 1080 frame must bring exactly 2,073,600 words and gets rows of 7,680 bytes; a
// zero side, a side above 65535 or another word count is refused before the buffer is touched.
QImage rgb_to_image(viewer::DecodedFrame&& frame) {
  if (frame.width == 0 || frame.height == 0 || frame.rgb32.size() != frame.width * frame.height ||
      frame.width > 65535 || frame.height > 65535) {
    return {};
  }
  // The decoder's words are already RGB32: the image takes them over, no copy.
  using Words = viewer::Rgb32Pixels;
  // The vector moves to the heap so that its address holds for as long as any copy of the image
  // uses it; the image's cleanup function deletes it.
  auto words = std::make_unique<Words>(std::move(frame.rgb32));
  QImage image(
      reinterpret_cast<uchar*>(words->data()), static_cast<int>(frame.width), static_cast<int>(frame.height),
      static_cast<qsizetype>(frame.width * 4), QImage::Format_RGB32, [](void* p) { delete static_cast<Words*>(p); },
      words.get());
  // Ownership passes only once the image exists. A null image leaves the words with the
  // unique_ptr, which frees them; releasing earlier would leak them.
  if (!image.isNull()) words.release();
  return image;
}

// Builds the window around its facade. The chat model is set on the facade before build() runs, so
// the scene finds both in place when it loads "win". If the build fails, the half-made handle goes
// with the returned error.
Result<std::shared_ptr<SessionWindowHandle>> SessionWindowHandle::create() {
  std::shared_ptr<SessionWindowHandle> handle(new SessionWindowHandle());
  handle->facade_ = &handle->own<SessionWindow>();
  handle->chat_ = &handle->own<ui::ChatMessageModel>();
  handle->facade_->set_chat_messages(handle->chat_);
  ui::WindowSpec spec;
  spec.type = QStringLiteral("SessionWindow");
  spec.initial.insert(QStringLiteral("win"), QVariant::fromValue(static_cast<QObject*>(handle->facade_)));
  ZAVC_TRY(handle->build(spec));
  return handle;
}

SessionWindows::~SessionWindows() {
  // The run function closes every window before the application ends; one
  // left when the thread ends would outlive Qt and is let go untouched.
  if (QCoreApplication::instance() != nullptr) {
    close_all_windows();
  } else {
    // Each entry gets one extra owner on the heap that nothing deletes, so its count never falls
    // to zero and no Qt destructor runs without an application object.
    for (auto& e : entries_) new std::shared_ptr<Entry>(std::move(e));
  }
}

// One registry per thread, made at first use. Callers must be on the UI thread: anywhere else this
// gives another registry, an empty one, and each lookup fails. That is why the sinks below go
// through ui::post before they call it.
SessionWindows& SessionWindows::instance() {
  thread_local SessionWindows registry;
  return registry;
}

// Hands out a share of the entry, not a bare pointer: a handler that closes its own window still
// has a living entry until it returns.
std::shared_ptr<SessionWindows::Entry> SessionWindows::find(std::uint64_t key) const {
  for (const auto& e : entries_) {
    if (e->key == key) return e;
  }
  return nullptr;
}

std::vector<std::uint64_t> SessionWindows::keys() const {
  std::vector<std::uint64_t> out;
  for (const auto& e : entries_) out.push_back(e->key);
  return out;
}

// The pointer is borrowed and good only while the entry lives; look it up again after anything
// that may close the window. Null for an unknown key.
SessionWindow* SessionWindows::facade(std::uint64_t key) const {
  auto e = find(key);
  return e ? &e->w() : nullptr;
}

SessionWindowHandle* SessionWindows::window(std::uint64_t key) const {
  auto e = find(key);
  return e ? e->window.get() : nullptr;
}

// The sink holds the slot and the key but not the entry, so a session still decoding does not keep
// a closed window alive. The conversion runs on the caller's thread; only the showing is posted.
viewer::FrameSink SessionWindows::frame_sink(std::uint64_t key, std::shared_ptr<viewer::PictureSlot<QImage>> slot) {
  return [key, slot = std::move(slot)](viewer::DecodedFrame&& frame) {
    // Read before the move, since the warning below still needs them after the frame is given
    // away.
    const std::size_t width = frame.width, height = frame.height;
    const bool h264 = frame.h264;
    QImage image = rgb_to_image(std::move(frame));
    if (image.isNull()) {
      ZLOG_WARN(k_log, "кадр не того размера пропущен", log::kv("width", width), log::kv("height", height));
      return;
    }
    // The pixels wait in the slot and the posted call carries just the key; put() answers whether
    // a call has to be posted for this picture.
    if (slot->put(std::move(image), h264)) {
      ui::post([key] { SessionWindows::instance().present_frame(key); });
    }
  };
}

viewer::EventSink SessionWindows::event_sink(std::uint64_t key) {
  return [key](viewer::ViewerEvent event) {
    // The event sits behind a shared pointer, so copying the posted closure copies a pointer and
    // not the event. apply_event() then moves the event out, as the closure runs once.
    auto shared = std::make_shared<viewer::ViewerEvent>(std::move(event));
    ui::post([key, shared] { SessionWindows::instance().apply_event(key, std::move(*shared)); });
  };
}

Result<std::uint64_t> SessionWindows::open_session_window(core::Executor ex, viewer::ViewerSession session,
                                                          const SessionWindowRequest& request, OnClosed on_closed) {
  // The window first: when it cannot be built nothing is started, and the
  // dropped session closes its connection.
  auto window = SessionWindowHandle::create();
  if (!window) return std::unexpected(std::move(window).error());
  // Taken before the session starts because both sinks carry it; attach() must list the entry
  // under this same key.
  const std::uint64_t key = next_key_++;
  auto slot = std::make_shared<viewer::PictureSlot<QImage>>();
  viewer::SessionSetup setup;
  setup.frames = frame_sink(key, slot);
  setup.events = event_sink(key);
  setup.input_enabled = request.control_right;
  // Copied out before the session is moved away below; path_stats keeps this copy for as long as
  // the ports live.
  auto conn = session.conn;
  auto running = viewer::start_session(ex, std::move(session), std::move(setup));
  SessionPorts ports;
  ports.link = running.link;
  ports.counters = running.counters;
  ports.input_gate = running.input_enabled;
  ports.path_stats = [conn] { return conn.path_stats(); };
  ports.end = [running] { viewer::disconnect(running); };
  return attach(std::move(*window), key, request, std::move(ports), std::move(slot), std::move(on_closed));
}

// Opens a window for ports whose session is already running. Unlike open_session_window(), a
// failed build has something to stop, hence the call to ports.end.
Result<std::uint64_t> SessionWindows::open_with_ports(const SessionWindowRequest& request, SessionPorts ports,
                                                      std::shared_ptr<viewer::PictureSlot<QImage>> slot,
                                                      OnClosed on_closed) {
  auto built = SessionWindowHandle::create();
  if (!built) {
    // Nothing may keep the session going without a window.
    if (ports.end) ports.end();
    return std::unexpected(std::move(built).error());
  }
  const std::uint64_t key = next_key_++;
  return attach(std::move(*built), key, request, std::move(ports), std::move(slot), std::move(on_closed));
}

// Fills the facade, connects the handlers, starts the timers and shows the window, in that order.
// Values set before connect_callbacks() cannot run its handlers. The entry is listed last, so when
// the window does not come up there is nothing to take off the list, and on_closed is not called
// for it.
Result<std::uint64_t> SessionWindows::attach(std::shared_ptr<SessionWindowHandle> window, std::uint64_t key,
                                             const SessionWindowRequest& request, SessionPorts ports,
                                             std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed) {
  auto e = std::make_shared<Entry>();
  e->key = key;
  e->window = std::move(window);
  e->ports = std::move(ports);
  // A caller may pass no slot; an empty one of its own spares present_frame() a null check.
  e->slot = slot ? std::move(slot) : std::make_shared<viewer::PictureSlot<QImage>>();
  e->request = request;
  e->on_closed = std::move(on_closed);
  e->opened_at = std::chrono::steady_clock::now();
  e->first_show_done = !request.mirrored;

  SessionWindow& w = e->w();
  w.set_peer_name(qs(ids_with_spaces(request.peer_name)));
  w.set_header_detail(qs(ids_with_spaces(request.subtitle)));
  w.set_verification_code(qs(request.verification_code));
  w.set_link_details(request.files_only ? QStringLiteral("передача файлов")
                     : request.call     ? QStringLiteral("звонок")
                                        : QStringLiteral("JPEG"));
  w.set_screen_not_transmitted(request.files_only);
  w.set_call_only(request.call);
  if (request.call) {
    w.set_call_state(1);
    w.set_call_status_line(QStringLiteral("Соединяю…"));
    w.set_screen_placeholder_text(QStringLiteral("Звонок — экран не показывается"));
  }
  w.set_control_granted(request.control_right);
  w.set_control_status_text(qs(request.control_right ? k_allowed : k_not_allowed));
  w.set_clipboard_allowed(request.clipboard_right);
  w.set_clipboard_status_text(qs(request.clipboard_right ? k_allowed : k_not_allowed));
  w.set_control_enabled(request.control_right);
  w.set_clipboard_sync_on(request.clipboard_right);
  w.set_files_status_text(request.files_right ? QStringLiteral("Ждём хост") : QStringLiteral("Не разрешено"));
  // The gate is shared with the running session, so it has to start from the same right as the
  // window's switch. Ports without a gate are allowed.
  if (e->ports.input_gate) e->ports.input_gate->store(request.control_right);

  connect_callbacks(e);

  QQuickWindow& qw = e->window->window();
  auto filter = std::make_unique<WindowEvents>(key, *this);
  qw.installEventFilter(filter.get());
  e->event_filter = std::move(filter);

  e->stats_timer = std::make_unique<QTimer>();
  e->stats_timer->setInterval(1000);
  // The closure carries the key, not the entry: the entry owns the timer, and a shared pointer in
  // here would keep both alive for good.
  QObject::connect(e->stats_timer.get(), &QTimer::timeout, [key] { SessionWindows::instance().stats_tick(key); });
  e->stats_timer->start();
  e->refresh_timer = std::make_unique<QTimer>();
  e->refresh_timer->setInterval(400);
  QObject::connect(e->refresh_timer.get(), &QTimer::timeout, [key] { SessionWindows::instance().view_size_tick(key); });
  e->refresh_timer->start();

  if (request.call) qw.resize(1100, 700);
  if (request.mirrored) {
    ZLOG_INFO(k_log, "сеанс открыт в главном окне", log::kv("peer", request.peer_name), log::kv("call", request.call));
  } else {
    qw.show();
    // show() reports no failure itself; a window without a platform handle is how one is noticed
    // here.
    if (qw.handle() == nullptr) {
      // The window did not come up: the session must not stay connected.
      if (e->ports.end) e->ports.end();
      return fail("окно сеанса не показалось");
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!request.call && screen != nullptr) {
      // Compared in device pixels, so scaling does not count as a small screen: 1366 × 768 at
      // ratio 1 is maximized for its width, while 1440 × 900 at ratio 2 makes 2880 × 1800 and
      // keeps its size. One short side is enough, so 1600 × 899 is maximized too. Calls keep the
      // size set above.
      const QSize px = screen->size() * screen->devicePixelRatio();
      if (px.width() <= 1399 || px.height() <= 899) qw.showMaximized();
    }
    ZLOG_INFO(k_log, "окно сеанса открыто", log::kv("peer", request.peer_name));
  }
  entries_.push_back(e);
  windows_changed();
  return key;
}

void SessionWindows::connect_callbacks(const std::shared_ptr<Entry>& entry) {
  SessionWindow* w = &entry->w();
  const std::uint64_t key = entry->key;
  // Wraps a handler so that it finds its entry by key at each signal. The slot thus does not own
  // the entry, a signal after closing is dropped, and the local e keeps the entry alive while fn
  // runs.
  auto with = [key](auto fn) {
    return [key, fn](auto... args) {
      auto e = SessionWindows::instance().find(key);
      if (e) fn(*e, args...);
    };
  };
  auto& reg = *this;
  using W = SessionWindow;
  // Ends the session at once, whatever keep_in_background says; that hook is asked only when the
  // window itself is closed.
  QObject::connect(w, &W::disconnect, w, [key] { SessionWindows::instance().close_session_window(key); });
  QObject::connect(w, &W::fullscreen_requested, w, with([](Entry& e, bool on) {
                     QQuickWindow& qw = e.window->window();
                     if (on) {
                       qw.showFullScreen();
                     } else {
                       qw.showNormal();
                     }
                     e.w().set_fullscreen(on);
                   }));
  QObject::connect(w, &W::control_toggled, w, with([](Entry& e, bool on) {
                     // Once control is off, WindowEvents no longer forwards keys, so the release
                     // of a key held now would never reach the host.
                     if (!on) e.ports.link.send(wire::vm::ReleaseKeys{});
                   }));
  QObject::connect(w, &W::request_control, w, with([](Entry& e) {
                     // Marks the request as under way at once; the host's ControlAnswer later puts
                     // its own state in place of this one.
                     e.w().set_control_request_state(1);
                     e.ports.link.send(wire::vm::RequestControl{});
                   }));
  QObject::connect(w, &W::request_admin_mode, w, with([](Entry& e) {
                     e.w().set_admin_mode_state(1);
                     e.ports.link.send(wire::vm::AdminRequest{});
                   }));
  QObject::connect(w, &W::exit_admin_mode, w, with([](Entry& e) { e.ports.link.send(wire::vm::AdminLeave{}); }));
  QObject::connect(w, &W::send_ctrl_alt_del, w, with([](Entry& e) { e.ports.link.send(wire::vm::CtrlAltDel{}); }));
  QObject::connect(w, &W::extend_session, w, with([](Entry& e) { e.ports.link.send(wire::vm::ExtendSession{}); }));
  QObject::connect(w, &W::pointer_moved, w, with([](Entry& e, double x, double y) {
                     if (!e.input_allowed()) return;
                     // The tracker may give no position for a movement, and then nothing is sent.
                     if (auto at = e.pointer.move(x, y)) e.ports.link.send(wire::vm::MouseMove{(*at)[0], (*at)[1]});
                   }));
  QObject::connect(w, &W::mouse_button, w, with([](Entry& e, int button, bool pressed) {
                     // The permission is passed in instead of ending the handler early, so
                     // HeldButtons also learns of presses and releases that come while input is
                     // not allowed. One signal can yield several messages, or none.
                     for (auto c : e.buttons.apply(button, pressed, e.input_allowed())) {
                       e.ports.link.send(wire::vm::MouseButton{wire_button(c.button), c.pressed});
                     }
                   }));
  QObject::connect(w, &W::wheel_scrolled, w, with([](Entry& e, double dx, double dy) {
                     if (!e.input_allowed()) return;
                     if (auto steps = e.wheel.scroll(dx, dy))
                       e.ports.link.send(wire::vm::Scroll{(*steps)[0], (*steps)[1]});
                   }));
  QObject::connect(w, &W::watch_their_screen_toggled, w, with([](Entry& e, bool on) {
                     // Keys go first, so none stays held on a screen that is no longer watched
                     // here. The picture message goes out for both directions of the switch.
                     if (!on) e.ports.link.send(wire::vm::ReleaseKeys{});
                     e.ports.link.send(wire::vm::PictureShown{on});
                   }));
  QObject::connect(w, &W::choose_monitor, w, with([](Entry& e, int index) {
                     // The message carries one byte: without the range check the cast would turn
                     // 256 into monitor 0 and -1 into 255.
                     if (index < 0 || index > 255) return;
                     e.w().set_selected_monitor(index);
                     e.ports.link.send(wire::vm::SelectMonitor{static_cast<std::uint8_t>(index)});
                   }));
  QObject::connect(w, &W::choose_quality, w, with([](Entry& e, int index) {
                     if (index < 0 || index > 255) return;
                     e.ports.link.send(wire::vm::SetQuality{static_cast<std::uint8_t>(index)});
                   }));
  QObject::connect(w, &W::choose_frame_rate, w, with([](Entry& e, int value) {
                     // A value outside 0 to 255 is sent as 0 and not dropped: 60 goes as 60, while
                     // 300 and -1 both go as 0.
                     const auto rate = value < 0 || value > 255 ? 0u : static_cast<std::uint32_t>(value);
                     e.ports.link.send(wire::vm::SetFrameRate{rate});
                   }));
  // The hook is read at the click, so one set after the window opened still counts, and an unset
  // one makes the button do nothing.
  QObject::connect(w, &W::open_main_window, w, [&reg] {
    if (reg.hooks_.show_main_window) reg.hooks_.show_main_window();
  });
  QObject::connect(w, &W::change_shared_source, w, [&reg] {
    if (reg.hooks_.change_source) reg.hooks_.change_source();
  });
  QObject::connect(w, &W::open_received_folder, w, [] { macos::open_path(macos::downloads_dir()); });
  QObject::connect(w, &W::compact_view_toggled, w, [w](bool) {
    stand_in("compact_setting");
    nudge_redraw(*w);
  });
  // Clipboard exchange, files, calls, sound, chat sending, the separate
  // screen window and the pop-up menus arrive with their own controllers.
  QObject::connect(w, &W::clipboard_sync_toggled, w, [](bool) { stand_in("clipboard_sync_toggled"); });
  QObject::connect(w, &W::screen_share_clicked, w, [] { stand_in("screen_share_clicked"); });
  QObject::connect(w, &W::take_control_back, w, [] { stand_in("take_control_back"); });
  QObject::connect(w, &W::call_button_clicked, w, [] { stand_in("call_button_clicked"); });
  QObject::connect(w, &W::mic_toggled, w, [](bool) { stand_in("mic_toggled"); });
  QObject::connect(w, &W::remote_sound_toggled, w, [](bool) { stand_in("remote_sound_toggled"); });
  QObject::connect(w, &W::save_voice_settings, w, [] { stand_in("save_voice_settings"); });
  QObject::connect(w, &W::add_participant, w, [] { stand_in("add_participant"); });
  QObject::connect(w, &W::invite_by_id, w, [](const QString&) { stand_in("invite_by_id"); });
  QObject::connect(w, &W::pick_files, w, [] { stand_in("pick_files"); });
  QObject::connect(w, &W::pick_folder, w, [] { stand_in("pick_folder"); });
  QObject::connect(w, &W::send_chat_message, w, [](const QString&) { stand_in("send_chat_message"); });
  QObject::connect(w, &W::toggle_screen_window, w, [] { stand_in("toggle_screen_window"); });
  QObject::connect(w, &W::popup_requested, w, [](const QString& kind) { stand_in(kind.toStdString()); });
}

void SessionWindows::present_frame(std::uint64_t key) {
  auto e = find(key);
  if (!e) return;
  // Empty when an earlier call has already taken the picture; there is nothing new to show then.
  auto picture = e->slot->take();
  if (!picture) return;
  auto& [image, h264] = *picture;
  SessionWindow& w = e->w();
  w.set_frame_width(std::max(0, image.width()));
  w.set_frame_height(std::max(0, image.height()));
  w.set_link_details(qs(link_details(image.width(), image.height(), h264)));
  w.set_high_frame_rates(h264);
  // The picture's own size stands in as the resolution only until apply_info() has brought a
  // monitor list.
  if (w.monitors().isEmpty()) w.set_resolution_text(qs(screen_size_text(image.width(), image.height())));
  if (hooks_.call_view_picture) hooks_.call_view_picture(key, image);
  // Set last, so the width, height and link details already belong to this picture when the facade
  // gets it.
  w.set_remote_frame(image);
}

void SessionWindows::apply_event(std::uint64_t key, viewer::ViewerEvent event) {
  // Handled before the lookup, because closing takes the entry off the list and does its own
  // search. A second Closed for the same key finds no entry and changes nothing.
  if (auto* closed = std::get_if<viewer::Closed>(&event)) {
    close_session_window(key, closed->text);
    return;
  }
  auto e = find(key);
  if (!e) return;
  SessionWindow& w = e->w();
  std::visit(
      [&](auto& ev) {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, wire::hm::SessionInfo>) {
          apply_info(*e, ev);
        } else if constexpr (std::is_same_v<T, wire::hm::Chat>) {
          if (e->request.mirrored && e->request.call && hooks_.call_view_chat) hooks_.call_view_chat(key, ev.text);
          auto& rows = e->window->chat_rows();
          rows.append({QString(), qs(ev.text), false});
          // A chatty host cannot grow the window without end.
          if (rows.size() > k_chat_rows_kept) rows.remove(0, rows.size() - k_chat_rows_kept);
        } else if constexpr (std::is_same_v<T, wire::hm::OwnerActive>) {
          ZLOG_INFO(k_log, ev.active ? "владелец того компьютера взял мышь" : "владелец того компьютера отпустил мышь",
                    log::kv("active", ev.active));
          w.set_host_has_mouse(ev.active);
        } else if constexpr (std::is_same_v<T, wire::hm::ControlAnswer>) {
          ZLOG_INFO(k_log, "просьба об управлении", log::kv("state", static_cast<int>(ev.state)));
          const auto effect = control_answer_effect(static_cast<std::uint8_t>(ev.state));
          if (effect.granted) {
            if (e->ports.input_gate) e->ports.input_gate->store(true);
            w.set_control_granted(true);
            w.set_control_enabled(true);
          }
          w.set_control_request_state(effect.request_state);
        } else if constexpr (std::is_same_v<T, wire::hm::FeatureLevel>) {
          ZLOG_INFO(k_log, "хост 0.30: что умеет", log::kv("flags", ev.level));
          w.set_admin_mode_offered(true);
        } else if constexpr (std::is_same_v<T, wire::hm::InputState>) {
          ZLOG_INFO(k_log, "ввод на том компьютере", log::kv("state", static_cast<int>(ev.applied)),
                    log::kv("reason", ev.text));
          w.set_input_state(static_cast<int>(ev.applied));
          // The host's text is shown only while input is not applied; with Applied an older reason
          // is cleared.
          w.set_input_state_text(ev.applied != wire::InputApplied::Applied ? qs(ev.text) : QString());
        } else if constexpr (std::is_same_v<T, wire::hm::AdminState>) {
          ZLOG_INFO(k_log, "режим администратора", log::kv("state", static_cast<int>(ev.state)),
                    log::kv("note", ev.text));
          w.set_admin_mode_state(static_cast<int>(ev.state));
          w.set_admin_mode_text(qs(ev.text));
        } else if constexpr (std::is_same_v<T, wire::hm::SessionTime>) {
          w.set_time_limit_seconds(time_left_seconds(ev.left));
          w.set_time_limit_aux(time_left_seconds(ev.limit));
        } else if constexpr (std::is_same_v<T, wire::hm::Clipboard>) {
          // The session's clipboard thread comes with the clipboard exchange.
        } else {
          // Files, calls, the share state and the roster have their own controllers.
          ZLOG_DEBUG(k_log, "событие сеанса пока не показывается", log::kv("kind", event.index()));
        }
      },
      event);
}

// Carries the host's description of itself into the window. What is allowed here depends on two
// sides, the right this session was opened with and what the host accepts, so the request is
// consulted beside the message.
void SessionWindows::apply_info(Entry& e, const wire::hm::SessionInfo& info) {
  SessionWindow& w = e.w();
  const InfoView v = info_view(info);
  const bool right = e.request.control_right;
  w.set_control_granted(right && v.input_on_host ? w.control_granted() : false);
  w.set_control_status_text(qs(control_status_text(right, v.input_on_host)));
  w.set_clipboard_allowed(v.clipboard_on_host);
  w.set_clipboard_status_text(qs(v.clipboard_on_host ? k_allowed : k_not_allowed));
  QStringList labels, notes;
  for (const auto& s : v.monitors) labels << qs(s);
  for (const auto& s : v.monitor_notes) notes << qs(s);
  w.set_monitors(labels);
  w.set_monitor_notes(notes);
  w.set_selected_monitor(v.selected_monitor);
  // Without a resolution in the message the text on show stays.
  if (v.resolution) w.set_resolution_text(qs(*v.resolution));
  // Both must agree: the right asked for at opening and the host's acceptance. Either one missing
  // turns file sending off.
  e.can_send_files = e.request.files_right && v.files_accepted;
  w.set_file_transfer_allowed(e.can_send_files);
  w.set_folders_supported(v.folders);
  w.set_files_status_text(qs(files_status_text(e.request.files_right, v.files_accepted)));
  w.set_calls_supported(v.sound);
  w.set_screen_exchange_supported(v.screen_exchange);
  w.set_control_requestable((info.more_flags & 0x04) != 0);
  w.set_chat_available(v.chat);
  // A size already sent is told again after each info, past the equality check in send_view_size()
  // that would hold it back. Zero means none was sent yet, and view_size_tick() will do it.
  if (e.view_size[0] != 0 && e.view_size[1] != 0) {
    e.ports.link.send(wire::vm::ViewSize{e.view_size[0], e.view_size[1]});
  }
}

// Runs once a second, so the growth of a total since the last tick is the rate per second: 1500
// frames after 1470 shows 30. Without counters nothing is updated, the path included.
void SessionWindows::stats_tick(std::uint64_t key) {
  auto e = find(key);
  if (!e || !e->ports.counters) return;
  SessionWindow& w = e->w();
  // Relaxed order is enough: the numbers are only displayed, and no other data is read on the
  // strength of them.
  const std::uint64_t frames = e->ports.counters->frames_received.load(std::memory_order_relaxed);
  const std::uint64_t bytes = e->ports.counters->bytes_received.load(std::memory_order_relaxed);
  // A total below the last one counts as 0; the unsigned subtraction would otherwise wrap to a
  // huge rate.
  w.set_fps_text(qs(fps_text(frames >= e->frames_seen ? frames - e->frames_seen : 0)));
  w.set_bitrate_text(qs(bitrate_text(bytes >= e->bytes_seen ? bytes - e->bytes_seen : 0)));
  e->frames_seen = frames;
  e->bytes_seen = bytes;
  if (!e->ports.path_stats) return;
  const p2p::PathStats path = e->ports.path_stats();
  // Between paths the last latency and route stay on show.
  if (!path.selected) return;
  // Any kind but Direct is shown as a relay, with the warning on.
  const bool relay = path.kind != p2p::PathKind::Direct;
  w.set_latency_text(qs(latency_text(path.rtt)));
  w.set_connection_warning(relay);
  w.set_connection_text(qs(relay ? k_route_relay : k_route_direct));
}

// Tells the host how large the picture is drawn here. It polls every 400 ms, so a drag of the
// window's edge sends a few sizes and not one per resize event.
void SessionWindows::view_size_tick(std::uint64_t key) {
  auto e = find(key);
  if (!e) return;
  SessionWindow& w = e->w();
  const double scale = e->window->window().effectiveDevicePixelRatio();
  auto px = [scale](double v) {
    // Layout units become device pixels, rounded and held within 16 bits: 640.4 at scale 2 gives
    // 1281. A value that is not finite becomes 0, as its cast to an integer would be undefined.
    const double r = std::round(v * scale);
    return static_cast<std::uint16_t>(std::isfinite(r) ? std::clamp(r, 0.0, 65535.0) : 0.0);
  };
  const std::uint16_t width = px(w.fit_width());
  const std::uint16_t height = px(w.fit_height());
  // A side under 64 pixels is not reported, so the host keeps the last size it was told.
  if (width < 64 || height < 64) return;
  send_view_size(*e, width, height);
}

void SessionWindows::send_view_size(Entry& e, std::uint16_t width, std::uint16_t height) {
  if (e.view_size == std::array<std::uint16_t, 2>{width, height}) return;
  // Checked before view_size is stored: a size the host cannot take yet is not marked as sent, and
  // the next tick tries again.
  if (!wire::host_accepts(e.ports.link.caps(), wire::vm::ViewSize{})) return;
  e.view_size = {width, height};
  e.ports.link.send(wire::vm::ViewSize{width, height});
}

void SessionWindows::apply_key(std::uint64_t key, std::uint8_t vk, bool pressed) {
  auto e = find(key);
  if (e && e->input_allowed()) e->ports.link.send(wire::vm::Key{vk, pressed});
}

// Sent without asking input_allowed(), since keys may still be down on the host after control was
// switched off. The buttons held here are forgotten along with them.
void SessionWindows::release_keys(std::uint64_t key) {
  auto e = find(key);
  if (!e) return;
  e->ports.link.send(wire::vm::ReleaseKeys{});
  e->buttons.clear();
}

// A position starts the timer or just moves the point for one already running; no position stops
// it. The host's pointer thus follows files dragged over the window, at up to 25 moves a second.
void SessionWindows::drag_hover(std::uint64_t key, std::optional<QPointF> at) {
  auto e = find(key);
  if (!e) return;
  if (!at) {
    e->drag_timer.reset();
    return;
  }
  e->drag_at = *at;
  if (e->drag_timer) return;
  e->drag_timer = std::make_unique<QTimer>();
  e->drag_timer->setInterval(40);
  QObject::connect(e->drag_timer.get(), &QTimer::timeout, [key] { SessionWindows::instance().drag_hover_tick(key); });
  e->drag_timer->start();
}

void SessionWindows::drag_hover_tick(std::uint64_t key) {
  auto e = find(key);
  if (!e || !e->input_allowed()) return;
  SessionWindow& w = e->w();
  if (w.screen_not_transmitted() || w.frame_width() < 1) return;
  // The drawn picture, zoom and pan included.
  auto* picture = e->window->window().findChild<QQuickItem*>(QStringLiteral("remote_picture"));
  // The item may not be in the scene yet, and a side of 1 or less is no picture to point at; the
  // check also keeps the divisions below from dividing by zero.
  if (picture == nullptr || picture->width() <= 1 || picture->height() <= 1) return;
  const QPointF p = picture->mapFromScene(e->drag_at);
  // The position as a share of the picture, the form pointer.move() also gets from pointer_moved:
  // 200 across a picture 800 wide is 0.25.
  const double x = p.x() / picture->width();
  const double y = p.y() / picture->height();
  // Written as a negated range so that a NaN, which fails each comparison, is turned away as well.
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return;
  if (auto at = e->pointer.move(x, y)) e->ports.link.send(wire::vm::MouseMove{(*at)[0], (*at)[1]});
}

void SessionWindows::close_session_window(std::uint64_t key, std::optional<std::string> reason) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [key](const auto& e) { return e->key == key; });
  if (it == entries_.end()) return;
  // This copy keeps the entry alive through take_down() once the list has let go of it. Erasing
  // first means that a hook which closes the same key again finds nothing, so the session is ended
  // once.
  auto entry = *it;
  entries_.erase(it);
  take_down(entry, std::move(reason));
  windows_changed();
}

void SessionWindows::close_all_windows() {
  // The list is emptied before any window goes down: a hook may call back into the registry
  // without disturbing this loop. The tray menu is not rebuilt here, unlike after a single close.
  auto all = std::move(entries_);
  entries_.clear();
  for (auto& e : all) take_down(e, std::nullopt);
}

// The entry must already be off the list. The session ends first, then the timers, so nothing
// polls a link that is going away; the reason is empty when the close came from this side.
void SessionWindows::take_down(const std::shared_ptr<Entry>& e, std::optional<std::string> reason) {
  ZLOG_INFO(k_log, "окно сеанса закрыто", log::kv("reason", reason ? *reason : std::string("закрыто здесь")));
  if (e->ports.end) e->ports.end();
  e->stats_timer.reset();
  e->refresh_timer.reset();
  e->drag_timer.reset();
  QQuickWindow& qw = e->window->window();
  // Removed before the window is hidden, so the events caused by hiding do not come back through
  // the filter.
  qw.removeEventFilter(e->event_filter.get());
  if (e->w().fullscreen()) qw.showNormal();
  qw.hide();
  if (e->on_closed) {
    // Moved out and cleared before the call, so the hook runs at most once and may do as it likes
    // with the entry meanwhile.
    auto hook = std::move(e->on_closed);
    e->on_closed = nullptr;
    hook(std::move(reason), std::chrono::steady_clock::now() - e->opened_at);
  }
  // The filter may be on the stack of this very event: drop it later.
  if (ui::loop_running()) {
    // Deferred deletion needs a running event loop. Without one the filter stays with the entry
    // and is destroyed together with it.
    e->event_filter.release()->deleteLater();
  }
}

// The window's close button. With keep_in_background the session and its entry stay and only the
// picture is stopped and the window hidden; otherwise this is a full close.
void SessionWindows::on_close_requested(std::uint64_t key) {
  if (hooks_.keep_in_background && hooks_.keep_in_background()) {
    auto e = find(key);
    if (!e) return;
    e->hidden_in_background = true;
    e->ports.link.send(wire::vm::PictureShown{false});
    e->window->window().hide();
    // The flag belongs to the registry, not the window: the notice comes once, whichever window is
    // hidden first.
    if (!background_notice_shown_) {
      background_notice_shown_ = true;
      const std::string title = "Сеанс продолжается в фоне";
      const std::string text =
          "Открыть окно, завершить звонок или отключиться — в меню значка у часов (правая кнопка).";
      if (hooks_.notify) {
        hooks_.notify(title, text);
      } else {
        macos::notify(title, text);
      }
    }
    windows_changed();
    return;
  }
  close_session_window(key);
}

// Brings back a window hidden in the background, or shows a mirrored one for the first time. A key
// that has gone only gets the tray menu rebuilt, which drops a stale item that led here.
void SessionWindows::reopen_session_window(std::uint64_t key) {
  auto e = find(key);
  if (!e) {
    windows_changed();
    return;
  }
  if (e->hidden_in_background) {
    e->hidden_in_background = false;
    // The picture was stopped on hiding; it starts again only if the viewer had not switched it
    // off in the window.
    if (e->w().watch_their_screen()) e->ports.link.send(wire::vm::PictureShown{true});
  }
  const bool first_show = !e->first_show_done;
  e->first_show_done = true;
  QQuickWindow& qw = e->window->window();
  qw.show();
  // Clears the minimized bit alone, so a maximized window comes back maximized.
  qw.setWindowStates(qw.windowStates() & ~Qt::WindowMinimized);
  if (first_show && !e->request.call) {
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
      const QSize px = s->size() * s->devicePixelRatio();
      if (px.width() <= 1399 || px.height() <= 899) qw.showMaximized();
    }
  }
  qw.raise();
  qw.requestActivate();
  nudge_redraw(e->w());
  windows_changed();
}

// Flips a property now and back 250 ms later: two changes for the scene to react to, and the value
// ends as it began.
void SessionWindows::nudge_redraw(SessionWindow& window) {
  window.set_relayout_toggle(!window.relayout_toggle());
  // The timer's context already drops the call when the facade goes; the pointer guards the access
  // a second time.
  QPointer<SessionWindow> weak(&window);
  QTimer::singleShot(250, &window, [weak] {
    if (weak) weak->set_relayout_toggle(!weak->relayout_toggle());
  });
}

void SessionWindows::windows_changed() {
  if (hooks_.rebuild_tray_menu) hooks_.rebuild_tray_menu();
}

namespace {

// Gives keys to the host while control is on and granted. False leaves a key to the window, which
// the chat field needs while it has the focus.
bool WindowEvents::key(SessionWindow& w, QKeyEvent* event) {
  if (!w.control_enabled() || !w.control_granted() || w.chat_input_focused()) return false;
  if (auto vk = x_key_to_vk(event->nativeScanCode())) {
    // The key goes through the registry, which checks the permission again and holds the link.
    SessionWindows::instance().apply_key(key_, *vk, event->type() == QEvent::KeyPress);
  }
  // Swallowed even when it has no virtual-key code, so that a key meant for the host does not also
  // act on this window.
  return true;
}

void WindowEvents::release_all() { SessionWindows::instance().release_keys(key_); }

}  // namespace

}  // namespace zavc::session_win
