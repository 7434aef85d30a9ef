// The console's reading of a line and the texts it builds from the node's state.
#include <gtest/gtest.h>

#include "console/texts.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::console {
namespace {

p2p::UdpAddr addr(const char* ip, std::uint16_t port) { return p2p::UdpAddr(asio::ip::make_address(ip), port); }

TEST(ConsoleCommands, FirstWordInAnyCaseChoosesTheCommandOtherwiseTheLineConnects) {
  struct Case {
    const char* line;
    Command command;
    std::optional<std::string> mode_word;
  };
  const Case cases[] = {
      {"помощь", Command::Help, {}},
      {"ПОМОЩЬ", Command::Help, {}},
      {"help", Command::Help, {}},
      {"?", Command::Help, {}},
      {"Стоп", Command::Stop, {}},
      {"стоп всё", Command::Stop, {}},
      {"q", Command::Stop, {}},
      {"STOP", Command::Stop, {}},
      {"режим", Command::Mode, {}},
      {"РЕЖИМ ЛАН", Command::Mode, "лан"},
      {"mode  ip   лишнее", Command::Mode, "ip"},
      {"режим\u00a0запасной", Command::Mode, "запасной"},
      {"код", Command::Code, {}},
      {"code", Command::Code, {}},
      {"адреса", Command::Addresses, {}},
      {"адрес", Command::Addresses, {}},
      {"addr x", Command::Addresses, {}},
      {"рядом", Command::Nearby, {}},
      {"Лан", Command::Nearby, {}},
      {"lan", Command::Nearby, {}},
      {"рядом 5", Command::Connect, {}},
      {"лан сейчас", Command::Connect, {}},
      {"482-913-053", Command::Connect, {}},
      {"192.168.1.20:7844", Command::Connect, {}},
      {"Host.Example", Command::Connect, {}},
      {"помощьь", Command::Connect, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedLine p = classify(c.line);
    EXPECT_EQ(p.command, c.command);
    EXPECT_EQ(p.mode_word, c.mode_word);
  }
}

TEST(ConsoleTexts, ModeAndRouteLabels) {
  EXPECT_EQ(mode_label(main::ConnectMode::Auto), "Авто");
  EXPECT_EQ(mode_label(main::ConnectMode::Lan), "Локальная сеть");
  EXPECT_EQ(mode_label(main::ConnectMode::DirectIp), "По IP");
  EXPECT_EQ(mode_label(main::ConnectMode::Fallback), "Запасной режим");
  EXPECT_EQ(route_label(proto::DISCOVERY_MODE_UNSPECIFIED), "—");
  EXPECT_EQ(route_label(proto::DISCOVERY_MODE_SERVER), "через сервер");
  EXPECT_EQ(route_label(proto::DISCOVERY_MODE_LAN), "в локальной сети");
  EXPECT_EQ(route_label(proto::DISCOVERY_MODE_DIRECT_IP), "по IP");
  EXPECT_EQ(route_label(proto::DISCOVERY_MODE_FALLBACK), "запасной режим");
}

TEST(ConsoleTexts, TargetLabelNamesTheIdTheAddressAsTypedOrTheCode) {
  auto id = net::target::parse("482 913 053");
  ASSERT_TRUE(id) << id.error().full();
  EXPECT_EQ(target_label(*id), sign::device_id::fmt(std::get<sign::DeviceId>(*id)));
  EXPECT_EQ(target_label(net::target::Address{"Host.Example:7844"}), "Host.Example:7844");
  // A typed address is shown back; escape sequences in it are not.
  EXPECT_EQ(target_label(net::target::Address{"a\x1b[2Jb"}).find('\x1b'), std::string::npos);
  EXPECT_EQ(target_label(net::target::Key32{}), "по коду");
  // The line names a code without a dangling "к".
  EXPECT_EQ(connecting_line(net::target::Key32{}), "  Подключение по коду…\n");
  EXPECT_EQ(connecting_line(*id), "  Подключение к " + sign::device_id::fmt(std::get<sign::DeviceId>(*id)) + "…\n");
}

TEST(ConsoleTexts, HelpIsEightLines) {
  const std::string& h = help_text();
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 8);
  EXPECT_TRUE(h.starts_with("  Введите ID (482-913-053)"));
  EXPECT_TRUE(h.ends_with("    помощь                              — эта справка\n"));
}

TEST(ConsoleTexts, StatusLineTellsLanAndIpReception) {
  EXPECT_EQ(status_line(LanState::Active, 7844),
            "  Локальная сеть: видно.  Приём по IP: порт 7844.  Запасной режим: в локальной сети (без DHT).\n");
  EXPECT_EQ(status_line(LanState::Off, std::nullopt),
            "  Локальная сеть: выключено.  Приём по IP: выключен (запуск с --ip).  Запасной режим: в локальной сети "
            "(без DHT).\n");
  EXPECT_NE(status_line(LanState::Inactive, std::nullopt).find("выключено"), std::string::npos);
}

TEST(ConsoleTexts, AddressListKeepsIpv4InOrderWithTheListenerPort) {
  std::vector<p2p::UdpAddr> addrs = {addr("192.168.1.20", 50000), addr("::1", 40000), addr("10.0.0.5", 41000),
                                     addr("fe80::1", 7844), addr("10.0.0.5", 42000)};
  EXPECT_EQ(ipv4_list(addrs, 7844), "10.0.0.5:7844, 192.168.1.20:7844");
  EXPECT_EQ(ipv4_list({addr("::1", 1)}, 7844), "");
}

TEST(ConsoleTexts, NearbyLineShowsTheAnnouncedIdOrNone) {
  const std::uint32_t eight = 48291305;
  const std::uint32_t id = eight * 10 + sign::device_id::damm_digit(eight);
  const std::string fmt_id = sign::device_id::fmt(id);
  std::vector<p2p::UdpAddr> addrs = {addr("192.168.1.20", 7844), addr("fe80::1", 7844), addr("10.0.0.2", 5)};
  const std::string list = "10.0.0.2:5, 192.168.1.20:7844, [fe80::1]:7844";
  struct Case {
    std::string user_data;
    std::string id;
  };
  const Case cases[] = {
      {"zl1 " + std::to_string(id), fmt_id},
      {"zl1", "без ID"},
      {"zl1 " + std::to_string(id + 1), "без ID"},  // fails the check digit
      {"zl1 12x", "без ID"},
      {"zl1 99999999999", "без ID"},
      {"", "без ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_data);
    EXPECT_EQ(lan_peer_line(c.user_data, addrs), "  " + c.id + "  " + list + "\n");
  }
}

TEST(ConsoleTexts, FrameTargetAcceptsDigitsWithAnOptionalPlusElseFive) {
  struct Case {
    const char* value;
    std::size_t target;
  };
  const Case cases[] = {
      {nullptr, 5}, {"", 5},   {"3", 3},   {"+7", 7}, {"0", 0},   {"-1", 5},   {"abc", 5},
      {" 3", 5},    {"3 ", 5}, {"++3", 5}, {"+", 5},  {"1e3", 5}, {"\xff", 5}, {"99999999999999999999999", 5},
      {"0012", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(frame_target(c.value), c.target);
  }
}

}  // namespace
}  // namespace zavc::console
