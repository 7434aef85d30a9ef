// What a test hands a window area in place of the run: the run's shared
// records made as the run makes them, over a test's data folder.
#pragma once

#include <filesystem>
#include <memory>

#include "area/controller.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::model {
class DataFolder;
class SettingsModel;
}  // namespace zavc::model

namespace zavc::area::testing {

// The settings of `data_dir` as read now; each change is written there at
// once on the caller's thread and settled before change() returns.
std::shared_ptr<model::SettingsModel> settings_at(const std::filesystem::path& data_dir,
                                                  std::shared_ptr<model::DataFolder> folder = {});

// A context with every shared record of the run over `data_dir`: the
// settings (as settings_at), the data folder's state, the book and the
// history (on `executor`'s pool), the registries, the host windows, the
// host updates (through ui::post), the desktop's services and a task group.
// The main window, the sessions, the node and the hubs are the test's.
Context make_context(const std::filesystem::path& data_dir, const core::Executor& executor);

}  // namespace zavc::area::testing
