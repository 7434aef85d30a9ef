#include "host/input.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"

namespace zavc::host {
namespace {

constexpr const char* k_log = "zavlink_poc::host::input";

constexpr std::uint64_t k_button_bits[3] = {1, 2, 4};
constexpr macos::MouseButton k_buttons[3] = {macos::MouseButton::Left, macos::MouseButton::Right,
                                             macos::MouseButton::Middle};

// Button byte of the wire record: 2 middle, 3 right, anything else left.
std::size_t button_index(std::uint8_t button) {
  if (button == 2) return 2;
  if (button == 3) return 1;
  return 0;
}

std::int32_t to_pixel(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::int64_t scaled(std::uint64_t extent, std::uint16_t v, std::int64_t origin) {
  std::int64_t p = static_cast<std::int64_t>((std::max<std::uint64_t>(extent, 2) - 1) * v / 65535) + origin;
  return p > std::numeric_limits<std::int32_t>::max() ? 0 : p;
}

}  // namespace

std::optional<ScreenPoint> pointer_target(const std::vector<Monitor>& monitors, std::uint8_t selected,
                                          const std::vector<macos::DisplayInfo>& displays, std::uint16_t x,
                                          std::uint16_t y) {
  std::int64_t px = 0, py = 0;
  if (selected < monitors.size()) {
    const Monitor& m = monitors[selected];
    px = scaled(m.width, x, m.x);
    py = scaled(m.height, y, m.y);
    if (displays.empty()) return ScreenPoint{static_cast<double>(px), static_cast<double>(py)};
  } else {
    if (displays.empty()) return std::nullopt;
    px = scaled(displays.front().pixel_width, x, displays.front().x_offset);
    py = scaled(displays.front().pixel_height, y, 0);
  }
  return pixel_to_point(px, py, displays);
}

InputApplier::InputApplier(std::shared_ptr<const CaptureControl> session, InputEnv env)
    : session_(std::move(session)),
      env_(std::move(env)),
      own_activity_(env_.activity != nullptr ? nullptr : std::make_unique<OwnerActivity>(system_thread_clock())),
      activity_(env_.activity != nullptr ? *env_.activity : *own_activity_) {
  const PromptWindows& prompts = env_.prompts != nullptr ? *env_.prompts : no_prompts_;
  if (!env_.injector) env_.injector = [](macos::InjectionState& s) { return macos::input_init(s); };
  if (!env_.displays) env_.displays = [] { return macos::displays(); };
  if (!env_.prompt_in_front) env_.prompt_in_front = [&prompts] { return prompt_window_in_front(prompts); };
  if (!env_.point_in_prompt) {
    env_.point_in_prompt = [&prompts](double x, double y) { return point_in_prompt_window(x, y, prompts); };
  }
  if (activity_.selftest_running.load()) {
    disabled_ = true;
  } else {
    ZLOG_INFO(k_log, "ввод готов (SendInput)");
  }
}

macos::InputSimulator* InputApplier::injector() { return env_.injector(injection_); }

bool InputApplier::pointer_in_prompt() const {
  return last_pointer_ && env_.point_in_prompt(last_pointer_->x, last_pointer_->y);
}

void InputApplier::handle(const InputEvent& event) {
  bool active = activity_.owner_active();
  if (active) {
    if (!paused_) {
      ZLOG_INFO(k_log, "владелец компьютера взял мышь — ввод с того компьютера на паузе");
      paused_ = true;
    }
    blocked();
    return;
  }
  if (paused_) {
    ZLOG_INFO(k_log, "владелец отпустил мышь — ввод с того компьютера снова применяется");
    paused_ = false;
  }
  if (!session_->input_applies()) {
    blocked();
    return;
  }
  if (disabled_) {
    release_pending_ = true;
    return;
  }
  auto r = dispatch(event);
  release_pending_ = true;
  if (!r) ZLOG_WARN(k_log, "ввод не применён", log::kv("error", r.error().full()));
}

void InputApplier::blocked() {
  if (release_pending_ && !disabled_) release_held_keys();
  release_pending_ = false;
}

Result<void> InputApplier::dispatch(const InputEvent& event) {
  return std::visit(
      [&](const auto& m) -> Result<void> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, wire::vm::MouseMove>) {
          return mouse_move(m);
        } else if constexpr (std::is_same_v<M, wire::vm::MouseButton>) {
          return mouse_button(m);
        } else if constexpr (std::is_same_v<M, wire::vm::Scroll>) {
          return scroll(m);
        } else if constexpr (std::is_same_v<M, wire::vm::Key>) {
          return key(m);
        } else if constexpr (std::is_same_v<M, wire::vm::ReleaseKeys>) {
          release_held_keys();
          return {};
        } else if constexpr (std::is_same_v<M, wire::vm::TextInput>) {
          return type_text(m);
        } else {
          return {};
        }
      },
      event);
}

