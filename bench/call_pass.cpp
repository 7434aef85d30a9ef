// The call view's 200 ms pass with nothing changed: a connected viewer call
// with three participants and 200 chat rows, the windows and the hub fakes
// of plain values. Its peer, timed in the same run, writes the same values
// to UiState directly, which is the least any pass that rewrites the view
// pays. Prints the median and the 90th percentile in µs and their ratio.
// Usage: bench_call_pass; the round count comes from ZAVC_BENCH_ROUNDS
// (2000 when unset).
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "ui/calls/call_ui.hpp"
#include "zavc/ui/ui_state.hpp"

using namespace zavc;
using namespace zavc::ui::calls_ui;
using Clock = std::chrono::steady_clock;

namespace {

int rounds() {
  const char* v = std::getenv("ZAVC_BENCH_ROUNDS");
  return v ? std::max(1, std::atoi(v)) : 2000;
}

struct Figures {
  double median = 0, p90 = 0;
};

Figures report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  Figures f{us[us.size() / 2], us[us.size() * 9 / 10]};
  std::printf("%-36s median %8.1f us   p90 %8.1f us   (%zu passes)\n", what, f.median, f.p90, us.size());
  return f;
}

template <class F>
std::vector<double> time_each(int n, F&& f) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    f();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return us;
}

// What the pass writes for a steady connected call, written straight.
void write_view(ui::UiState& s, const std::vector<ui::CallParticipantItem>& rows) {
  s.set_peer_name(QStringLiteral("Анна"));
  s.set_peer_detail(QStringLiteral("123 456 789"));
  s.set_peer_initials(QStringLiteral("А"));
  s.set_route_text(QStringLiteral("напрямую"));
  s.set_call_seconds(42);
  s.set_link_status(QStringLiteral("Связь установлена"));
  s.set_link_indicator(true);
  s.set_mic_on(true);
  s.set_mic_level(0.1f);
  s.set_peer_speaking(true);
  s.participants().set_rows(rows);
  s.set_chat_available(true);
  s.set_call_files_available(true);
  s.set_can_share_screen(true);
  s.set_can_add_participant(true);
  s.set_verification_code({});
  s.set_info_text({});
  s.set_sharing_screen(false);
  s.set_share_note({});
  s.set_session_flag(false);
  s.set_controlling_peer(false);
  s.set_stage_flag(false);
  s.set_call_phase(ui::CallPhase::InCall);
}

// A steady call of plain values: the pass reads it, nothing ends it.
class SteadyCall : public model::EndOnlyCall {
 public:
  explicit SteadyCall(model::CallState s) : state_(std::move(s)) {}
  model::CallState state() const override { return state_; }
  void hang_up() override {}

 private:
  model::CallState state_;
};

// The call hubs of a steady call: the same people, the same level.
class SteadySound final : public CallSound {
 public:
  explicit SteadySound(std::vector<Participant> people) : people_(std::move(people)) {}
  std::vector<Participant> participants(bool) const override { return people_; }
  float mic_level(bool) const override { return 0.1f; }
  bool mic_on(bool) const override { return true; }
  void set_mic(bool, bool) override {}
  void apply_voice(const VoiceChoice&) override {}
  bool in_call(const std::string&) const override { return false; }

 private:
  std::vector<Participant> people_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  ui::UiState state(nullptr);

  model::CallState w;
  w.id = 1;
  w.in_call_view = true;
  w.phase = model::CallPhase::Running;
  w.peer_name = "Анна";
  w.link = model::CallLink::Direct;
  w.seconds = 42;
  w.files = model::Files::Available;
  auto registry = std::make_shared<model::CallRegistry>();
  registry->add(std::make_shared<SteadyCall>(w));
  const std::vector<Participant> people{{"123456789", "Анна", 0.3f}, {"222333444", "Борис", 0.0f}, {"", "Вы", 0.1f}};

  CallPorts p;
  p.calls = registry;
  p.session_list = std::make_shared<model::SessionRegistry>();
  p.sound = std::make_shared<SteadySound>(people);
  auto calls = CallController::create(&state, std::move(p));
  calls->refresh();
  for (int i = 0; i < 200; ++i) calls->chat().host_chat_received("Анна", "строка " + std::to_string(i));
  calls->refresh();

  std::vector<ui::CallParticipantItem> rows;
  for (const auto& r : state.participants().rows()) rows.push_back(r);
  write_view(state, rows);

  const int n = rounds();
  const Figures pass = report("pass, nothing changed", time_each(n, [&] { calls->refresh(); }));
  const Figures peer = report("peer: the same writes, unchanged", time_each(n, [&] { write_view(state, rows); }));
  std::printf("ratio of medians %.2f\n", peer.median > 0 ? pass.median / peer.median : 0.0);
  return 0;
}
