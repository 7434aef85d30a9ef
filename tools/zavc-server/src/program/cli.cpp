#include "cli.hpp"

#include <charconv>

namespace zavc::server {
namespace {

Result<std::uint16_t> parse_port(const std::string& name, const std::string& v) {
  unsigned n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n > 65535) {
    return fail(name + ": неверный порт «" + v + "»");
  }
  return static_cast<std::uint16_t>(n);
}

}  // namespace

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  CommandLine c;
  bool have_key = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      c.help = true;
      return c;
    }
    if (i + 1 >= args.size()) return fail(a.rfind("--", 0) == 0 ? a + ": нет значения" : "лишний аргумент «" + a + "»");
    const std::string& v = args[++i];
    auto& o = c.options;
    if (a == "--key") {
      o.key_file = v;
      have_key = true;
    } else if (a == "--listen") {
      o.host = v;
    } else if (a == "--quic-port") {
      ZAVC_ASSIGN_OR_RETURN(o.quic_port, parse_port(a, v));
    } else if (a == "--https-port") {
      ZAVC_ASSIGN_OR_RETURN(o.https_port, parse_port(a, v));
    } else if (a == "--relay-udp-port") {
      ZAVC_ASSIGN_OR_RETURN(o.relay_udp_port, parse_port(a, v));
    } else if (a == "--db") {
      o.database = v;
    } else if (a == "--update-dir") {
      o.update_dir = v;
    } else if (a == "--update-port") {
      ZAVC_ASSIGN_OR_RETURN(o.update_port, parse_port(a, v));
    } else if (a == "--update-key") {
      c.update_key = v;
    } else if (a == "--ca-out") {
      c.ca_out = v;
    } else if (a == "--fault") {
      o.faults.push_back(v);
    } else if (a == "--without") {
      o.without.push_back(v);
    } else {
      return fail("неизвестный параметр «" + a + "»");
    }
  }
  if (!have_key) return fail("не задан файл ключа (--key)");
  if (c.update_key && !c.options.update_dir) return fail("--update-key: нужна и папка сайта (--update-dir)");
  return c;
}

}  // namespace zavc::server
