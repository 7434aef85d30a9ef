// The program's test switches: the ZAVC_* variables that end-to-end tests
// set to drive a real process. They are read once per process (main does it
// first thing) into one value that the set-up structs carry down to the code
// each switch changes; README lists them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/text.hpp"

namespace zavc::core {

struct TestHooks {
  bool auto_allow = false;                          // ZAVC_AUTO_ALLOW=1: the console accepts every connection request
  bool auto_call = false;                           // ZAVC_AUTO_CALL=1: calls are answered without a question
  bool test_tones = false;                          // ZAVC_TEST_TONES=1: generated tones instead of the sound devices
  bool no_pacing = false;                           // ZAVC_NO_PACING set: capture sends every frame at once
  bool no_ack = false;                              // ZAVC_NO_ACK set: the viewer acknowledges no frames
  bool no_relay = false;                            // ZAVC_NO_RELAY=1: the node uses no relay at all
  bool block_direct = false;                        // ZAVC_TEST_BLOCK_DIRECT=1: only the relay carries packets
  bool no_update = false;                           // ZAVC_NO_UPDATE set, empty too: no automatic update checks
  std::optional<std::filesystem::path> click_file;  // ZAVC_TEST_CLICK_FILE: where to drop a sent file
  std::optional<std::filesystem::path> send_file;   // ZAVC_TEST_SEND: the console viewer sends this file
  std::optional<std::filesystem::path> host_send;   // ZAVC_TEST_HOST_SEND: the host sends this to each viewer
  std::optional<std::string> frames;                // ZAVC_FRAMES: frames the console viewer waits for
  int question_tick_ms = 0;  // ZAVC_TEST_QUESTION_TICK_MS: the question windows' countdown tick; 0: a second
  std::optional<std::string> test_call;              // ZAVC_TEST_CALL: the windowed program calls this at start
  std::optional<std::filesystem::path> test_attach;  // ZAVC_TEST_ATTACH: that call's chat gets this file
  // ZAVC_TEST_DROP_DIRECT_FROM=<port>[,<port>...]: direct packets from these
  // UDP ports never arrive, as behind a NAT that never opens for that peer.
  std::vector<std::uint16_t> drop_direct_from;
  // ZAVC_TEST_TAP_DIRECT=<ip:port>: a copy of each direct packet that arrives
  // goes there, as to a third party that reads the network.
  std::optional<std::string> tap_direct;

  // Reads the variables now.
  static TestHooks from_env() {
    auto get = [](const char* name) -> std::optional<std::string_view> {
      const char* v = std::getenv(name);
      if (!v) return std::nullopt;
      return std::string_view(v);
    };
    auto one = [&](const char* name) { return get(name) == std::string_view("1"); };
    auto text = [&](const char* name) -> std::optional<std::string> {
      auto v = get(name);
      if (!v || v->empty()) return std::nullopt;
      return std::string(*v);
    };
    TestHooks h;
    h.auto_allow = one("ZAVC_AUTO_ALLOW");
    h.auto_call = one("ZAVC_AUTO_CALL");
    h.test_tones = one("ZAVC_TEST_TONES");
    h.no_pacing = get("ZAVC_NO_PACING").has_value();
    h.no_ack = get("ZAVC_NO_ACK").has_value();
    h.no_relay = one("ZAVC_NO_RELAY");
    h.block_direct = one("ZAVC_TEST_BLOCK_DIRECT");
    if (auto v = text("ZAVC_TEST_DROP_DIRECT_FROM")) h.drop_direct_from = ports(*v);
    h.tap_direct = text("ZAVC_TEST_TAP_DIRECT");
    h.no_update = get("ZAVC_NO_UPDATE").has_value();
    if (auto v = text("ZAVC_TEST_CLICK_FILE")) h.click_file = std::filesystem::path(*v);
    if (auto v = text("ZAVC_TEST_SEND")) h.send_file = std::filesystem::path(*v);
    if (auto v = text("ZAVC_TEST_HOST_SEND")) h.host_send = std::filesystem::path(*v);
    h.frames = text("ZAVC_FRAMES");
    if (auto v = text("ZAVC_TEST_QUESTION_TICK_MS")) h.question_tick_ms = std::max(0, std::atoi(v->c_str()));
    // Both are shown and logged as text, so bytes that are not UTF-8 count as unset.
    auto utf8 = [&](const char* name) -> std::optional<std::string> {
      auto v = text(name);
      if (v && !zavc::text::is_valid_utf8(*v)) return std::nullopt;
      return v;
    };
    h.test_call = utf8("ZAVC_TEST_CALL");
    if (auto v = utf8("ZAVC_TEST_ATTACH")) h.test_attach = std::filesystem::path(*v);
    return h;
  }

  // The ports of a comma-separated list; what is no port (0 too) is left out.
  static std::vector<std::uint16_t> ports(std::string_view list) {
    std::vector<std::uint16_t> out;
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string_view item = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string_view::npos) continue;
      const int port = std::atoi(std::string(item).c_str());
      if (port > 0 && port <= 65535) out.push_back(static_cast<std::uint16_t>(port));
    }
    return out;
  }

  // The process's value: the variables as the first caller (main) found them.
  static const TestHooks& process() {
    static const TestHooks hooks = from_env();
    return hooks;
  }
};

}  // namespace zavc::core
