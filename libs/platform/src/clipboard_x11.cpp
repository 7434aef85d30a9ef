// The CLIPBOARD selection: one hidden window and one thread per object. The
// thread owns the connection: it serves paste requests of other programs
// (TARGETS, UTF8_STRING, text/plain;charset=utf-8; INCR for large texts) and
// runs this object's own reads and writes, which callers hand it as jobs.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "x11.hpp"
#include "zavc/core/panic.hpp"
#include "zavc/platform/clipboard.hpp"

namespace zavc::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto k_answer_wait = 1500ms;  // the owner's answer, or the next INCR piece
constexpr auto k_paste_idle = 5s;       // a paste of ours that the requestor stopped taking
constexpr std::size_t k_max_piece = 256 * 1024;

std::atomic<std::uint64_t> g_next_id{1};
// Hidden windows of this process's clipboards and their ids: tells a text
// that another session's clipboard thread wrote from one the user copied.
std::mutex g_windows_mutex;
std::map<Window, std::uint64_t> g_windows;

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard(std::unique_ptr<x11::Connection> conn, int wake_fd)
      : conn_(std::move(conn)), wake_fd_(wake_fd), id_(g_next_id.fetch_add(1)) {
    Display* d = conn_->get();
    clipboard_ = conn_->atom("CLIPBOARD");
    utf8_ = conn_->atom("UTF8_STRING");
    plain_ = conn_->atom("text/plain;charset=utf-8");
    targets_ = conn_->atom("TARGETS");
    incr_ = conn_->atom("INCR");
    prop_ = conn_->atom("ZAVC_CLIPBOARD");
    win_ = XCreateSimpleWindow(d, conn_->root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, win_, PropertyChangeMask);
    int err = 0;
    if (XFixesQueryExtension(d, &fixes_event_, &err) != 0) {
      XFixesSelectSelectionInput(d, conn_->root(), clipboard_,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    } else {
      fixes_event_ = -1;
    }
    long max_req = XExtendedMaxRequestSize(d);
    if (max_req == 0) max_req = XMaxRequestSize(d);
    piece_ = std::min<std::size_t>(k_max_piece, static_cast<std::size_t>(max_req) * 4 - 1024);
    XSync(d, False);
    {
      std::lock_guard lock(g_windows_mutex);
      g_windows[win_] = id_;
    }
    thread_ = core::named_thread("zavc-clip-x11", [this] { run(); });
  }

  ~X11Clipboard() override {
    {
      std::lock_guard lock(jobs_mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard lock(g_windows_mutex);
      g_windows.erase(win_);
    }
    XDestroyWindow(conn_->get(), win_);
    XSync(conn_->get(), False);
    close(wake_fd_);
  }

  Result<std::optional<ClipText>> read_text() override {
    Job job;
    job.write = false;
    auto answer = job.read_done.get_future();
    if (!post(std::move(job))) return fail("буфер обмена закрыт");
    return answer.get();
  }

  Result<void> write_text(std::string text) override {
    Job job;
    job.write = true;
    job.text = std::move(text);
    auto answer = job.write_done.get_future();
    if (!post(std::move(job))) return fail("буфер обмена закрыт");
    return answer.get();
  }

  std::uint64_t id() const override { return id_; }

 private:
  struct Job {
    bool write = false;
    std::string text;
    std::promise<Result<std::optional<ClipText>>> read_done;
    std::promise<Result<void>> write_done;
  };
  struct Paste {  // an INCR transfer of our text to another program
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    std::shared_ptr<const std::string> text;
    std::size_t offset = 0;
    SteadyClock::time_point last;
  };
  struct Reading {
    Job job;
    std::uint64_t writer = 0;
    std::uint64_t events_at_start = 0;
    bool incr = false;
    std::string data;
    SteadyClock::time_point last;
  };

  bool post(Job job) {
    {
      std::lock_guard lock(jobs_mutex_);
      if (stopping_ || conn_->dead()) return false;
      jobs_.push_back(std::move(job));
    }
    wake();
    return true;
  }

  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }

  void run() {
    Display* d = conn_->get();
    for (;;) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        handle(ev);
      }
      bool stop = false;
      std::optional<Job> next;
      {
        std::lock_guard lock(jobs_mutex_);
        stop = stopping_ || conn_->dead();
        if (!stop && !reading_ && !jobs_.empty()) {
          next.emplace(std::move(jobs_.front()));
          jobs_.pop_front();
        }
      }
      if (stop) break;
      if (next) {
        if (next->write) {
          do_write(std::move(*next));
        } else {
          start_read(std::move(*next));
        }
      }
      auto now = SteadyClock::now();
      if (reading_ && now - reading_->last > k_answer_wait) {
        finish_read(fail("программа с буфером обмена не ответила"));
      }
      std::erase_if(pastes_, [&](const Paste& p) { return now - p.last > k_paste_idle; });
      if (XEventsQueued(d, QueuedAfterFlush) > 0) continue;
      {
        std::lock_guard lock(jobs_mutex_);
        if (!reading_ && !jobs_.empty()) continue;
      }
      int timeout = -1;
      if (reading_) timeout = 100;
      if (!pastes_.empty()) timeout = 1000;
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN) != 0) {
        std::uint64_t n = 0;
        [[maybe_unused]] auto r = ::read(wake_fd_, &n, sizeof n);
      }
    }
    if (reading_) finish_read(fail("буфер обмена закрыт"));
    std::deque<Job> left;
    {
      std::lock_guard lock(jobs_mutex_);
      left.swap(jobs_);
    }
    for (auto& j : left) {
      if (j.write) {
        j.write_done.set_value(fail("буфер обмена закрыт"));
      } else {
        j.read_done.set_value(fail("буфер обмена закрыт"));
      }
    }
  }

  void do_write(Job job) {
    Display* d = conn_->get();
    x11::ErrorTrap trap(d);
    XSetSelectionOwner(d, clipboard_, win_, CurrentTime);
    if (XGetSelectionOwner(d, clipboard_) != win_ || trap.failed()) {
      job.write_done.set_value(fail("буфер обмена не занять"));
      return;
    }
    own_text_ = std::make_shared<const std::string>(std::move(job.text));
    owned_ = true;
    job.write_done.set_value({});
  }

  void start_read(Job job) {
    Display* d = conn_->get();
    if (fixes_event_ >= 0 && cache_ && cache_->first == selection_events_) {
      job.read_done.set_value(cache_->second);
      return;
    }
    std::uint64_t events = selection_events_;
    Window owner = XGetSelectionOwner(d, clipboard_);
    if (owner == None) {
      remember(events, std::nullopt);
      job.read_done.set_value(std::optional<ClipText>{});
      return;
    }
    if (owner == win_ && owned_) {
      job.read_done.set_value(std::optional<ClipText>(ClipText{*own_text_, id_}));
      return;
    }
    Reading r;
    {
      std::lock_guard lock(g_windows_mutex);
      auto it = g_windows.find(owner);
      if (it != g_windows.end()) r.writer = it->second;
    }
    r.job = std::move(job);
    r.events_at_start = events;
    r.last = SteadyClock::now();
    reading_.emplace(std::move(r));
    XDeleteProperty(d, win_, prop_);
    XConvertSelection(d, clipboard_, utf8_, prop_, win_, CurrentTime);
    XFlush(d);
  }

  void remember(std::uint64_t events, const std::optional<ClipText>& value) { cache_.emplace(events, value); }

  void finish_read(Result<std::optional<ClipText>> result) {
    if (result) remember(reading_->events_at_start, *result);
    reading_->job.read_done.set_value(std::move(result));
    reading_.reset();
  }

  void finish_read_text() {
    std::string data = std::move(reading_->data);
    ClipText t{std::move(data), reading_->writer};
    finish_read(std::optional<ClipText>(std::move(t)));
  }

  struct Property {
    Atom type = None;
    std::string bytes;
    bool too_long = false;
  };

  // Reads and deletes our property; nothing when it is absent.
  std::optional<Property> take_property() {
    Display* d = conn_->get();
    Property out;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long words = static_cast<long>(k_clipboard_read_limit / 4 + 1);
    int rc = XGetWindowProperty(d, win_, prop_, 0, words, True, AnyPropertyType, &out.type, &format, &n, &after, &data);
    if (rc == Success && out.type != None && format == 8 && data != nullptr) {
      out.bytes.assign(reinterpret_cast<const char*>(data), n);
    }
    if (data != nullptr) XFree(data);
    if (rc != Success || out.type == None) return std::nullopt;
    out.too_long = after > 0 || out.bytes.size() > k_clipboard_read_limit;
    return out;
  }

  bool text_type(Atom type) const { return type == utf8_ || type == plain_; }

  void handle(const XEvent& ev) {
    Display* d = conn_->get();
    if (fixes_event_ >= 0 && ev.type == fixes_event_ + XFixesSelectionNotify) {
      ++selection_events_;
      return;
    }
    switch (ev.type) {
      case SelectionNotify: {
        const XSelectionEvent& s = ev.xselection;
        if (!reading_ || reading_->incr || s.requestor != win_ || s.selection != clipboard_) return;
        if (s.property == None) {
          finish_read(std::optional<ClipText>{});
          return;
        }
        auto prop = take_property();
        if (!prop) {
          finish_read(std::optional<ClipText>{});
          return;
        }
        if (prop->type == incr_) {
          // Deleting the property (done above) asks the owner for the first piece.
          reading_->incr = true;
          reading_->last = SteadyClock::now();
          XFlush(d);
          return;
        }
        if (!text_type(prop->type)) {
          finish_read(std::optional<ClipText>{});
          return;
        }
        if (prop->too_long) {
          finish_read(fail("текст в буфере обмена слишком длинный"));
          return;
        }
        reading_->data = std::move(prop->bytes);
        finish_read_text();
        return;
      }
      case PropertyNotify: {
        const XPropertyEvent& p = ev.xproperty;
        if (p.window == win_ && p.atom == prop_ && p.state == PropertyNewValue && reading_ && reading_->incr) {
          auto prop = take_property();
          if (!prop) return;
          reading_->last = SteadyClock::now();
          if (prop->bytes.empty() && !prop->too_long) {
            if (text_type(prop->type)) {
              finish_read_text();
            } else {
              finish_read(std::optional<ClipText>{});
            }
            return;
          }
          if (prop->too_long || reading_->data.size() + prop->bytes.size() > k_clipboard_read_limit) {
            finish_read(fail("текст в буфере обмена слишком длинный"));
            return;
          }
          reading_->data += prop->bytes;
          return;
        }
        if (p.state == PropertyDelete) continue_paste(p.window, p.atom);
        return;
      }
      case SelectionRequest:
        answer(ev.xselectionrequest);
        return;
      case SelectionClear:
        if (ev.xselectionclear.window == win_ && ev.xselectionclear.selection == clipboard_) {
          owned_ = false;
          own_text_.reset();
        }
        return;
      default:
        return;
    }
  }

  void answer(const XSelectionRequestEvent& req) {
    Display* d = conn_->get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    Atom property = req.property == None ? req.target : req.property;
    x11::ErrorTrap trap(d);
    if (owned_ && req.selection == clipboard_ && req.owner == win_) {
      if (req.target == targets_) {
        Atom list[] = {targets_, utf8_, plain_};
        XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 3);
        reply.property = property;
      } else if (text_type(req.target)) {
        const std::string& text = *own_text_;
        if (text.size() <= piece_) {
          XChangeProperty(d, req.requestor, property, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else {
          XSelectInput(d, req.requestor, PropertyChangeMask);
          long size = static_cast<long>(text.size());
          XChangeProperty(d, req.requestor, property, incr_, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          pastes_.push_back(Paste{req.requestor, property, req.target, own_text_, 0, SteadyClock::now()});
        }
        reply.property = property;
      }
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }

  // The requestor took the last piece: the next one, then an empty end mark.
  void continue_paste(Window w, Atom property) {
    auto it = std::find_if(pastes_.begin(), pastes_.end(),
                           [&](const Paste& p) { return p.requestor == w && p.property == property; });
    if (it == pastes_.end()) return;
    Display* d = conn_->get();
    x11::ErrorTrap trap(d);
    std::size_t left = it->text->size() - it->offset;
    std::size_t n = std::min(left, piece_);
    XChangeProperty(d, w, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->text->data() + it->offset), static_cast<int>(n));
    it->offset += n;
    it->last = SteadyClock::now();
    if (n == 0 || trap.failed()) {
      XSelectInput(d, w, NoEventMask);
      pastes_.erase(it);
    }
    XFlush(d);
  }

  std::unique_ptr<x11::Connection> conn_;
  int wake_fd_;
  std::uint64_t id_;
  Window win_ = None;
  Atom clipboard_ = None, utf8_ = None, plain_ = None, targets_ = None, incr_ = None, prop_ = None;
  int fixes_event_ = -1;
  std::size_t piece_ = k_max_piece;

  std::mutex jobs_mutex_;
  std::deque<Job> jobs_;
  bool stopping_ = false;

  // The thread's own.
  bool owned_ = false;
  std::shared_ptr<const std::string> own_text_;
  std::vector<Paste> pastes_;
  std::optional<Reading> reading_;
  std::uint64_t selection_events_ = 0;
  // The last read's answer and the owner-change count it was made at: with
  // XFixes, no owner change since means nothing to fetch again.
  std::optional<std::pair<std::uint64_t, std::optional<ClipText>>> cache_;

  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<Clipboard>> open_clipboard() {
  ZAVC_ASSIGN_OR_RETURN(auto conn, x11::Connection::open());
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(errno_error("буфер обмена недоступен", errno));
  return std::unique_ptr<Clipboard>(new X11Clipboard(std::move(conn), fd));
}

}  // namespace zavc::platform
