// The command line of zavc-server.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server.hpp"

namespace zavc::server {

inline constexpr const char* k_usage =
    "Использование: zavc-server --key ФАЙЛ [параметры]\n"
    "  --key ФАЙЛ          секретный ключ сервера (создаётся, если его нет)\n"
    "  --listen АДРЕС      адрес всех служб (по умолчанию 127.0.0.1)\n"
    "  --quic-port ПОРТ    UDP-порт QUIC (по умолчанию любой свободный)\n"
    "  --https-port ПОРТ   TCP-порт HTTPS: relay и API учётных записей\n"
    "  --relay-udp-port ПОРТ\n"
    "                      UDP-порт relay, где узел узнаёт свой адрес снаружи\n"
    "                      (по умолчанию любой свободный)\n"
    "  --db ПУТЬ           база SQLite (по умолчанию :memory:)\n"
    "  --update-dir ПАПКА  раздавать сайт обновлений из этой папки\n"
    "  --update-port ПОРТ  TCP-порт сайта обновлений\n"
    "  --update-key ФАЙЛ   ключ манифеста (создаётся, если его нет): выложить в папку\n"
    "                      манифест этой версии; печатает ZAVC_UPDATE_KEY\n"
    "  --ca-out ФАЙЛ       записать сертификаты сервера (PEM) для клиентов\n"
    "  --fault ПРАВИЛО     правило сбоя (можно несколько)\n"
    "  --without ФУНКЦИЯ   не предлагать и не обслуживать функцию rdv, например mail/1\n";

struct CommandLine {
  ServerOptions options;
  std::optional<std::filesystem::path> ca_out;
  std::optional<std::filesystem::path> update_key;  // needs options.update_dir
  bool help = false;
};

Result<CommandLine> parse_command_line(const std::vector<std::string>& args);

}  // namespace zavc::server
