// The requests one window area answers for the others, by name: the
// answering area implements the interface and hands it in through the run's
// area::Requests before any area starts. UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace zavc::model {

// The main window's connect card, as the other areas reach it: the call
// view while a call placed from it is being connected, the contacts and the
// messenger to connect to someone.
class ConnectCard {
 public:
  virtual ~ConnectCard() = default;
  // Puts `target` into the card on the home page and starts it, as a typed
  // one would: a call when `call`, else with the purpose the card shows.
  virtual void start(const std::string& target, bool call) = 0;
  // Ends the running attempt.
  virtual void cancel() = 0;
  // The pairing check code of the running attempt; empty when none.
  virtual std::string check_code() const = 0;
};

// Picture-in-picture: a session window's picture out into a small window
// of its own and back, or back once it is wanted in its session window again.
class PictureRequests {
 public:
  virtual ~PictureRequests() = default;
  virtual void toggle(std::uint64_t key) = 0;
  virtual void put_back(std::uint64_t key) = 0;
};

}  // namespace zavc::model
