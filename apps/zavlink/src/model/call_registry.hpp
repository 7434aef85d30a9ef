// The calls of the run: every window that shows a call (the call view,
// picture-in-picture, the host's panel, the tray, a session window's
// toolbar) finds it here and acts through it. The owners add their calls
// and take them out; the registry holds them weakly. UI thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <string>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "model/call.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::model {

// A file row of the host call's chat: a new key adds a row, a known one
// updates it (an empty name or size keeps the earlier one).
struct HostItem {
  std::optional<std::string> key;
  bool mine = true;
  std::string name;
  std::string size;
  float progress = 0;
  std::string status;
  ui::FileItemState kind = ui::FileItemState::Running;
};

class CallRegistry : public QObject {
  Q_OBJECT

 public:
  // Adds the call under its side and id; a call already there under them is replaced.
  void add(const std::shared_ptr<Call>& call);
  void remove(CallSide side, std::uint64_t id);
  std::shared_ptr<Call> find(CallSide side, std::uint64_t id) const;
  // The live calls, in the order they came.
  std::vector<std::shared_ptr<Call>> calls() const;
  std::vector<CallState> states() const;
  std::optional<CallState> state(CallSide side, std::uint64_t id) const;

  // The one way a call ends, whichever "Завершить" was pressed: false when
  // there is no such call.
  bool hang_up(CallSide side, std::uint64_t id);
  // Every call under way (of one side, or of all); how many were ended.
  std::size_t hang_up_all(std::optional<CallSide> side = std::nullopt);

  // An owner's call changed: the readers look again.
  void touch() { Q_EMIT changed(); }
  // Calls or sessions are about to end on this side by a way other than
  // hang_up (a session closed): their end is not the peer's leaving.
  void note_ended_here() { Q_EMIT ending_here(); }
  // A call's session closed, before the call leaves: how it ended.
  void note_end(CallSide side, std::uint64_t id, CallEnd how) { Q_EMIT call_ended(side, id, how); }

  // What a viewer call's session shows, for the call view that shows the
  // call instead of its window: every presented picture, and for a call
  // session its chat lines (own ones too) and each transfer row.
  void publish_picture(std::uint64_t id, const QImage& image) {
    pictures_[id] = image;
    Q_EMIT picture(id, image);
  }
  // The last picture a viewer call's session showed; null before the first.
  QImage last_picture(std::uint64_t id) const {
    auto it = pictures_.find(id);
    return it == pictures_.end() ? QImage() : it->second;
  }
  void publish_chat(std::uint64_t id, bool mine, const QString& text) { Q_EMIT chat_line(id, mine, text); }
  void publish_transfer(std::uint64_t id, TransferKind kind, quint32 number, const QString& name, const QString& detail,
                        float progress, TransferState state) {
    Q_EMIT transfer(id, kind, number, name, detail, progress, state);
  }
  // Which side's call the call view shows; none while it shows no call
  // (a call being placed shows none yet). The call view's area sets it.
  void set_call_view_shows(std::optional<CallSide> side) { shown_ = side; }
  std::optional<CallSide> call_view_shows() const { return shown_; }

  // The host call's chat, kept by the host's chat window: its file rows
  // show in the call view, and its unread count on the session panel.
  void publish_host_item(const HostItem& item) { Q_EMIT host_item(item); }
  void publish_host_chat_unread(int count) { Q_EMIT host_chat_unread(count); }

  // The call's status line, for every session window's call line too.
  void publish_status(const QString& text) { Q_EMIT status_line(text); }
  // The device IDs last called from here (at most 8, kept by the call
  // view): presence watches them, so a call's ringing line knows whether
  // the callee is online even when it is in neither the book nor the
  // recent list.
  void set_recent_peers(std::vector<std::uint32_t> ids) {
    recent_peers_ = std::move(ids);
    Q_EMIT peers_changed();
  }
  const std::vector<std::uint32_t>& recent_peers() const { return recent_peers_; }

 Q_SIGNALS:
  void changed();
  // Before the call hears it.
  void hanging_up(zavc::model::CallSide side, quint64 id);
  void ending_here();
  void call_ended(zavc::model::CallSide side, quint64 id, zavc::model::CallEnd how);
  void picture(quint64 id, const QImage& image);
  void status_line(const QString& text);
  void host_item(const zavc::model::HostItem& item);
  void host_chat_unread(int count);
  void peers_changed();
  void chat_line(quint64 id, bool mine, const QString& text);
  void transfer(quint64 id, zavc::model::TransferKind kind, quint32 number, const QString& name, const QString& detail,
                float progress, zavc::model::TransferState state);

 private:
  struct Entry {
    CallSide side;
    std::uint64_t id;
    std::weak_ptr<Call> call;
  };
  std::vector<Entry> entries_;
  std::map<std::uint64_t, QImage> pictures_;  // by viewer call
  std::optional<CallSide> shown_;
  std::vector<std::uint32_t> recent_peers_;
};

}  // namespace zavc::model
