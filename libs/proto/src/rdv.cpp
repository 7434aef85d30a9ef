/*
 * Turns server error codes into user texts and holds small helpers for the server session: the log
 * text of a reply, a wake request with a bounded caller name, and the log text of a refusal. The
 * functions share no state.
 */
#include "zavc/proto/rdv.hpp"
#include "zavc/proto/error_text.hpp"

#include <fmt/format.h>

#include "zavc/core/text.hpp"

namespace zavc::proto {

std::string_view error_code_text(std::int32_t code) {
  switch (code) {
    case 1:
      return "некорректный запрос";
    case 2:
      return "версия устарела";
    case 3:
      return "слишком много запросов, попробуйте позже";
    case 4:
    case 5:
      return "ошибка proof-of-work";
    case 6:
      return "такого ID нет";
    case 7:
      return "компьютер не в сети";
    case 8:
      return "устройство заблокировано";
    case 9:
      return "подпись не сходится";
    case 10:
      return "часы на компьютере сбиты — проверьте дату и время";
    case 11:
      return "ошибка сервера";
    default:
      return "неизвестная ошибка";
  }
}

std::string member_text(const RdvServerMsg& msg) {
  // The lookup result is dereferenced unchecked, so the oneof in the schema must keep the name
  // "msg".
  return oneof_text(msg, *RdvServerMsg::descriptor()->FindOneofByName("msg"));
}

PushWakeRequest push_wake_request(std::uint32_t target_id, std::int32_t requested_mode, std::string_view caller_name) {
  // The limit counts characters, not bytes: 64 Cyrillic letters keep 128 bytes. The loop needs
  // decode_one to move end past one character, so the cut falls between characters.
  std::string name = text::lossy_utf8(caller_name);
  std::size_t chars = 0;
  std::size_t end = 0;
  while (end < name.size() && chars < k_caller_name_chars) {
    text::decode_one(name, end);
    ++chars;
  }
  name.resize(end);
  PushWakeRequest req;
  req.set_target_id(target_id);
  req.set_requested_mode(requested_mode);
  req.set_caller_name(std::move(name));
  return req;
}

std::string Refused::text_form() const {
  return fmt::format("Refused {{ code: {}, retry_after_ms: {} }}", code, retry_after_ms);
}

}  // namespace zavc::proto
