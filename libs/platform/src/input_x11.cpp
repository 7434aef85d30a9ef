// The XTest input simulator. A key goes to the key in its place on this
// keyboard, so the desktop's own layout types it; a key the keymap lacks,
// and every typed character, go through spare key codes (codes without
// symbols) that are mapped to the wanted keysym just before use. The keymap
// is followed as it changes: a new layout never meets a stale map.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <map>
#include <thread>
#include <vector>

#include "input_keymap.hpp"
#include "x11.hpp"
#include "zavc/core/text.hpp"
#include "zavc/platform/input.hpp"

namespace zavc::macos {
namespace {

namespace x11 = platform::x11;

// Clients re-read the keymap when told it changed; a spare code is not
// remapped again until they had the chance.
constexpr auto k_remap_pause = std::chrono::milliseconds(25);

class XTestSimulator final : public InputSimulator {
 public:
  explicit XTestSimulator(std::unique_ptr<x11::Connection> conn) : conn_(std::move(conn)), map_(conn_->get()) {
    for (KeyCode k : map_.empty_codes()) spares_.push_back({k, NoSymbol});
  }

  ~XTestSimulator() override {
    if (conn_->dead()) return;
    Display* d = conn_->get();
    for (KeyCode k : held_keys_) XTestFakeKeyEvent(d, k, False, CurrentTime);
    for (unsigned b = 0; b < held_buttons_.size(); ++b) {
      if (held_buttons_[b]) XTestFakeButtonEvent(d, b + 1, False, CurrentTime);
    }
    // Leave the spare codes as empty as they were.
    for (auto& s : spares_) {
      if (s.sym != NoSymbol) bind(s, NoSymbol);
    }
    XSync(d, False);
  }

  Result<void> move_to(std::int32_t x, std::int32_t y) override {
    return run([&](Display* d) { XTestFakeMotionEvent(d, -1, x, y, CurrentTime); });
  }

  Result<void> button(MouseButton button, bool down) override {
    unsigned index = button == MouseButton::Left ? 0 : button == MouseButton::Middle ? 1 : 2;
    held_buttons_[index] = down;
    return run([&](Display* d) { XTestFakeButtonEvent(d, index + 1, down ? True : False, CurrentTime); });
  }

  Result<void> scroll(ScrollAxis axis, std::int32_t lines) override {
    if (lines == 0) return {};
    unsigned b = axis == ScrollAxis::Vertical ? (lines > 0 ? 5 : 4) : (lines > 0 ? 7 : 6);
    std::int64_t n = lines > 0 ? std::int64_t{lines} : -std::int64_t{lines};
    return run([&](Display* d) {
      for (std::int64_t i = 0; i < n; ++i) {
        XTestFakeButtonEvent(d, b, True, CurrentTime);
        XTestFakeButtonEvent(d, b, False, CurrentTime);
      }
    });
  }

  Result<void> key(std::uint16_t vk, bool down) override {
    if (conn_->dead()) return fail("связь с X-сервером потеряна");
    follow_keymap();
    KeyCode code = 0;
    auto pressed = pressed_.find(vk);
    if (pressed != pressed_.end()) {
      code = pressed->second;
    } else if (!down) {
      return {};  // nothing of ours to let go
    } else {
      ZAVC_ASSIGN_OR_RETURN(code, code_for(vk));
    }
    auto held = std::find(held_keys_.begin(), held_keys_.end(), code);
    if (down) {
      pressed_[vk] = code;
      if (held == held_keys_.end()) held_keys_.push_back(code);
    } else {
      pressed_.erase(vk);
      // Two virtual keys may share a place (Shift and left Shift).
      bool other = std::any_of(pressed_.begin(), pressed_.end(), [code](const auto& p) { return p.second == code; });
      if (other) return {};
      if (held != held_keys_.end()) held_keys_.erase(held);
    }
    return run([&](Display* d) { XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime); });
  }

  Result<void> type_text(std::string_view utf8) override {
    std::vector<KeySym> syms;
    for (std::size_t i = 0; i < utf8.size();) {
      if (auto ks = char_to_keysym(text::decode_one(utf8, i))) syms.push_back(*ks);
    }
    if (syms.empty()) return {};
    if (conn_->dead()) return fail("связь с X-сервером потеряна");
    follow_keymap();
    if (spares_.empty()) return fail("нет свободной клавиши для ввода текста");
    std::size_t i = 0;
    while (i < syms.size()) {
      // As many characters as there are spare codes for their distinct symbols.
      std::vector<KeySym> distinct;
      std::size_t j = i;
      for (; j < syms.size(); ++j) {
        if (std::find(distinct.begin(), distinct.end(), syms[j]) != distinct.end()) continue;
        if (distinct.size() == spares_.size()) break;
        distinct.push_back(syms[j]);
      }
      auto bound = spare_for(distinct);
      if (!bound) return std::unexpected(bound.error());
      auto r = run([&](Display* d) {
        for (std::size_t k = i; k < j; ++k) {
          KeyCode code = (*bound)[static_cast<std::size_t>(std::find(distinct.begin(), distinct.end(), syms[k]) -
                                                           distinct.begin())];
          XTestFakeKeyEvent(d, code, True, CurrentTime);
          XTestFakeKeyEvent(d, code, False, CurrentTime);
        }
      });
      if (!r) return r;
      i = j;
      if (i < syms.size()) {
        std::this_thread::sleep_for(k_remap_pause);
        follow_keymap();
      }
    }
    return {};
  }

