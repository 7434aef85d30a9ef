// The window areas of the windowed run, in their start order, wired to each
// other: the main window's connect card opens the session windows.
#pragma once

#include <filesystem>

#include "area/controller.hpp"
#include "settings/writer.hpp"
#include "ui/tray/tray_area.hpp"
#include "ui/main_window/connect_controller.hpp"
#include "ui/session_window/session_windows.hpp"

namespace zavc::app {

area::Controllers window_areas();

// What the session window is told of a session the connect card opened.
ui::session_window::SessionWindowRequest window_request(const ui::main_window::ConnectedSession& s);

// The run's settings writer, once the run has started; null before.
using SettingsSource = std::function<std::shared_ptr<settings::SettingsWriter>()>;

// Told of every session window the opener made.
using WindowOpened = std::function<void(std::uint64_t key, ui::SessionWindowFacade& facade)>;

// The connect card's opener over the session windows of the run.
ui::main_window::SessionOpener session_opener(std::weak_ptr<ui::session_window::SessionWindows> windows,
                                              SettingsSource settings = {}, WindowOpened opened = {});

// The compact form of a session window: read from settings.txt in `data_dir`
// when it opens, saved through `writer` (null: at once) when the user
// switches it.
void keep_compact_setting(ui::SessionWindowFacade& facade, const std::filesystem::path& data_dir,
                          std::shared_ptr<settings::SettingsWriter> writer = nullptr);

}  // namespace zavc::app
