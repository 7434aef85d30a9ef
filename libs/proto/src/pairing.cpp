/*
 * Builds the viewer's opening PairHello and, once a Decision has arrived, combines its token and
 * permissions with what the caller already knows about the host into a SessionGrant.
 */
#include "zavc/proto/pairing.hpp"

#include <algorithm>

namespace zavc::proto {

PairHello make_pair_hello(const AppVersion& version, DiscoveryMode discovery) {
  PairHello hello;
  *hello.mutable_app_version() = version;
  // The generated enum name goes on the wire, so renaming a DiscoveryMode value changes what is
  // sent.
  hello.add_features("discovery=" + DiscoveryMode_Name(discovery));
  return hello;
}

}  // namespace zavc::proto

namespace zavc::proto::pairing {

Result<SessionGrant> make_grant(HostAddr host_addr, std::string check_code, std::optional<std::uint32_t> host_id,
                                const std::array<std::uint8_t, 32>& host_key, const Decision& decision,
                                DiscoveryMode discovery) {
  const std::string& token = decision.session_token();
  // The copy below writes into a fixed 32-byte array, so a longer token would run past its end.
  if (token.size() != 32) return fail("некорректный токен");
  SessionGrant grant;
  grant.host_addr = std::move(host_addr);
  grant.check_code = std::move(check_code);
  grant.host_id = host_id;
  grant.host_key = host_key;
  std::copy(token.begin(), token.end(), grant.session_token.begin());
  grant.granted_permissions = decision.granted_permissions();
  grant.discovery = discovery;
  return grant;
}

}  // namespace zavc::proto::pairing
