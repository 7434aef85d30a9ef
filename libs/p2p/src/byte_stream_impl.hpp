// The server side of byte streams: wrapping accepted sockets.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include <memory>

#include "zavc/p2p/byte_stream.hpp"

namespace zavc::p2p::detail {

Result<std::unique_ptr<ByteStream>> wrap_plain(asio::ip::tcp::socket sock);
core::Task<Result<std::unique_ptr<ByteStream>>> accept_tls(asio::ip::tcp::socket sock,
                                                           std::shared_ptr<asio::ssl::context> ctx);
Result<std::shared_ptr<asio::ssl::context>> server_tls_context(const TlsCertificate& cert);

}  // namespace zavc::p2p::detail
