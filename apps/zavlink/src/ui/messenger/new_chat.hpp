// The new-chat dialog's controller: who is ticked, the list of people (the
// ticked, the address book, those the server found), the paused server
// lookup, and what confirming does: a direct chat, a new group, or a
// group's changed members and title.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::messenger_ui {

// A group holds at most 20 people with the own device.
inline constexpr std::size_t k_max_ticked = 19;
inline constexpr int k_lookup_pause_ms = 400;

// A trimmed query asks the server when it starts with "@", holds at least 9
// digits, or is at least 3 bytes of ASCII.
bool lookup_wanted(std::string_view query);
// A nick as typed made plain, also the list's filter: trimmed, leading
// "@"s dropped, lower-cased.
std::string clean_nick(std::string_view search);
// Ticks id, or unticks it; a 20th tick is refused (false).
bool toggle_member(std::vector<std::uint32_t>& ticked, std::uint32_t id);

struct CandidateSource {
  std::vector<std::uint32_t> ticked;
  const std::vector<zavc::messenger::lists::BookItem>* book = nullptr;
  std::vector<std::uint32_t> found;  // the server's answer, in its order
  std::string filter;                // clean_nick of the search
  std::optional<std::uint32_t> own;
  std::function<std::string(std::uint32_t)> name_of;
  std::function<std::string(std::uint32_t)> nick_of;
};
// The ticked, then the matching book entries, then the people found; the own
// device never.
std::vector<std::uint32_t> candidate_ids(const CandidateSource& in);

// "482 913 053 · @ivan", "профиль не заполнен" or the ID.
std::string candidate_subtitle(std::uint32_t id, std::string_view name, std::string_view nick);

struct MembersDiff {
  std::vector<std::uint32_t> added;    // in tick order
  std::vector<std::uint32_t> removed;  // in stored order
  bool operator==(const MembersDiff&) const = default;
};
MembersDiff members_diff(const std::vector<std::uint32_t>& members, std::uint32_t own,
                         const std::vector<std::uint32_t>& ticked);
// The trimmed text when it is not empty and not the group's title already.
std::optional<std::string> changed_title(std::string_view text, std::string_view title);
// The first three ticked people's names joined by ", ".
std::string default_group_title(const std::vector<std::uint32_t>& ticked,
                                const std::function<std::string(std::uint32_t)>& name_of);

class NewChatController : public std::enable_shared_from_this<NewChatController> {
 public:
  // The lookup on the server; social::send_request over the engine's port
  // when empty (tests script it).
  using Lookup = std::function<core::Task<Result<std::vector<proto::Profile>>>(std::string query)>;

  static std::shared_ptr<NewChatController> attach(const std::shared_ptr<MainWindow>& window,
                                                   std::shared_ptr<MessagesController> messages, Lookup lookup = {},
                                                   int pause_ms = k_lookup_pause_ms);

  // Opens the dialog empty, or for the group chat_id's members.
  void open(std::optional<std::string> chat_id);
  void close();
  void search_edited(const QString& text);
  void toggle(const QString& id_text);
  void confirm();
  void refresh();

  const std::vector<std::uint32_t>& ticked() const { return ticked_; }
  int lookups_sent() const { return lookups_; }

 private:
  NewChatController(const std::shared_ptr<MainWindow>& window, std::shared_ptr<MessagesController> messages,
                    Lookup lookup, int pause_ms);
  void connect_actions(MainWindow& window);
  void start_lookup();
  void found(std::uint64_t generation, std::vector<proto::Profile> people);
  std::optional<std::uint32_t> own() const;

  WeakWindow<MainWindow> window_;
  std::shared_ptr<MessagesController> messages_;
  Lookup lookup_;
  QTimer pause_;
  std::vector<std::uint32_t> ticked_;
  std::vector<std::uint32_t> found_;
  std::optional<std::string> edit_chat_;
  std::uint64_t generation_ = 0;
  std::string pending_query_;
  int lookups_ = 0;
};

}  // namespace zavc::ui::messenger_ui
