// Profile requests as a peer may send them: any bytes decoded strictly as a
// client envelope and answered against an in-memory database. Every answer
// must fit one frame of the session.
#include <cstddef>
#include <cstdint>
#include <span>

#include "profile/profile_service.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/framing.hpp"

using namespace zavc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::shared_ptr<server::profile::ProfileService> service = [] {
    auto store = server::profile::ProfileStore::open(":memory:");
    if (!store) __builtin_trap();
    return *server::profile::ProfileService::open(std::move(*store));
  }();
  auto msg = proto::decode<proto::RdvClientMsg>(std::span(data, size));
  if (!msg) return 0;
  server::profile::KeyOf key_of = [](std::uint32_t id) -> std::optional<std::array<std::uint8_t, 32>> {
    if (id % 2 == 0) return std::nullopt;
    std::array<std::uint8_t, 32> k{};
    k.fill(static_cast<std::uint8_t>(id));
    return k;
  };
  // A few owners, so that nicknames collide between them.
  auto reply = service->answer(static_cast<std::uint32_t>(100000000 + size % 3), *msg, key_of);
  reply.set_request_id(0xFFFFFFFF);
  if (reply.ByteSizeLong() > proto::framing::k_limit) __builtin_trap();
  return 0;
}
