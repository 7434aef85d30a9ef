// What the three question windows show, from the question they answer: the
// connection request's headline and rows, the call prompt's caller line and
// the incoming-files window's rows and totals. Plain functions, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "area/byte_size.hpp"
#include "zavc/files/host_receive.hpp"
#include "zavc/net/client_state.hpp"

namespace zavc::ui::requests {

// The requested modes of a connection request.
inline constexpr std::uint32_t k_mode_full = 1;
inline constexpr std::uint32_t k_mode_files = 3;
inline constexpr std::uint32_t k_mode_call = 4;

// The texts and switches of the connection-request window.
struct RequestView {
  std::string headline;
  std::string peer_id_text;
  std::string claimed_name;
  std::string route;
  std::string check_code;
  bool is_call = false;
  bool is_connection_request = false;
  bool is_file_request = false;
  bool can_trust = false;
  bool allow_control = false;
  bool allow_clipboard = false;
  bool allow_files = false;
  bool operator==(const RequestView&) const = default;
};
// contact: the address book's name for the asker's ID; empty when none.
RequestView request_view(const net::IncomingRequest& request, std::string_view contact = {});

// "482-913-053" for 482913053.
std::string id_text(std::uint32_t id);
// The short form of a key shown when the device has no ID: its first 8 hex digits.
std::string key_text(const std::array<std::uint8_t, 32>& key);
// Peer text made safe to show: control characters and direction overrides
// removed, white space trimmed.
std::string peer_text(std::string_view text);

// The notice for "Разрешить доступ" clicked on a request that has gone (the
// asker cancelled it or stopped waiting) before the window could close.
inline constexpr std::string_view k_request_gone_title = "Запрос уже снят";
inline constexpr std::string_view k_request_gone_text =
    "Подключавшийся отменил запрос — доступ не открыт. Если он попросит снова, появится новое окно.";

// The call prompt's caller line from the session's label ("name · ID · route").
std::string call_text(std::string_view label);
// The control prompt's asker line.
std::string control_text(std::string_view label);

// 512 Б, 3 КБ, 1,5 МБ, 2,0 ГБ: the windows' one writing of sizes.
using area::format_size;

// One row of the incoming-files window.
struct FileRowText {
  std::string name;
  std::string detail;
  bool is_folder = false;
  bool operator==(const FileRowText&) const = default;
};
// A peer may list 255 items; the window shows this many, the rest count as "и ещё N".
inline constexpr std::size_t k_max_file_rows = 20;

struct FilesView {
  std::string headline;
  std::vector<FileRowText> rows;
  std::string more_text;
  std::string total_text;
  std::string save_folder;
  bool peer_is_old = false;
};
// save_folder: the real folder the files go to (not the question's label).
FilesView files_view(const host::FilesQuestion& question, std::string save_folder);

}  // namespace zavc::ui::requests