Result<void> InputApplier::mouse_move(const wire::vm::MouseMove& m) {
  auto target = pointer_target(session_->monitors(), session_->monitor.load(), env_.displays(), m.x, m.y);
  if (!target) return {};
  last_pointer_ = target;
  activity_.note_injected(target->x, target->y);
  auto* sim = injector();
  if (sim == nullptr) return {};
  return sim->move_to(to_pixel(target->x), to_pixel(target->y));
}

Result<void> InputApplier::mouse_button(const wire::vm::MouseButton& b) {
  std::size_t i = button_index(b.button);
  if (b.pressed) {
    if (pointer_in_prompt()) {
      macos::log_input_event();
      return {};
    }
    held_buttons_[i] = true;
    activity_.remote_press_at_ms.store(activity_.now_ms());
    activity_.remote_buttons_held.fetch_or(k_button_bits[i]);
    auto* sim = injector();
    if (sim == nullptr) {
      activity_.remote_buttons_held.fetch_and(~k_button_bits[i]);
      return {};
    }
    return sim->button(k_buttons[i], true);
  }
  if (!held_buttons_[i]) return {};
  held_buttons_[i] = false;
  auto* sim = injector();
  if (sim == nullptr) {
    let_go(k_button_bits[i]);
    return {};
  }
  auto r = sim->button(k_buttons[i], false);
  let_go(k_button_bits[i]);
  return r;
}

Result<void> InputApplier::scroll(const wire::vm::Scroll& s) {
  if (pointer_in_prompt()) return {};
  auto* sim = injector();
  if (sim == nullptr) return {};
  Result<void> vertical, horizontal;
  if (s.dy != 0) vertical = sim->scroll(macos::ScrollAxis::Vertical, -std::int32_t{s.dy});
  if (s.dx != 0) horizontal = sim->scroll(macos::ScrollAxis::Horizontal, s.dx);
  return vertical ? horizontal : vertical;
}

Result<void> InputApplier::key(const wire::vm::Key& k) {
  if (!macos::vk_to_keysym(k.vk)) {
    ZLOG_DEBUG(k_log, "клавиши нет на Mac", log::kv("vk", k.vk));
    return {};
  }
  auto held = std::find(held_keys_.begin(), held_keys_.end(), k.vk);
  if (k.pressed) {
    activity_.remote_key_at_ms.store(activity_.now_ms());
    if (env_.prompt_in_front()) return {};
    if (held == held_keys_.end()) {
      held_keys_.push_back(k.vk);
      activity_.remote_keys_held.fetch_add(1);
    }
    auto* sim = injector();
    if (sim == nullptr) return {};
    return sim->key(k.vk, true);
  }
  if (held == held_keys_.end()) return {};
  held_keys_.erase(held);
  auto* sim = injector();
  Result<void> r;
  if (sim != nullptr) r = sim->key(k.vk, false);
  activity_.remote_keys_held.fetch_sub(1);
  return r;
}

Result<void> InputApplier::type_text(const wire::vm::TextInput& t) {
  activity_.remote_key_at_ms.store(activity_.now_ms());
  if (env_.prompt_in_front()) return {};
  auto* sim = injector();
  if (sim == nullptr) return {};
  if (t.text.empty()) return {};
  return sim->type_text(t.text);
}

void InputApplier::release_held_keys() {
  std::vector<std::uint16_t> keys = std::move(held_keys_);
  held_keys_.clear();
  std::array<bool, 3> buttons = held_buttons_;
  held_buttons_ = {};
  macos::InputSimulator* sim = injection_.handle.get();
  if (sim != nullptr) {
    for (auto vk : keys) {
      if (macos::vk_to_keysym(vk)) (void)sim->key(vk, false);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      if (buttons[i]) (void)sim->button(k_buttons[i], false);
    }
  }
  // Counted as let go once they are.
  activity_.remote_keys_held.fetch_sub(keys.size());
  for (std::size_t i = 0; i < 3; ++i) {
    if (buttons[i]) let_go(k_button_bits[i]);
  }
}

void InputApplier::let_go(std::uint64_t button_bit) {
  // The release time first: a press is never seen neither held nor let go.
  activity_.remote_release_at_ms.store(activity_.now_ms());
  activity_.remote_buttons_held.fetch_and(~button_bit);
}

void InputApplier::finish() {
  if (!disabled_) release_held_keys();
  injection_.handle.reset();
}

void input_thread(InputReceiver receiver, std::shared_ptr<const CaptureControl> session, InputEnv env,
                  std::stop_token stop) {
  InputApplier applier(std::move(session), std::move(env));
  while (auto event = receiver.recv(stop)) applier.handle(*event);
  applier.finish();
}

Result<void> spawn_input(core::ThreadGroup& owner, InputReceiver receiver,
                         std::shared_ptr<const CaptureControl> session, InputEnv env) {
  auto started = owner.start("zavc-input", [rx = std::move(receiver), s = std::move(session),
                                            e = std::move(env)](std::stop_token stop) mutable {
    input_thread(std::move(rx), std::move(s), std::move(e), std::move(stop));
  });
  if (!started) return fail(started.error().context("поток ввода не запустился"));
  return {};
}

}  // namespace zavc::host
