// The mail feature: statuses per item, pushes, pages and acknowledgements.
#include "mail/mail_service.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "mail/mail_store.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/log.hpp"

namespace zavc::server::mail {

namespace {

constexpr std::string_view k_target = "zavc_server::mail";

template <class T>
std::optional<T> number(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool take(std::uint32_t& counter) {
  if (counter == 0) return false;
  --counter;
  return true;
}

proto::RdvServerMsg error_msg(proto::Error::ErrorCode code) {
  proto::RdvServerMsg m;
  m.mutable_error()->set_code(code);
  return m;
}

}  // namespace

Result<Faults> parse_faults(const std::vector<std::string>& rules) {
  Faults f;
  for (const std::string& rule : rules) {
    std::string_view r = rule;
    const auto eq = r.find('=');
    const std::string_view name = r.substr(0, eq);
    std::optional<std::uint64_t> value;
    if (eq != std::string_view::npos) {
      value = number<std::uint64_t>(r.substr(eq + 1));
      if (!value || *value > UINT32_MAX) return fail(Error("неверное правило mail: " + rule));
    }
    const auto n = static_cast<std::uint32_t>(value.value_or(0));
    if (name == "disabled" && !value) {
      f.disabled = true;
    } else if (name == "rate-limit" && value) {
      f.rate_limit = n;
    } else if (name == "short-status" && value) {
      f.short_status = n;
    } else if (name == "withhold-send" && value) {
      f.withhold_send = n;
    } else if (name == "withhold-fetch" && value) {
      f.withhold_fetch = n;
    } else if (name == "withhold-ack" && value) {
      f.withhold_ack = n;
    } else if (name == "redeliver" && value) {
      f.redeliver = n;
    } else if (name == "drop-after-fetch" && value) {
      f.drop_after_fetch = n;
    } else if (name == "cap" && value) {
      f.mailbox_cap = *value;
    } else if (name == "share" && value) {
      f.sender_share = *value;
    } else if (name == "burst" && value) {
      f.sender_burst = n;
    } else {
      return fail(Error("неизвестное правило mail: " + rule));
    }
  }
  return f;
}

struct MailService::State {
  // A sender's allowance of items: `burst` at most, refilled at Limits::sender_rate.
  struct Allowance {
    double items = 0;
    std::uint64_t at = 0;
  };

  std::unique_ptr<MailStore> store;
  Hooks hooks;
  Limits limits;
  std::mutex mutex;  // faults, the fault source, the allowances and the refusals
  Faults faults;
  std::map<std::uint32_t, Allowance> allowances;
  // Strangers' items a box had no room for, until its owner hears of them:
  // told with every page, forgotten up to what was told by the next
  // acknowledgement (or at once by a page without items).
  struct Refused {
    std::uint64_t count = 0, told = 0;
  };
  static constexpr std::size_t k_max_refused = 65536;
  std::map<std::uint32_t, Refused> refused;

  std::uint64_t now() const {
    return hooks.now_unix ? hooks.now_unix() : static_cast<std::uint64_t>(core::system_clock().unix_secs());
  }

  // Under `mutex`.
  void refresh_faults() {
    if (!hooks.fault_source) return;
    if (auto f = hooks.fault_source()) faults = *f;
  }

  // Under `mutex`: takes one item of the sender's allowance.
  bool allow(std::uint32_t sender, std::uint32_t burst, std::uint64_t t) {
    // Senders back at a full allowance are forgotten, so the table stays small.
    if (allowances.size() > 4096)
      std::erase_if(allowances, [&](const auto& a) {
        return a.second.items + static_cast<double>(t - std::min(t, a.second.at)) * limits.sender_rate >= burst;
      });
    auto [it, fresh] = allowances.try_emplace(sender, Allowance{static_cast<double>(burst), t});
    Allowance& a = it->second;
    if (t > a.at) {
      a.items = std::min<double>(burst, a.items + static_cast<double>(t - a.at) * limits.sender_rate);
      a.at = t;
    }
    if (a.items < 1) return false;
    a.items -= 1;
    return true;
  }

  void note_refused(std::uint32_t to) {
    std::lock_guard lock(mutex);
    // A full table counts no new box: it only tells, and boxes leave it
    // once their owners heard.
    if (refused.size() >= k_max_refused && !refused.contains(to)) return;
    ++refused[to].count;
  }

