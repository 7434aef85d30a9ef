// Length-delimited framing of protobuf envelopes on zavc/rdv/1 and
// zavc/pair/1: a varint body length (1 to 5 bytes), then the body.
#pragma once

#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zavc/core/stream.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/zavc_pair.pb.h"

namespace zavc::proto {

enum class FramingError {
  Io = 0,         // "ошибка ввода-вывода: {}" (the stream's error is the cause)
  TooLarge = 1,   // "сообщение {} байт больше лимита {}"
  Truncated = 2,  // "поток оборвался посреди сообщения"
  BadLength = 3,  // "некорректная длина сообщения"
  Decode = 4,     // "не удалось разобрать сообщение: {}" (the decode error is the cause)
};

}  // namespace zavc::proto

namespace zavc::proto::framing {

// Every reader and writer of both protocols passes this body limit.
inline constexpr std::size_t k_limit = 16384;

// The prefix and body of one frame in one buffer; TooLarge above limit.
Result<std::vector<std::uint8_t>> frame(const google::protobuf::Message& msg, std::size_t limit);

// Writes one frame in one write; nothing is written when it is too large.
core::Task<Result<void>> write_msg(core::SendStream& s, const google::protobuf::Message& msg, std::size_t limit);
inline core::Task<Result<void>> write_client_msg(core::SendStream& s, const PairClientMsg& msg, std::size_t limit) {
  return write_msg(s, msg, limit);
}
inline core::Task<Result<void>> write_server_msg(core::SendStream& s, const PairServerMsg& msg, std::size_t limit) {
  return write_msg(s, msg, limit);
}

// One length prefix; nullopt when the stream ended cleanly before a frame.
// The value is kept in 64 bits so that a fifth byte cannot wrap it small.
core::Task<Result<std::optional<std::uint64_t>>> read_len(core::RecvStream& s);

// One frame's body, not decoded; nullopt at a clean end before a frame.
core::Task<Result<std::optional<std::vector<std::uint8_t>>>> read_body(core::RecvStream& s, std::size_t limit);

// One frame decoded strictly as M; nullopt at a clean end before a frame.
template <class M>
core::Task<Result<std::optional<M>>> read_msg(core::RecvStream& s, std::size_t limit) {
  auto body = co_await read_body(s, limit);
  if (!body) co_return std::unexpected(std::move(body).error());
  if (!*body) co_return std::optional<M>{};
  std::optional<M> msg(std::in_place);
  if (auto r = merge_strict(**body, *msg); !r) {
    co_return std::unexpected(
        ::zavc::Error(FramingError::Decode, "не удалось разобрать сообщение", r.error().to_error()));
  }
  co_return msg;
}

}  // namespace zavc::proto::framing
