#include "zavc/calls/quic_port.hpp"

namespace zavc::calls {
namespace {

class QuicDatagramPort final : public DatagramPort {
 public:
  explicit QuicDatagramPort(p2p::Connection c) : conn_(std::move(c)) {}
  Result<void> send_datagram(std::span<const std::uint8_t> data) override { return conn_.send_datagram(data); }
  core::Task<Result<Datagram>> read_datagram() override { return conn_.read_datagram(); }

 private:
  p2p::Connection conn_;
};

}  // namespace

std::shared_ptr<DatagramPort> quic_datagram_port(p2p::Connection connection) {
  return std::make_shared<QuicDatagramPort>(std::move(connection));
}

}  // namespace zavc::calls
