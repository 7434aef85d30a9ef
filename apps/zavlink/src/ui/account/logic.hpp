// The account section's pure parts: what the section shows for a login, the
// account's last reply and this computer's ID, and the ID a device action
// sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/account/client.hpp"
#include "zavc/account/saved.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/ui/account_page.hpp"

namespace zavc::ui::account_ui {

struct AccountView {
  bool signed_in = false;
  QString email;
  QString device_id;  // "100 004 005"; empty while this computer has none
  bool listed = false;
  QString title;  // "Необязательно", "Аккаунт", "Аккаунт · устройств: N"
  QString this_computer_text;  // the panel's second header line
  bool add_shown = false;      // "Добавить этот компьютер" is offered
  std::vector<MyDeviceEntry> rows;

  bool operator==(const AccountView&) const = default;
};

// "100-004-005": the form the account lists devices in.
std::optional<std::string> id_text(std::optional<sign::DeviceId> id);

// "в сети", "был сегодня", "был вчера", "был N дн. назад"; `today` in days since 1970.
std::string presence_text(const zavc::account::Device& device, std::int64_t today);
// "Windows" … "iOS"; empty for a number without a name.
std::string platform_name(std::int32_t platform);

AccountView account_view(const zavc::account::Saved* saved, const zavc::account::Me* me,
                         const std::optional<std::string>& own_id, std::int64_t today);

// The listed test of the device-list result: this computer's ID is one of me's.
bool lists_device(const zavc::account::Me& me, const std::optional<std::string>& own_id);

// A row's ID text as the remove request sends it: a valid ID in its
// canonical form, anything else unchanged.
std::string device_id_to_send(std::string_view text);

}  // namespace zavc::ui::account_ui
