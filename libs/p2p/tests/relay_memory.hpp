// A relay server driven over links held in memory, on one thread and a
// manual clock: each link's client logs in by itself (answering the
// server's challenge) and then sends scripted bytes; what the server writes
// is kept for checks. Used by the relay tests and the relay fuzz target.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/relay_server.hpp"
#include "../src/relay_proto.hpp"

namespace zavc::p2p::testing {

struct LinkScript {
  std::optional<SecretKey> login;   // answer the challenge signed with this key
  std::vector<std::uint8_t> bytes;  // sent after the login
  std::size_t chunk = 0;            // at most this many bytes per read (0: any)
  bool hold_open = false;           // after the bytes, wait for the server to close
  asio::ip::address from;           // the client's address
  // Writes past this many bytes wait until the link closes: a client that
  // stops reading.
  std::size_t reads_up_to = SIZE_MAX;
};

// What one link saw; outlives the stream the server owns.
struct LinkLog {
  std::mutex m;
  std::vector<std::uint8_t> written;  // by the server
  bool closed = false;
  bool served = false;                 // the server is done with the link
  std::vector<std::uint8_t> incoming;  // more for the link to read
  core::Notify changed;
  core::Notify unstall;  // a stalled write: the link closed

  // More bytes from the client, read after its script.
  void send(std::span<const std::uint8_t> bytes) {
    {
      std::lock_guard lock(m);
      incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    }
    changed.notify_one();
  }

  std::vector<std::pair<relay::Frame, std::vector<std::uint8_t>>> frames() {
    std::lock_guard lock(m);
    std::vector<std::pair<relay::Frame, std::vector<std::uint8_t>>> out;
    std::size_t at = 0;
    while (written.size() - at >= relay::k_header) {
      const std::uint8_t* h = written.data() + at;
      std::size_t len = (std::size_t(h[1]) << 24) | (std::size_t(h[2]) << 16) | (std::size_t(h[3]) << 8) | h[4];
      if (written.size() - at - relay::k_header < len) break;
      out.emplace_back(static_cast<relay::Frame>(h[0]),
                       std::vector<std::uint8_t>(h + relay::k_header, h + relay::k_header + len));
      at += relay::k_header + len;
    }
    return out;
  }
};

class MemoryLink final : public ByteStream {
 public:
  static constexpr std::array<std::uint8_t, 32> k_binding{7, 7, 7};

  MemoryLink(LinkScript script, std::shared_ptr<LinkLog> log) : script_(std::move(script)), log_(std::move(log)) {
    input_ = std::move(script_.bytes);
  }

  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (script_.login) {
      auto nonce = co_await wait_challenge();
      if (!nonce) co_return 0;
      auto msg = relay::login_message(*nonce, k_binding);
      auto login =
          relay::frame(relay::Frame::Login, public_key_of(*script_.login), relay::sign_login(*script_.login, msg));
      input_.insert(input_.begin() + static_cast<std::ptrdiff_t>(pos_), login.begin(), login.end());
      script_.login.reset();
    }
    while (pos_ == input_.size()) {
      {
        std::lock_guard lock(log_->m);
        if (log_->closed || (log_->incoming.empty() && !script_.hold_open)) co_return 0;
        input_.insert(input_.end(), log_->incoming.begin(), log_->incoming.end());
        log_->incoming.clear();
      }
      if (pos_ == input_.size()) co_await log_->changed.wait();
    }
    std::size_t n = std::min(buf.size(), input_.size() - pos_);
    if (script_.chunk) n = std::min(n, script_.chunk);
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    co_return n;
  }
  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override {
    for (;;) {
      {
        std::lock_guard lock(log_->m);
        if (log_->closed) co_return fail("закрыто");
        if (log_->written.size() < script_.reads_up_to) {
          log_->written.insert(log_->written.end(), data.begin(), data.end());
          break;
        }
      }
      co_await log_->unstall.wait();
    }
    log_->changed.notify_one();
    co_return Result<void>{};
  }
  // Like a socket with room: taken at once, unless the client stopped reading.
  TryWrite try_write(std::span<const std::uint8_t> data) override {
    {
      std::lock_guard lock(log_->m);
      if (log_->closed) return TryWrite::Failed;
      if (log_->written.size() >= script_.reads_up_to) return TryWrite::Busy;
      log_->written.insert(log_->written.end(), data.begin(), data.end());
    }
    log_->changed.notify_one();
    return TryWrite::Done;
  }
  Result<void> finish() override { return {}; }
  std::array<std::uint8_t, 32> channel_binding() const override { return k_binding; }
  bool is_tls() const override { return false; }
  asio::ip::tcp::endpoint remote() const override { return {script_.from, 0}; }
  void close() override {
    {
      std::lock_guard lock(log_->m);
      log_->closed = true;
    }
    log_->changed.notify_one();
    log_->unstall.notify_one();
  }

 private:
  core::Task<std::optional<std::array<std::uint8_t, 32>>> wait_challenge() {
    for (;;) {
      {
        std::lock_guard lock(log_->m);
        auto& w = log_->written;
        if (w.size() >= relay::k_header + 32) {
          std::array<std::uint8_t, 32> nonce{};
          std::copy_n(w.begin() + relay::k_header, 32, nonce.begin());
          co_return nonce;
        }
        if (log_->closed) co_return std::nullopt;
      }
      co_await log_->changed.wait();
    }
  }

  LinkScript script_;
  std::shared_ptr<LinkLog> log_;
  std::vector<std::uint8_t> input_;
  std::size_t pos_ = 0;
};

struct MemoryRelay {
  asio::io_context io;
  core::ManualClock clock;
  std::shared_ptr<RelayServer> server;

  explicit MemoryRelay(RelayServerConfig cfg = {}) {
    cfg.clock = &clock;
    server = RelayServer::make(cfg);
  }
  std::shared_ptr<LinkLog> add(LinkScript script) {
    auto log = std::make_shared<LinkLog>();
    core::spawn(io.get_executor(), serve(server, std::make_unique<MemoryLink>(std::move(script), log), log));
    return log;
  }
  // Runs what is ready until nothing is.
  void settle() {
    io.restart();
    while (io.poll() > 0) {
    }
  }
  // Runs until the links in `wait_for` are served, then closes every link and
  // runs to the end.
  void run(const std::vector<std::shared_ptr<LinkLog>>& wait_for) {
    auto done = [&] {
      return std::all_of(wait_for.begin(), wait_for.end(), [](auto& l) {
        std::lock_guard lock(l->m);
        return l->served;
      });
    };
    while (!done() && io.run_one()) {
    }
    server->close_all();
    io.run();
    io.restart();
  }

 private:
  static core::Task<void> serve(std::shared_ptr<RelayServer> s, std::unique_ptr<ByteStream> link,
                                std::shared_ptr<LinkLog> log) {
    co_await s->serve(std::move(link), {});
    std::lock_guard lock(log->m);
    log->served = true;
  }
};

}  // namespace zavc::p2p::testing
