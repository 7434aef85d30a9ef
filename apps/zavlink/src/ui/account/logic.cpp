#include "ui/account/logic.hpp"

#include <fmt/format.h>

namespace zavc::ui::account_ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::optional<std::string> id_text(std::optional<sign::DeviceId> id) {
  if (!id) return std::nullopt;
  return sign::device_id::fmt(*id);
}

std::string presence_text(const zavc::account::Device& device, std::int64_t today) {
  if (device.online) return "в сети";
  const std::int64_t days = today - device.last_seen_day;
  if (days < 1) return "был сегодня";
  if (days == 1) return "был вчера";
  return fmt::format("был {} дн. назад", days);
}

std::string platform_name(std::int32_t platform) {
  // The platform numbers devices tell the server.
  enum class Platform : std::int32_t { Windows = 1, MacOs, Linux, Android, Ios };
  switch (static_cast<Platform>(platform)) {
    case Platform::Windows:
      return "Windows";
    case Platform::MacOs:
      return "macOS";
    case Platform::Linux:
      return "Linux";
    case Platform::Android:
      return "Android";
    case Platform::Ios:
      return "iOS";
    default:
      return {};
  }
}

bool lists_device(const zavc::account::Me& me, const std::optional<std::string>& own_id) {
  if (!own_id) return false;
  for (const auto& d : me.devices) {
    if (d.id == *own_id) return true;
  }
  return false;
}

AccountView account_view(const zavc::account::Saved* saved, const zavc::account::Me* me,
                         const std::optional<std::string>& own_id, std::int64_t today) {
  AccountView v;
  v.signed_in = saved != nullptr;
  if (saved) v.email = q(saved->email);
  if (own_id) v.device_id = q(*own_id).replace(QLatin1Char('-'), QLatin1Char(' '));
  if (me && !me->devices.empty()) {
    v.listed = lists_device(*me, own_id);
    for (const auto& d : me->devices) {
      MyDeviceEntry row;
      row.id_text = q(d.id).replace(QLatin1Char('-'), QLatin1Char(' '));
      const std::string platform = platform_name(d.platform);
      const std::string presence = presence_text(d, today);
      row.status_text = q(platform.empty() ? presence : platform + " · " + presence);
      row.online = d.online;
      row.this_computer = own_id && d.id == *own_id;
      v.rows.push_back(std::move(row));
    }
    if (v.signed_in) v.title = q(fmt::format("Аккаунт · устройств: {}", me->devices.size()));
  } else if (v.signed_in) {
    v.title = QStringLiteral("Аккаунт");
  }
  if (!v.signed_in) v.title = QStringLiteral("Необязательно");
  if (v.device_id.isEmpty()) {
    v.this_computer_text = QStringLiteral("Этот компьютер ещё не получил ID");
  } else if (v.listed) {
    v.this_computer_text = QStringLiteral("Этот компьютер в списке ваших устройств");
  } else {
    v.this_computer_text = QStringLiteral("Этот компьютер не в списке ваших устройств");
    v.add_shown = true;
  }
  return v;
}

std::string device_id_to_send(std::string_view text) {
  auto id = sign::device_id::parse(text);
  if (!id) return std::string(text);
  return sign::device_id::fmt(*id);
}

}  // namespace zavc::ui::account_ui