  // What a page of `to` tells of the refusals; with no items on the page
  // that is all there is to hear.
  std::uint64_t tell_refused(std::uint32_t to, bool empty_page) {
    std::lock_guard lock(mutex);
    auto it = refused.find(to);
    if (it == refused.end()) return 0;
    const std::uint64_t n = it->second.count;
    it->second.told = n;
    if (empty_page) refused.erase(it);
    return n;
  }

  void heard_refused(std::uint32_t to) {
    std::lock_guard lock(mutex);
    auto it = refused.find(to);
    if (it == refused.end()) return;
    it->second.count -= std::min(it->second.count, it->second.told);
    it->second.told = 0;
    if (it->second.count == 0) refused.erase(it);
  }

  proto::RdvServerMsg send(const Sender& from, const proto::MailSendRequest& req, bool& withhold) {
    proto::RdvServerMsg reply;
    auto* sent = reply.mutable_mail_sent();
    std::map<std::uint32_t, std::uint64_t> newest;  // recipient -> id of its newest item
    bool short_reply = false;
    Faults f;
    {
      std::lock_guard lock(mutex);
      refresh_faults();
      short_reply = take(faults.short_status);
      withhold = take(faults.withhold_send);
      f = faults;
    }
    const int answered = short_reply ? std::max(0, req.items_size() - 1) : req.items_size();
    Room room;
    room.cap = f.mailbox_cap.value_or(limits.mailbox_cap);
    room.share = f.sender_share.value_or(limits.sender_share);
    room.strangers = limits.strangers_cap;
    room.network = limits.stranger_network_share;
    room.first_items = limits.first_items;
    room.first_room = limits.first_room;
    room.first_room_network = limits.first_room_network;
    const std::uint32_t burst = f.sender_burst.value_or(limits.sender_burst);
    const std::uint64_t t = now();
    for (int i = 0; i < answered; ++i) {
      const auto& out = req.items(i);
      auto status = proto::MailSent::Ok;
      bool limited = false;
      if (!f.disabled) {
        std::lock_guard lock(mutex);
        limited = take(faults.rate_limit) || !allow(from.id, burst, t);
      }
      if (f.disabled) {
        status = proto::MailSent::Disabled;
      } else if (limited) {
        status = proto::MailSent::RateLimited;
      } else if (out.blob().empty() || out.blob().size() > limits.max_blob) {
        status = proto::MailSent::TooBig;
      } else if (!hooks.known_id || !hooks.known_id(out.to_id())) {
        status = proto::MailSent::NotFound;
      } else {
        StoredItem item;
        item.from = from.id;
        item.from_key = from.key;
        item.blob = out.blob();
        item.received_at_unix = t;
        item.from_network = from.network;
        if (auto placed = store->put_within(out.to_id(), item, room); !placed) {
          ZLOG_WARN(k_target, "почта не сохранена", log::kv("error", placed.error().full()));
          status = proto::MailSent::Unspecified;
        } else if (!placed->id) {
          status = proto::MailSent::MailboxFull;
          if (placed->stranger) note_refused(out.to_id());
        } else {
          newest[out.to_id()] = *placed->id;
        }
      }
      sent->add_status(status);
      if (status != proto::MailSent::Ok)
        ZLOG_DEBUG(k_target, "почта не принята", log::kv("from", from.id), log::kv("to", out.to_id()),
                   log::kv("status", proto::MailSent::MailStatus_Name(status)), log::kv("bytes", out.blob().size()));
    }
    // The sender wrote to them: their mail to it is no stranger's.
    for (const auto& [to, id] : newest) {
      if (auto noted = store->note_written(from.id, to, t); !noted) {
        ZLOG_WARN(k_target, "переписка не отмечена", log::kv("error", noted.error().full()));
      }
    }
    for (const auto& [to, id] : newest) {
      if (!hooks.push) break;
      proto::RdvServerMsg push;
      push.mutable_mail_notify()->set_newest_id(id);
      hooks.push(to, push);
    }
    ZLOG_DEBUG(k_target, "почта принята", log::kv("from", from.id), log::kv("items", req.items_size()),
               log::kv("stored", newest.size()));
    return reply;
  }