 private:
  struct Spare {
    KeyCode code;
    KeySym sym;  // what this simulator bound it to
  };

  template <class F>
  Result<void> run(F&& f) {
    if (conn_->dead()) return fail("связь с X-сервером потеряна");
    x11::ErrorTrap trap(conn_->get());
    f(conn_->get());
    if (trap.failed()) return fail("X-сервер отклонил событие ввода");
    return {};
  }

  // The key in the virtual key's place; else one that types its keysym in
  // the group in force; else a spare code bound to it.
  Result<KeyCode> code_for(std::uint16_t vk) {
    if (auto name = vk_to_key_name(vk)) {
      if (KeyCode code = map_.key_named(*name)) return code;
    }
    auto keysym = vk_to_keysym(vk);
    if (!keysym) return fail("клавиши нет на этой клавиатуре");
    if (KeyCode code = map_.typing(*keysym)) return code;
    ZAVC_ASSIGN_OR_RETURN(auto spare, spare_for({*keysym}));
    return spare[0];
  }

  // A new layout replaces the whole map, bindings of spare codes included,
  // and may give symbols to codes that had none.
  void follow_keymap() {
    if (!map_.follow()) return;
    std::vector<Spare> kept;
    for (Spare s : spares_) {
      const KeySym now = map_.first_symbol(s.code);
      if (now == NoSymbol) {
        kept.push_back({s.code, NoSymbol});
      } else if (now == s.sym) {
        kept.push_back(s);
      }
    }
    for (KeyCode k : map_.empty_codes()) {
      if (std::none_of(kept.begin(), kept.end(), [k](const Spare& s) { return s.code == k; })) {
        kept.push_back({k, NoSymbol});
      }
    }
    spares_ = std::move(kept);
    if (next_ >= spares_.size()) next_ = 0;
  }

  void bind(Spare& s, KeySym sym) {
    std::vector<KeySym> syms(static_cast<std::size_t>(std::max(map_.columns(), 2)), NoSymbol);
    if (sym != NoSymbol) syms[0] = syms[1] = sym;  // the same with and without Shift
    XChangeKeyboardMapping(conn_->get(), s.code, static_cast<int>(syms.size()), syms.data(), 1);
    s.sym = sym;
  }

  // Spare codes mapped to the symbols, reusing codes already mapped to them.
  Result<std::vector<KeyCode>> spare_for(const std::vector<KeySym>& wanted) {
    if (wanted.size() > spares_.size()) return fail("нет свободной клавиши для ввода текста");
    std::vector<KeyCode> out(wanted.size(), 0);
    std::vector<bool> used(spares_.size(), false);
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      for (std::size_t s = 0; s < spares_.size(); ++s) {
        if (!used[s] && spares_[s].sym == wanted[w]) {
          used[s] = true;
          out[w] = spares_[s].code;
          break;
        }
      }
    }
    bool changed = false;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (out[w] != 0) continue;
      // Least recently bound first, so a code just typed is remapped last.
      for (std::size_t n = 0; n < spares_.size(); ++n) {
        std::size_t s = (next_ + n) % spares_.size();
        if (used[s] || std::find(held_keys_.begin(), held_keys_.end(), spares_[s].code) != held_keys_.end()) continue;
        used[s] = true;
        bind(spares_[s], wanted[w]);
        out[w] = spares_[s].code;
        next_ = (s + 1) % spares_.size();
        changed = true;
        break;
      }
      if (out[w] == 0) return fail("нет свободной клавиши для ввода текста");
    }
    if (changed) XSync(conn_->get(), False);
    return out;
  }

  std::unique_ptr<x11::Connection> conn_;
  LiveKeymap map_;
  std::vector<Spare> spares_;
  std::size_t next_ = 0;
  std::vector<KeyCode> held_keys_;
  std::map<std::uint16_t, KeyCode> pressed_;  // by virtual key, where its press went
  std::array<bool, 3> held_buttons_{};
};

}  // namespace

Result<std::unique_ptr<InputSimulator>> open_xtest() {
  ZAVC_ASSIGN_OR_RETURN(auto conn, x11::Connection::open());
  int ev = 0, err = 0, major = 0, minor = 0;
  if (XTestQueryExtension(conn->get(), &ev, &err, &major, &minor) == 0) return fail("нет расширения XTEST");
  return std::unique_ptr<InputSimulator>(new XTestSimulator(std::move(conn)));
}

std::optional<std::pair<double, double>> mouse_location() {
  auto r = x11::with_query_connection([](x11::Connection& c) -> std::optional<std::pair<double, double>> {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(c.get(), c.root(), &root, &child, &rx, &ry, &wx, &wy, &mask) == 0) return std::nullopt;
    return std::pair<double, double>(rx, ry);
  });
  return r ? *r : std::nullopt;
}

}  // namespace zavc::macos
