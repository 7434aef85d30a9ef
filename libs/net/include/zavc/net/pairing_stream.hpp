// One pairing envelope per frame on the zavc/pair/1 stream: the host reads
// PairClientMsg, the viewer PairServerMsg, each under a deadline that covers
// the whole frame.
#pragma once

#include <string>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::net::pairing {

inline constexpr auto k_client_msg_timeout = std::chrono::seconds(15);
inline constexpr auto k_reply_timeout = std::chrono::seconds(15);
inline constexpr auto k_decision_timeout = std::chrono::seconds(90);

// The envelope with its member set; "клиент не отвечает", "клиент закрыл
// соединение", "пустое сообщение клиента" or a framing error.
core::Task<Result<proto::PairClientMsg>> read_client_msg(core::RecvStream& s, core::Duration timeout,
                                                         core::Clock& clock = core::system_clock());
// The same for the host's answers ("хост не отвечает", "хост закрыл
// соединение", "пустой ответ хоста").
core::Task<Result<proto::PairServerMsg>> read_server_msg(core::RecvStream& s, core::Duration timeout,
                                                         core::Clock& clock = core::system_clock());

// What to tell the user about an answer that came out of turn.
std::string reply_error_text(const proto::PairServerMsg& msg);

}  // namespace zavc::net::pairing
