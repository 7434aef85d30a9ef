// Server-signed ID bindings and server error texts.
#include "zavc/net/pairing_binding.hpp"

#include "zavc/proto/codec.hpp"

namespace zavc::net::rdv {

std::string_view error_code_text(std::uint32_t code) {
  switch (code) {
    case 1: return "некорректный запрос";
    case 2: return "версия устарела";
    case 3: return "слишком много запросов, попробуйте позже";
    case 4:
    case 5: return "ошибка proof-of-work";
    case 6: return "такого ID нет";
    case 7: return "компьютер не в сети";
    case 8: return "устройство заблокировано";
    case 9: return "подпись не сходится";
    case 10: return "часы на компьютере сбиты — проверьте дату и время";
    case 11: return "ошибка сервера";
    default: return "неизвестная ошибка";
  }
}

}  // namespace zavc::net::rdv

namespace zavc::net::pairing {

sign::Signed to_sign(const proto::Signed& s) { return sign::Signed{s.payload(), s.signature()}; }

proto::Signed to_proto(const sign::Signed& s) {
  proto::Signed p;
  p.set_payload(s.payload);
  p.set_signature(s.signature);
  return p;
}

Result<proto::IdBinding> verify_binding(const sign::PublicKey& server_key, const proto::Signed& binding) {
  static constexpr const char* k_text = "привязка ID не подписана сервером";
  auto record = to_sign(binding);
  auto payload = sign::crypto::verify(server_key, sign::SignContext::IdBinding, record);
  if (!payload) return fail(Error(k_text, std::move(payload).error()));
  auto decoded = proto::decode<proto::IdBinding>(sign::ByteView(*payload));
  if (!decoded) return fail(Error(k_text, std::move(decoded).error()));
  return std::move(*decoded);
}

}  // namespace zavc::net::pairing
