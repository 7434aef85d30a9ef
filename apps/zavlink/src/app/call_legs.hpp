// The call connections this computer opened to bring one more computer into
// its calls (the call view's "add participant", the host panel's add-to-call
// form): one process-wide list that the tray menu shows and ends, and the
// run ends at its shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "area/controller.hpp"
#include "model/call.hpp"
#include "model/requests.hpp"

namespace zavc::model {
class CallRegistry;
}

namespace zavc::app {

// One added participant. `end` ends the call the leg carries; it runs under
// the list's lock, so it only hands its work on and returns.
struct CallLeg {
  std::string name;
  std::uint64_t id = 0;
  std::function<void()> end;
  bool answered = false;  // the computer took the call
};

struct CallLegRow {
  std::string name;
  std::uint64_t id = 0;
  bool answered = false;
  bool operator==(const CallLegRow&) const = default;
};

class CallLegs {
 public:
  // Registers a leg under a new id; the task that owns it removes it.
  std::uint64_t add(std::string name, std::function<void()> end);
  // False when the id is not there (taken at shutdown, or never given).
  // lost: the leg's link was lost (else its peer left, or it ended here).
  bool remove(std::uint64_t id, bool lost = false);
  // The leg's computer took the call: it is in the call from now on.
  void set_answered(std::uint64_t id);
  std::vector<CallLegRow> rows() const;
  // The rows, and the legs taken out since the last look whose link was
  // lost: read at once, so a leg is either listed or among those.
  struct Look {
    std::vector<CallLegRow> rows;
    std::vector<std::uint64_t> lost;
  };
  Look look();
  std::size_t size() const;
  // Ends one leg's call; the leg stays until its task removes it.
  bool end_leg(std::uint64_t id);
  // Ends every leg's call, in list order.
  std::size_t end_all();
  // Empties the list; the caller ends what it took.
  std::vector<CallLeg> take_all();
  // Told after each add, removal and take_all, outside the lock and on the
  // thread that made the change.
  void set_changed(std::function<void()> changed);

 private:
  void changed() const;

  mutable std::mutex mutex_;
  std::vector<CallLeg> legs_;
  std::vector<std::uint64_t> lost_;  // since the last look, the newest few
  std::uint64_t next_id_ = 1;
  std::function<void()> changed_;
};

// The process's list; only the composition root takes it, and hands it on.
CallLegs& call_legs();

// The list in a windowed run: each leg is a call of the run's call registry
// (side Leg) while it lasts, so the tray lists and ends it there and a call
// that ends takes it along; the run's end ends every leg. Listed after the
// session windows' area, so that it shuts down after their windows closed
// and before the host sessions and the node do.
class CallLegsArea final : public area::Controller {
 public:
  explicit CallLegsArea(CallLegs& legs) : legs_(legs) {}
  ~CallLegsArea() override;
  // The call view's "add participant": its calls are placed here.
  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  class Entry;
  // Answers while the area runs with a call registry.
  struct Answer final : model::ParticipantRequests {
    CallLegs* legs = nullptr;
    std::optional<area::Context> context;
    std::string call(const std::string& target, std::function<void(std::string)> notice) override;
  };
  // The registry's legs in step with the list (UI thread).
  void follow();

  CallLegs& legs_;
  std::shared_ptr<model::CallRegistry> registry_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
};

}  // namespace zavc::app
