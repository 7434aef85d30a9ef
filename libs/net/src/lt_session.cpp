/*
 * Runs a libtorrent session for its DHT alone and turns its alerts into plain structs. Lookups and
 * puts only start work; their outcomes come back later as alerts. libtorrent calls the notify
 * function when alerts wait, and the owner then calls pop to collect them in one batch. Values are
 * signed inside a callback during the put, once the stored sequence number is known.
 */
#include "lt_session.hpp"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

namespace zavc::net::dht::lt_wall {

namespace {

// The alert mask must cover each alert type that pop handles, or those events never arrive.
lt::settings_pack pack(const Settings& s) {
  lt::settings_pack sp;
  sp.set_int(lt::settings_pack::alert_mask,
             lt::alert_category::dht | lt::alert_category::error | lt::alert_category::status);
  sp.set_str(lt::settings_pack::listen_interfaces, s.listen);
  sp.set_str(lt::settings_pack::dht_bootstrap_nodes, s.bootstrap);
  sp.set_bool(lt::settings_pack::enable_dht, true);
  // Only the DHT: no peers, no port mapping, no local peer discovery.
  sp.set_bool(lt::settings_pack::enable_lsd, false);
  sp.set_bool(lt::settings_pack::enable_upnp, false);
  sp.set_bool(lt::settings_pack::enable_natpmp, false);
  sp.set_bool(lt::settings_pack::enable_incoming_tcp, false);
  sp.set_bool(lt::settings_pack::enable_outgoing_tcp, false);
  sp.set_bool(lt::settings_pack::enable_incoming_utp, false);
  sp.set_bool(lt::settings_pack::enable_outgoing_utp, false);
  // The public DHT distrusts nodes with similar or non-public addresses and blocks busy senders.
  // In a private network many nodes may share such addresses, so these limits are lifted.
  if (s.private_network) {
    sp.set_bool(lt::settings_pack::enable_ip_notifier, false);
    sp.set_bool(lt::settings_pack::dht_restrict_routing_ips, false);
    sp.set_bool(lt::settings_pack::dht_restrict_search_ips, false);
    sp.set_bool(lt::settings_pack::dht_ignore_dark_internet, false);
    sp.set_bool(lt::settings_pack::dht_prefer_verified_node_ids, false);
    sp.set_int(lt::settings_pack::dht_block_ratelimit, 100000);
  }
  return sp;
}

class LtSession final : public Session {
 public:
  explicit LtSession(const Settings& s) : session_(lt::session_params(pack(s))) {}
  // The body runs before session_ is destroyed, so alerts raised during shutdown no longer reach
  // the caller's function, whose captured state may be gone.
  ~LtSession() override {
    session_.set_alert_notify([] {});
  }

  void start(std::function<void()> notify) { session_.set_alert_notify(std::move(notify)); }

  // The alert pointers stay valid only until the next pop_alerts, so everything needed is copied
  // into Events.
  Events pop() override {
    Events ev;
    std::vector<lt::alert*> alerts;
    session_.pop_alerts(&alerts);
    for (lt::alert* a : alerts) {
      if (auto* m = lt::alert_cast<lt::dht_mutable_item_alert>(a)) {
        Item it;
        it.key = m->key;
        it.salt = m->salt;
        it.seq = m->seq;
        // An undefined entry means nothing was found and leaves value empty. Anything else is
        // encoded again, since libtorrent hands over a decoded tree.
        if (m->item.type() != lt::entry::undefined_t) lt::bencode(std::back_inserter(it.value), m->item);
        it.signature = m->signature;
        it.authoritative = m->authoritative;
        ev.items.push_back(std::move(it));
      } else if (auto* p = lt::alert_cast<lt::dht_put_alert>(a)) {
        ev.puts.push_back(p->num_success);
      } else if (auto* l = lt::alert_cast<lt::listen_succeeded_alert>(a)) {
        // The utp listener's port is the UDP one. If several succeed in one batch, the last wins.
        if (l->socket_type == lt::socket_type_t::utp) ev.udp_port = static_cast<std::uint16_t>(l->port);
      } else if (auto* f = lt::alert_cast<lt::listen_failed_alert>(a)) {
        ev.listen_errors.push_back(f->message());
      } else if (lt::alert_cast<lt::dht_bootstrap_alert>(a)) {
        ev.bootstrapped = true;
      } else if (auto* e = lt::alert_cast<lt::dht_error_alert>(a)) {
        ev.errors.push_back(e->message());
      }
    }
    return ev;
  }

  void get(const std::array<char, 32>& key, const std::string& salt) override { session_.dht_get_item(key, salt); }

  // The value must be valid bencoding; otherwise nothing is sent and no put event follows.
  void put(const std::array<char, 32>& key, const std::string& salt, std::string value, std::int64_t min_seq,
           Signer sign) override {
    lt::error_code ec;
    lt::bdecode_node node =
        lt::bdecode(lt::span<char const>(value.data(), static_cast<std::ptrdiff_t>(value.size())), ec);
    if (ec) return;
    lt::entry entry(node);
    // Runs on libtorrent's thread: it owns copies of all it needs.
    auto fill = [entry = std::move(entry), value = std::move(value), min_seq, sign = std::move(sign)](
                    lt::entry& v, std::array<char, 64>& sig, std::int64_t& seq, std::string const& s) {
      v = entry;
      // With 7 found and min_seq 5 the result is 8; with min_seq 20 it is 20.
      seq = std::max(seq + 1, min_seq);
      // Signs the caller's bytes, while libtorrent sends the entry encoded anew. The two must be
      // identical, so value has to be canonical bencoding with sorted dictionary keys.
      auto signature = sign(s, seq, value);
      std::memcpy(sig.data(), signature.data(), sig.size());
    };
    session_.dht_put_item(key, std::move(fill), salt);
  }

 private:
  lt::session session_;
};

}  // namespace

// Exceptions from libtorrent stop here: the caller gets null, and the text if error is not null.
std::unique_ptr<Session> Session::create(const Settings& settings, std::function<void()> notify, std::string* error) {
  try {
    auto s = std::make_unique<LtSession>(settings);
    s->start(std::move(notify));
    return s;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace zavc::net::dht::lt_wall
