#include "ui/files/logic.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "zavc/messenger/time_text.hpp"

namespace zavc::ui::files_ui {

std::vector<ReceivedFile> list_received(const std::filesystem::path& folder) {
  std::vector<ReceivedFile> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::error_code e;
    if (!entry.is_regular_file(e) || e) continue;  // follows links, as a listing of saved files would
    std::string name = entry.path().filename().string();
    if (name.ends_with(".part")) continue;
    const auto size = entry.file_size(e);
    if (e) continue;
    const auto time = entry.last_write_time(e);
    if (e) continue;
    const auto sys = std::filesystem::file_time_type::clock::to_sys(time);
    out.push_back(
        {std::move(name), std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count(), size});
  }
  return out;
}

std::vector<ReceivedFileRow> received_rows(std::vector<ReceivedFile> files, std::uint64_t now,
                                           const std::function<std::string(std::uint64_t)>& format_size) {
  std::stable_sort(files.begin(), files.end(),
                   [](const ReceivedFile& a, const ReceivedFile& b) { return a.modified_ns > b.modified_ns; });
  if (files.size() > k_max_received_rows) files.resize(k_max_received_rows);
  std::vector<ReceivedFileRow> rows;
  rows.reserve(files.size());
  for (const auto& f : files) {
    const std::int64_t secs = f.modified_ns / 1'000'000'000;
    const std::string age = messenger::time_text::ago(secs < 0 ? 0 : static_cast<std::uint64_t>(secs), now);
    rows.push_back({QString::fromStdString(f.name), QString::fromStdString(format_size(f.size) + " · " + age)});
  }
  return rows;
}

}  // namespace zavc::ui::files_ui
