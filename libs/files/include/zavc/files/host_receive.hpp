// The host's receiving of files and folder batches that a viewer sends: one
// task per item stream, the shared question for single files, batches
// counted until complete. Saving itself is files/save.hpp, shared with the
// viewer.
//
// What a host session plugs in: one SessionFiles per session (its queue,
// the downloads folder, the clock, its IncomingFiles), the registry's event
// callback and files question hook. The offer answer records accepted
// batches in the same IncomingFiles with make_incoming_batch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "zavc/files/item_link.hpp"
#include "zavc/files/save.hpp"
#include "zavc/files/send.hpp"
#include "zavc/core/semaphore.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::host {

inline constexpr auto k_files_question_timeout = std::chrono::seconds(130);
inline constexpr std::size_t k_max_parallel_items = 16;

struct FilesAnswer {
  bool accept = false;
  bool accept_later = false;  // take further files of this session without asking
};

// The files question handed to the UI's hook, for an offer and for a single
// file alike; the answer comes back once through reply, a dropped reply
// counting as no.
struct FilesQuestion {
  std::uint32_t batch = 0;
  std::uint32_t count = 0;
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<wire::OfferItem> items;
  std::uint32_t more = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> point;  // on the host's combined desktop
  std::string destination;                                     // as shown to people
  std::string peer;
  bool single_file = false;  // clear for an offer
  core::Oneshot<FilesAnswer>::Sender reply;
};
using FilesHook = std::function<void(FilesQuestion)>;

// The console's line for a question nobody is asked, ending in a line feed.
std::string files_question_line(const FilesQuestion& q);

// A batch the person accepted, shared by the tasks of its entries.
struct IncomingBatch {
  std::shared_ptr<files::IncomingBatch> store;
  std::filesystem::path dest;
  std::string items_label;
  std::string dest_label;
  std::uint32_t expected = 0;
  std::vector<std::string> listed;      // the offer's items, by the names they are saved under
  std::atomic<std::uint64_t> bytes{0};  // of entries received whole
  std::atomic<std::uint32_t> done{0};   // entries finished either way
  std::atomic<std::uint32_t> ok{0};
  std::atomic<bool> reported{false};  // BatchReceived went out: once per batch

  // The first failed entry's reason, for the batch's report.
  void note_failure(const std::string& reason);
  std::string first_failure() const;
  // A saved entry: its top-level item goes into the report's label.
  void note_saved(const std::filesystem::path& saved, bool dir);
  // The top-level items as they were saved, in the order they came; the
  // offer's label while nothing was.
  std::string saved_label() const;

 private:
  struct Saved {
    std::size_t rank = 0;
    std::string name;  // in dest
    bool dir = false;
  };
  mutable std::mutex mutex_;
  std::string first_failure_;
  std::vector<Saved> saved_;  // the first two
  std::unordered_set<std::string> saved_names_;
};

// The record the offer answer enters for an accepted offer: only the items
// the offer listed, by name, kind and size, and as many others as it
// counted without listing them, within the bytes left of its total. Files
// that grew since they were offered may come an eighth larger.
// dest_label names dest as people see it (empty: its path).
std::shared_ptr<IncomingBatch> make_incoming_batch(std::filesystem::path dest, const wire::Offer& offer,
                                                   std::string dest_label = {});

struct BatchReceived;

// What the offer answers and the item streams of one session share: the
// accepted batches by number, and whether files come in without asking.
class IncomingFiles {
 public:
  std::atomic<bool> without_asking{false};

  // False when the number is taken.
  bool add_batch(std::uint32_t batch, std::shared_ptr<IncomingBatch> record);
  bool has_batch(std::uint32_t batch) const;
  std::shared_ptr<IncomingBatch> find_batch(std::uint32_t batch) const;
  // Only this record: a later batch under the same number stays.
  void remove_batch(std::uint32_t batch, const IncomingBatch* record);
  // The session ended: the batches whose entries did not all come, as their
  // reports (the peer left to the caller), each counted once, what did not
  // arrive as failed. The table is empty afterwards.
  std::vector<BatchReceived> close();

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<IncomingBatch>> batches_;
};

// Events for the registry's host-event callback.
struct FileReceived {
  std::string peer;
  std::string text;  // saved name, or why not (as the viewer reads it too)
  std::uint64_t size = 0;
  bool ok = false;
  std::string dest_label;  // the folder it went to, as people see it
};
struct BatchReceived {
  std::string peer;
  std::string items_label;
  std::filesystem::path dest;
  std::string dest_label;
  std::uint64_t bytes = 0;
  std::uint32_t ok = 0;
  std::uint32_t failed = 0;
  std::string reason;  // why the first entry that failed did, when one did
};
struct FileSendUpdate {
  files::FileSendEvent event;
};
struct BatchSendUpdate {
  files::BatchSendEvent event;
};
using FileEvent = std::variant<FileReceived, BatchReceived, FileSendUpdate, BatchSendUpdate>;
using FileEventSink = std::function<void(FileEvent)>;

// The file-transfer state of one host session.
class SessionFiles {
 public:
  struct Setup {
    // Queues a message to the viewer; a closed queue drops it.
    std::function<void(wire::HostMsg)> send;
    std::filesystem::path downloads;  // platform::downloads_dir()
    std::string downloads_label;      // as people see it (empty: its path)
    core::Clock* clock = nullptr;     // nullptr: the system clock
    // Where the question is printed without a hook (standard output).
    std::function<void(std::string_view)> print;
    // The session's; nullptr: one of its own.
    std::shared_ptr<IncomingFiles> incoming;
  };
  explicit SessionFiles(Setup setup);

  IncomingFiles& incoming() const { return *setup_.incoming; }
  void send(wire::HostMsg msg) const;
  const std::filesystem::path& downloads() const { return setup_.downloads; }
  std::string downloads_label() const;
  core::Clock& clock() const { return setup_.clock ? *setup_.clock : core::system_clock(); }
  void print(std::string_view text) const;
  const std::shared_ptr<core::Semaphore>& slots() const { return slots_; }

  // The single files waiting for the one pending question: takes part in
  // it, true when this caller has to ask.
  bool join_question(core::Oneshot<bool>::Sender waiter);
  // Ends the pending question with the answer for every waiter.
  void answer_question(bool accepted);
  // Single files waiting for the pending question.
  std::size_t waiting_files() const;

 private:
  Setup setup_;
  std::shared_ptr<core::Semaphore> slots_;
  mutable std::mutex question_mutex_;
  std::optional<std::vector<core::Oneshot<bool>::Sender>> waiters_;
};

// One item stream: event_peer names the viewer in events, question_peer in
// the question. Ends by itself, also after the session has ended.
core::Task<void> receive_items(std::unique_ptr<files::ItemRecvStream> stream, std::string event_peer,
                               std::string question_peer, std::shared_ptr<SessionFiles> session, FileEventSink events,
                               FilesHook hook);

// Waits for the single-file answer (130 s at most) and hands it to every
// waiting file.
core::Task<void> relay_file_answer(std::shared_ptr<SessionFiles> session, core::Oneshot<FilesAnswer>::Receiver answer);

}  // namespace zavc::host