  proto::RdvServerMsg fetch(const Sender& self, const proto::MailFetchRequest& req, bool& withhold, bool& drop) {
    bool drop_now = false;
    {
      std::lock_guard lock(mutex);
      refresh_faults();
      withhold = take(faults.withhold_fetch);
      drop_now = faults.drop_after_fetch > 0;
    }
    std::uint32_t limit = req.limit() == 0 ? limits.default_page : std::min(req.limit(), limits.max_page);
    auto items = store->page(self.id, req.after_id(), limit + 1);
    if (!items) {
      ZLOG_WARN(k_target, "ящик не прочитан", log::kv("error", items.error().full()));
      return error_msg(proto::Error::Internal);
    }
    proto::RdvServerMsg reply;
    auto* batch = reply.mutable_mail_batch();
    std::size_t bytes = 0;
    bool more = items->size() > limit;
    for (std::size_t i = 0; i < items->size() && i < limit; ++i) {
      const auto& s = (*items)[i];
      proto::MailIn in;
      in.set_id(s.id);
      in.set_from(s.from);
      in.set_from_key(std::string(s.from_key.begin(), s.from_key.end()));
      in.set_blob(s.blob);
      in.set_received_at_unix(s.received_at_unix);
      const std::size_t cost = in.ByteSizeLong() + 4;
      if (batch->items_size() > 0 && bytes + cost > limits.page_bytes) {
        more = true;
        break;
      }
      bytes += cost;
      *batch->add_items() = std::move(in);
    }
    batch->set_more(more);
    batch->set_refused(tell_refused(self.id, batch->items_size() == 0));
    ZLOG_DEBUG(k_target, "почта выдана", log::kv("to", self.id), log::kv("after", req.after_id()),
               log::kv("items", batch->items_size()), log::kv("rows", items->size()), log::kv("more", more));
    if (drop_now && batch->items_size() > 0) {
      std::lock_guard lock(mutex);
      drop = take(faults.drop_after_fetch);
    }
    return reply;
  }

  proto::RdvServerMsg ack(const Sender& self, const proto::MailAckRequest& req, bool& withhold) {
    bool keep = false;
    {
      std::lock_guard lock(mutex);
      refresh_faults();
      withhold = take(faults.withhold_ack);
      keep = take(faults.redeliver);
    }
    if (!keep) {
      auto gone = store->remove_up_to(self.id, req.up_to_id());
      if (!gone) {
        ZLOG_WARN(k_target, "почта не удалена", log::kv("error", gone.error().full()));
        return error_msg(proto::Error::Internal);
      }
    }
    heard_refused(self.id);
    ZLOG_DEBUG(k_target, "почта подтверждена", log::kv("to", self.id), log::kv("up_to", req.up_to_id()),
               log::kv("kept", keep));
    proto::RdvServerMsg reply;
    reply.mutable_ack();
    return reply;
  }
};

MailService::MailService(std::unique_ptr<State> s) : s_(std::move(s)) {}
MailService::~MailService() = default;

Result<std::shared_ptr<MailService>> MailService::open(std::string db_path, sqlite3* db, Hooks hooks, Limits limits) {
  auto s = std::make_unique<State>();
  ZAVC_ASSIGN_OR_RETURN(s->store, MailStore::open(db_path, db));
  s->hooks = std::move(hooks);
  s->limits = limits;
  return std::shared_ptr<MailService>(new MailService(std::move(s)));
}

void MailService::set_faults(Faults f) {
  std::lock_guard lock(s_->mutex);
  s_->faults = f;
}

void MailService::set_fault_source(std::function<std::optional<Faults>()> source) {
  std::lock_guard lock(s_->mutex);
  s_->hooks.fault_source = std::move(source);
}

std::uint64_t MailService::waiting(std::uint32_t to) { return s_->store->count(to).value_or(0); }

Outcome MailService::answer(const Sender& from, const proto::RdvClientMsg& request) {
  Outcome out;
  bool withhold = false;
  switch (request.msg_case()) {
    case proto::RdvClientMsg::kMailSend:
      out.reply = s_->send(from, request.mail_send(), withhold);
      break;
    case proto::RdvClientMsg::kMailFetch:
      out.reply = s_->fetch(from, request.mail_fetch(), withhold, out.close_session);
      break;
    case proto::RdvClientMsg::kMailAck:
      out.reply = s_->ack(from, request.mail_ack(), withhold);
      break;
    default:
      out.reply = error_msg(proto::Error::BadRequest);
      break;
  }
  if (withhold) out.reply.reset();
  return out;
}

}  // namespace zavc::server::mail
