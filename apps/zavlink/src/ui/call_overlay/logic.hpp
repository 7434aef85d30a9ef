// The call overlay's rules, with no window: who counts as speaking (a short
// hold after the voice drops), the sample people of the settings' preview,
// when the window is wanted on screen, and where it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zavc/platform/displays.hpp"

namespace zavc::ui::call_overlay {

using Clock = std::chrono::steady_clock;

// Louder than this is speaking.
inline constexpr float k_speaking_level = 0.02f;
inline constexpr auto k_speaking_hold = std::chrono::milliseconds(450);
inline constexpr auto k_forget_after = std::chrono::seconds(5);
// The overlay stays this long after the last person left.
inline constexpr auto k_present_linger = std::chrono::seconds(1);
// How long the ticks go on after a call changed, for its people to reach
// the hubs.
inline constexpr auto k_call_settle = std::chrono::seconds(10);
inline constexpr auto k_preview_for = std::chrono::seconds(8);

struct Participant {
  std::string id;  // may be empty
  std::string name;
  float level = 0.0f;
};

struct Row {
  std::string label;  // the ID
  std::string name;
  bool speaking = false;
  bool operator==(const Row&) const = default;
};

// Rows for the participants at `now`. A person stays speaking for 0.45 s
// after their voice dropped; people not heard for 5 s are forgotten.
class SpeakingHold {
 public:
  std::vector<Row> rows(const std::vector<Participant>& people, Clock::time_point now);
  std::size_t remembered() const { return last_loud_.size(); }

 private:
  std::map<std::string, Clock::time_point> last_loud_;
};

// Rows whose shown text (the name, else the ID) is another row's too get
// their ID after the name: "vm · 858 708 598".
void tell_namesakes_apart(std::vector<Row>& rows);

// The two sample people of the preview; Анна blinks as speaking every 0.7 s
// of the wall clock.
std::vector<Participant> preview_people(std::int64_t unix_ms);

// The overlay's switches and place, as settings.txt keeps them.
struct Placement {
  bool enabled = true;
  bool always = false;
  std::uint8_t corner = 0;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right
  std::int32_t offset_x = 16;
  std::int32_t offset_y = 16;
  std::uint8_t monitor = 0;  // 0 the main display, n the n-th listed
  bool operator==(const Placement&) const = default;
};

enum class Decision {
  Show,  // on screen, made when missing, placed
  Keep,  // an existing window keeps its rows up to date, nothing more
  Drop,  // hidden and let go
};

// `present`: someone is listed, or was less than a second ago. Without
// "always", the overlay shows only while the program's windows are out of
// view (and in the settings' preview). Where it is the only way back to
// the call (no tray's icon), it shows while they are out of view, even
// switched off. With nobody left and no preview the window goes.
Decision decide(const Placement& p, bool present, bool preview, bool app_in_view, bool other_way_back = true);

// The window's top-left corner in physical pixels on the chosen monitor.
std::pair<std::int64_t, std::int64_t> overlay_position(const std::vector<macos::MonitorChoice>& monitors,
                                                       const Placement& p, std::int64_t width, std::int64_t height);

}  // namespace zavc::ui::call_overlay
