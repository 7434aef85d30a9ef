// The session panel's plain rules: what the panel shows from the host
// sessions' snapshots, whether it is wanted, and where it goes on screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "area/panel_rule.hpp"
#include "host/session.hpp"
#include "zavc/platform/displays.hpp"
#include "zavc/ui/session_window_states.hpp"
#include "area/peer_label.hpp"
#include "zavc/core/error.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::panel {

// What the chosen session (the first one shown, else the first call) gives.
struct ChosenValues {
  int share_state = 0;
  int quality = 1;
  int frame_rate = 0;
  std::string session_notice;
  std::string source_label;
};

// One viewer's line: its session and its peer with its rights.
struct ViewerLine {
  std::uint64_t session_id = 0;
  std::string line;
  bool operator==(const ViewerLine&) const = default;
};

struct PanelValues {
  std::string peer_line;
  std::vector<ViewerLine> viewers;  // in the sessions' order
  int viewer_count = 0;
  ui::CallStatus::Value call_state = ui::CallStatus::NoCall;
  std::optional<bool> mic_muted;  // only while a call is active
  bool control_granted = false;
  bool control_enabled = false;
  bool not_controlled = true;
  bool files_only = false;
  bool call_only = false;
  bool protection_incomplete = false;
  std::optional<ChosenValues> chosen;  // none: keep the last values
};

// `book_name` names the peers as the book does.
PanelValues panel_values(const std::vector<host::HostSessionInfo>& sessions, const area::BookName& book_name = {});

// What a received file or batch leaves for the footer: the link's name
// ("" keeps the last one) and the folder it opens: a batch's own, or (none)
// the downloads, where single files go; a refused file keeps the folder.
// `status`: the panel's line about it ("Получен файл «…» (…)", "Файл не
// принят: why", "Получено N из M: … → … — why"; a file refused here says
// only "Файл не принят").
struct ReceivedNote {
  std::string name;
  std::optional<std::filesystem::path> folder;
  std::string status;
  bool sets_folder = true;
  bool operator==(const ReceivedNote&) const = default;
};
std::optional<ReceivedNote> received_note(const host::FileEvent& event);
// The desktop notice for what arrived only in part: a file that broke off
// or was stopped there, a batch with entries missing. None otherwise (a
// file refused here is known here).
std::optional<std::string> stopped_notice(const host::FileEvent& event);

using area::panel_wanted;

// "Монитор N" for a display, «title» (16 characters, then an ellipsis) for a window.
std::string source_label(const host::HostSessionInfo& session);

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The ID typed into the add-to-call form, trimmed; an error carries the
// text the form shows ("В ID должно быть 9 цифр", …).
Result<sign::DeviceId> call_id(std::string_view typed);

// A rectangle on the screen, in pixels.
struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// Where the panel's top-left corner goes, in pixels: by the saved top-centre
// point on the monitor that holds it (kept inside it, 25 points below its
// top), else centred 34 points below the top of the primary monitor (its
// origin counted) unless that covers one of `keep_clear` (the call view's
// header, its stage's own-share row and its control bar): then as far above
// its bottom, or else 8 points below one of them, where that covers none.
// Nothing without a usable monitor.
std::optional<Point> place_panel(const std::vector<macos::MonitorChoice>& monitors, std::optional<Point> saved,
                                 int width, int height, double scale, const std::vector<Rect>& keep_clear = {});

// The top-centre point a panel at `top_left` of `width` saves.
Point saved_point(Point top_left, int width);

// `r` lies whole on one of the monitors (after a change of the screens the
// panel stays where it is then).
bool lies_on_a_monitor(const std::vector<macos::MonitorChoice>& monitors, const Rect& r);

}  // namespace zavc::ui::panel
