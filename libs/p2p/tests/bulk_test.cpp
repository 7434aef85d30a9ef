// 100 MB over loopback: one uni stream, then echoed on a bi stream.
#include "loopback_support.hpp"

namespace zavc::p2p {
namespace {

using namespace testing;

// ---- streams

Task<Result<std::vector<std::uint8_t>>> bulk_echo_server(Endpoint server) {
  // The handle lives in this coroutine's frame to the end, so both streams and the final wait run
  // on one connection.
  auto conn = co_await accept_one(server);
  if (!conn) co_return fail(conn.error());
  // A uni stream first: read it all; then echo a bi stream back.
  auto uni = co_await conn->accept_uni();
  if (!uni) co_return fail(uni.error());
  // The limit of 200 MiB is twice the 100 MiB the client sends, so it bounds a runaway stream
  // without touching a correct one.
  auto got = co_await core::read_to_end(*uni, 200u << 20);
  if (!got) co_return fail(got.error());
  auto bi = co_await conn->accept_bi();
  if (!bi) co_return fail(bi.error());
  std::vector<std::uint8_t> buf(256 * 1024);
  // A read of zero bytes is the client's finish and ends the echo. Each chunk of at most 256 KiB
  // is written back before the next read, so one buffer is enough.
  for (;;) {
    auto n = co_await bi->recv.read_some(buf);
    if (!n) co_return fail(n.error());
    if (*n == 0) break;
    auto w = co_await bi->send.write_all(std::span(buf).first(*n));
    if (!w) co_return fail(w.error());
  }
  (void)bi->send.finish();
  // Waits for the client to close. Returning earlier would release the last handle, which closes
  // the connection and could cut off echoed bytes still on their way.
  co_await conn->closed();
  co_return std::move(*got);
}

Task<Result<std::vector<std::uint8_t>>> bulk_client(Endpoint client, EndpointAddr to,
                                                    std::shared_ptr<const std::vector<std::uint8_t>> data) {
  auto conn = co_await client.connect(to, k_session, 5s);
  if (!conn) co_return fail(conn.error());
  auto uni = co_await conn->open_uni();
  if (!uni) co_return fail(uni.error());
  CO_TRY(co_await uni->write_all(*data));
  CO_TRY(uni->finish());
  auto bi = co_await conn->open_bi();
  if (!bi) co_return fail(bi.error());
  // Write and read at once: the echo must not deadlock on full windows.
  using namespace asio::experimental::awaitable_operators;
  // Captures nothing: the stream pointer and the shared data are parameters, so they are kept in
  // the coroutine's own frame while it is suspended.
  auto writer = [](SendStream* s, std::shared_ptr<const std::vector<std::uint8_t>> d) -> Task<Result<void>> {
    CO_TRY(co_await s->write_all(*d));
    co_return s->finish();
  };
  // Both halves return errors as values, so a failed write does not cancel the read; each result
  // is looked at afterwards.
  auto [w, back] = co_await (writer(&bi->send, data) && core::read_to_end(bi->recv, 200u << 20));
  if (!w) co_return fail(w.error());
  // Closed after the whole echo has been read; this is what ends the server's wait on closed().
  conn->close(0, "done");
  co_return back;
}

TEST_F(Loopback, HundredMegabytesOnUniAndEchoedOnBiByteExact) {
  auto server = make({k_session});
  auto client = make({});
  auto data = std::make_shared<const std::vector<std::uint8_t>>(pattern(100u << 20, 7));
  using namespace asio::experimental::awaitable_operators;
  auto [got, back] = run([](Endpoint s, Endpoint c, EndpointAddr to, std::shared_ptr<const std::vector<std::uint8_t>> d)
                             -> Task<std::tuple<Result<std::vector<std::uint8_t>>, Result<std::vector<std::uint8_t>>>> {
    co_return co_await (bulk_echo_server(s) && bulk_client(c, to, d));
  }(server, client, addr_of(server), data));
  ASSERT_TRUE(got) << got.error().full();
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_TRUE(*got == *data);
  EXPECT_TRUE(*back == *data);
}

}  // namespace
}  // namespace zavc::p2p
