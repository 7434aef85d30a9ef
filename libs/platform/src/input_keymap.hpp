// The X server's keyboard map as the injector needs it: where each physical
// key is (by its XKB name), which code types a symbol in the group now in
// force, and which codes are free to bind. Read again whenever the server
// says the keyboard changed, so a new layout never meets a stale map.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zavc::macos {

class LiveKeymap {
 public:
  explicit LiveKeymap(Display* d);
  ~LiveKeymap();
  LiveKeymap(const LiveKeymap&) = delete;
  LiveKeymap& operator=(const LiveKeymap&) = delete;

  // Takes in the change notices that have arrived; true when the map was
  // read again.
  bool follow();

  // The code of the key with that XKB name ("AC05"), when the keyboard has
  // it and it types something; 0 otherwise.
  KeyCode key_named(std::string_view name) const;
  // A code that types sym without Shift in the group now in force; 0 for none.
  KeyCode typing(KeySym sym) const;
  // Codes without any symbol, in order.
  std::vector<KeyCode> empty_codes() const;
  // What a code types in its first group without Shift; NoSymbol for nothing.
  KeySym first_symbol(KeyCode code) const;
  // Symbols per code in the core map, for binding a code.
  int columns() const { return columns_; }

 private:
  void load();
  bool empty(KeyCode code) const;

  Display* d_;
  int xkb_event_ = -1;  // the XKB event type; -1 without XKB
  XkbDescPtr xkb_ = nullptr;
  int min_ = 0, max_ = 0, columns_ = 0;
  std::vector<KeySym> core_;  // columns_ per code, from min_
  std::map<std::string, KeyCode, std::less<>> names_;
};

}  // namespace zavc::macos
