// The call view's arithmetic: timers, widths of its parts, the fitted and
// zoomed picture, pointer fractions and the formulas of its animations at a
// clock time. No Qt; the QML reaches it through CallViewMath.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zavc::ui::call {

// "hh:mm:ss" (hours grow past two digits), with "вызов " in front while the
// call is being placed.
std::string timer_text(std::int64_t seconds, bool calling);
// The peer card's time: "mm:ss" below an hour, "h:mm:ss" from one hour on.
std::string card_time_text(std::int64_t seconds);
// A counter badge: "" for none (0 or below), the number up to 99, "99+" above.
std::string badge_text(int count);

// The chat panel's width in a call view of `view_width`.
double chat_panel_width(double view_width);
// The call view's width less its side part (the chat panel, the folded tab,
// or nothing in full screen); not clamped.
double stage_room_width(double view_width, bool fullscreen, bool chat_open);
// Width of each control-bar button in labelled mode for a room of `room_width`.
double bar_label_width(double room_width);

struct Size {
  double width = 0;
  double height = 0;
};
// The control bar's preferred size; `caption_height` is one caption line.
Size control_bar_size(bool labelled, double label_width, double caption_height);

struct Fit {
  double scale = 0;
  double width = 0;
  double height = 0;
  double x = 0;
  double y = 0;
};
// A picture of frame_w × frame_h pixels in an area: fitted with 16 px on each
// side, or one to one; centred. No picture gives scale 0 in the centre.
Fit fit_picture(double area_width, double area_height, int frame_width, int frame_height, bool one_to_one);

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
// The zoomed picture inside its frame: the point at the anchor fractions stays
// at the same fractions of the frame.
Rect zoomed_picture(double frame_width, double frame_height, double zoom, double anchor_x, double anchor_y);
// A pointer position as a fraction 0…1 of a length; 0 for no length.
double pointer_fraction(double position, double length);
// The zoom chip's label: "156 % · Ctrl + колёсико".
std::string zoom_chip_text(double zoom);
// The stage's notice line: the call's status while there is one, else, while
// this computer's screen is shown, what became of it; "" hides the line.
std::string stage_notice(bool own_screen, const std::string& share_note, const std::string& call_status);

// Animations, as functions of the window's clock in milliseconds.
// Height factor of live-dot bar `index` (0…3).
double live_bar_factor(double clock_ms, int index, bool active);
// Opacity of calling dot `index` (0…2) in the status pill.
double calling_dot_opacity(double clock_ms, int index);
struct Ring {
  double diameter = 0;
  double opacity = 0;
};
// Pulse ring `index` (0, 1) round the 132 px avatar.
Ring pulse_ring(double clock_ms, int index, bool calling);
// The call icon's swing in degrees.
double wiggle_angle(double clock_ms, bool calling);
// Whether a pulsing dot is lit: it flips every 700 ms from `since_ms`, when
// it started pulsing with `lit_at_start`.
bool pulse_lit(double clock_ms, double since_ms, bool lit_at_start);

// A volume slider `width` wide pressed at `x`: the volume 0…2, snapped to 1
// near the middle; nothing when the slider is too narrow to move.
std::optional<double> slider_volume(double x, double width);
// "100 %": a volume in whole percent, halves away from zero. Volumes are
// stored in single precision, so 1.005 reads as just below it.
std::string volume_percent_text(float volume);

struct Point {
  double x = 0;
  double y = 0;
};
// Pop-up places in the call view's coordinates.
Point view_scale_popup_place(double room_width, bool fullscreen);
Point add_to_call_popup_place(double host_width, double host_height);
Point sound_popup_place(double view_width, double view_height, bool labelled);

}  // namespace zavc::ui::call
