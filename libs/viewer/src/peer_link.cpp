#include "zavc/viewer/peer_link.hpp"

namespace zavc::viewer {

struct MsgQueue::Sender::Token {
  std::shared_ptr<MsgQueue> q;
  ~Token() { q->senders_gone(); }
};

std::pair<MsgQueue::Sender, MsgQueue::Receiver> MsgQueue::make() {
  auto q = std::make_shared<MsgQueue>();
  auto token = std::make_shared<Sender::Token>();
  token->q = q;
  return {Sender(std::move(token)), Receiver(std::move(q))};
}

bool MsgQueue::Sender::push(wire::ViewerMsg msg) const {
  if (!token_) return false;
  return token_->q->push(std::move(msg));
}

bool MsgQueue::push(wire::ViewerMsg msg) {
  {
    std::lock_guard lock(mutex_);
    if (no_receiver_) return false;
    if (std::holds_alternative<wire::vm::MouseMove>(msg) && !items_.empty() &&
        std::holds_alternative<wire::vm::MouseMove>(items_.back())) {
      items_.back() = std::move(msg);
      return true;
    }
    items_.push_back(std::move(msg));
  }
  ready_.notify_one();
  return true;
}

void MsgQueue::senders_gone() {
  {
    std::lock_guard lock(mutex_);
    no_senders_ = true;
  }
  ready_.notify_one();
}

void MsgQueue::receiver_gone() {
  std::deque<wire::ViewerMsg> dropped;
  std::lock_guard lock(mutex_);
  no_receiver_ = true;
  dropped.swap(items_);
}

std::size_t MsgQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

MsgQueue::Receiver& MsgQueue::Receiver::operator=(Receiver&& o) noexcept {
  if (this != &o) {
    release();
    q_ = std::move(o.q_);
  }
  return *this;
}

MsgQueue::Receiver::~Receiver() { release(); }

void MsgQueue::Receiver::release() {
  if (auto q = std::move(q_)) q->receiver_gone();
}

void MsgQueue::Receiver::take_ready(std::vector<wire::ViewerMsg>& out) {
  std::lock_guard lock(q_->mutex_);
  for (auto& m : q_->items_) out.push_back(std::move(m));
  q_->items_.clear();
}

core::Task<bool> MsgQueue::Receiver::next_batch(std::vector<wire::ViewerMsg>& out) {
  for (;;) {
    {
      std::lock_guard lock(q_->mutex_);
      if (!q_->items_.empty()) {
        for (auto& m : q_->items_) out.push_back(std::move(m));
        q_->items_.clear();
        co_return true;
      }
      if (q_->no_senders_) co_return false;
    }
    // One consumer: a wake-up given while nobody waits is kept for this wait.
    co_await q_->ready_.wait();
  }
}

void PeerLink::send(wire::ViewerMsg msg) const {
  if (!wire::host_accepts(caps(), msg)) return;
  tx_.push(std::move(msg));
}

void PeerLink::push(wire::ViewerMsg msg) const { tx_.push(std::move(msg)); }

}  // namespace zavc::viewer
