#include "input_keymap.hpp"

#include <algorithm>
#include <cstring>

namespace zavc::macos {
namespace {

// The group a key takes its symbols from while `group` is in force; -1 for
// a key without symbols.
int effective_group(XkbDescPtr xkb, KeyCode code, int group) {
  const int n = XkbKeyNumGroups(xkb, code);
  if (n == 0) return -1;
  if (group < n) return group;
  const unsigned info = XkbKeyGroupInfo(xkb, code);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbRedirectIntoRange: {
      const int g = XkbOutOfRangeGroupNumber(info);
      return g < n ? g : 0;
    }
    case XkbClampIntoRange:
      return n - 1;
    default:
      return group % n;
  }
}

std::string key_name(const char (&name)[XkbKeyNameLength]) {
  return std::string(name, strnlen(name, XkbKeyNameLength));
}

}  // namespace

LiveKeymap::LiveKeymap(Display* d) : d_(d) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(d_, &opcode, &event, &error, &major, &minor)) {
    xkb_event_ = event;
    const unsigned long what = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(d_, XkbUseCoreKbd, what, what);
  }
  load();
}

LiveKeymap::~LiveKeymap() {
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
}

bool LiveKeymap::follow() {
  bool changed = false;
  while (XPending(d_) > 0) {
    XEvent ev;
    XNextEvent(d_, &ev);
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      changed = true;
    } else if (ev.type == xkb_event_) {
      changed = true;
    }
  }
  if (changed) load();
  return changed;
}

void LiveKeymap::load() {
  XDisplayKeycodes(d_, &min_, &max_);
  core_.clear();
  columns_ = 0;
  if (KeySym* map = XGetKeyboardMapping(d_, static_cast<KeyCode>(min_), max_ - min_ + 1, &columns_)) {
    core_.assign(map, map + static_cast<std::ptrdiff_t>(max_ - min_ + 1) * columns_);
    XFree(map);
  }
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
  xkb_ = nullptr;
  names_.clear();
  if (xkb_event_ < 0) return;
  xkb_ = XkbGetMap(d_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb_ == nullptr) return;
  if (XkbGetNames(d_, XkbKeyNamesMask | XkbKeyAliasesMask, xkb_) != Success || xkb_->names == nullptr) return;
  const XkbNamesPtr names = xkb_->names;
  if (names->keys != nullptr) {
    for (int k = xkb_->min_key_code; k <= xkb_->max_key_code; ++k) {
      std::string n = key_name(names->keys[k].name);
      if (!n.empty()) names_.emplace(std::move(n), static_cast<KeyCode>(k));
    }
  }
  if (names->key_aliases != nullptr) {
    for (int i = 0; i < names->num_key_aliases; ++i) {
      auto real = names_.find(key_name(names->key_aliases[i].real));
      if (real != names_.end()) names_.emplace(key_name(names->key_aliases[i].alias), real->second);
    }
  }
}

bool LiveKeymap::empty(KeyCode code) const {
  if (code < min_ || code > max_ || columns_ <= 0) return true;
  const KeySym* syms = core_.data() + static_cast<std::ptrdiff_t>(code - min_) * columns_;
  return std::all_of(syms, syms + columns_, [](KeySym s) { return s == NoSymbol; });
}

KeyCode LiveKeymap::key_named(std::string_view name) const {
  auto it = names_.find(name);
  if (it == names_.end() || empty(it->second)) return 0;
  return it->second;
}

KeyCode LiveKeymap::typing(KeySym sym) const {
  if (xkb_ == nullptr) {
    for (int k = min_; k <= max_; ++k) {
      if (first_symbol(static_cast<KeyCode>(k)) == sym) return static_cast<KeyCode>(k);
    }
    return 0;
  }
  XkbStateRec state{};
  if (XkbGetState(d_, XkbUseCoreKbd, &state) != Success) return 0;
  for (int k = xkb_->min_key_code; k <= xkb_->max_key_code; ++k) {
    const auto code = static_cast<KeyCode>(k);
    const int g = effective_group(xkb_, code, state.group);
    if (g >= 0 && XkbKeySymEntry(xkb_, code, 0, g) == sym) return code;
  }
  return 0;
}

std::vector<KeyCode> LiveKeymap::empty_codes() const {
  std::vector<KeyCode> out;
  for (int k = min_; k <= max_; ++k) {
    if (empty(static_cast<KeyCode>(k))) out.push_back(static_cast<KeyCode>(k));
  }
  return out;
}

KeySym LiveKeymap::first_symbol(KeyCode code) const {
  if (code < min_ || code > max_ || columns_ <= 0) return NoSymbol;
  return core_[static_cast<std::size_t>(code - min_) * static_cast<std::size_t>(columns_)];
}

}  // namespace zavc::macos
