// The run's address book: book.txt and book-deleted.txt read once on the
// blocking pool and kept in memory for every page, changed through one
// writer that applies each edit in the order made and saves it on the pool.
// Readers on any thread take a snapshot; the signals come on the UI thread.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/serial_jobs.hpp"
#include "zavc/messenger/lists.hpp"

namespace zavc::model {

class DataFolder;

class AddressBook : public QObject, public std::enable_shared_from_this<AddressBook> {
  Q_OBJECT

 public:
  // Queues a job off the UI thread; false when it will not run.
  using Background = core::SerialJobs::Runner;
  template <class T>
  using Done = std::function<void(Result<T>)>;

  struct Snapshot {
    messenger::lists::Book book;
    std::uint64_t version = 0;  // raised by every change the writer made
    bool loaded = false;
  };

  // The book in `data_dir`, read by the writer's first job; each save's
  // outcome goes to `folder` (may be null).
  static std::shared_ptr<AddressBook> open(std::filesystem::path data_dir, Background background,
                                           std::shared_ptr<DataFolder> folder = {});
  static std::shared_ptr<AddressBook> on_pool(std::filesystem::path data_dir, const core::Executor& executor,
                                              std::shared_ptr<DataFolder> folder = {});
  ~AddressBook() override;

  // Any thread: the book as last read or written.
  std::shared_ptr<const Snapshot> snapshot() const;
  std::vector<messenger::lists::BookItem> items() const { return snapshot()->book.items; }
  // The contact's name for a device ID, as lists::book_name finds it.
  std::string name_of(std::uint32_t id) const;
  // Any thread: fn gets the book once the writer has done what was queued
  // before (the first read included), on the writer's thread.
  void read(std::function<void(std::shared_ptr<const Snapshot>)> fn);

  // UI thread. The writer applies the edit to the book it holds and saves
  // both files; done (may be empty) then hears the outcome on the UI thread,
  // after changed() and edited(). A failed save leaves the book as it was.
  void upsert(std::string target, std::string name, std::uint64_t now_s, Done<void> done = {});
  void remove(std::string target, std::uint64_t now_s, Done<void> done = {});
  // The account's merge of the book at `version`: written unless the book
  // changed since (that edit's own synchronisation follows); done hears
  // whether it was written.
  void replace(std::uint64_t version, messenger::lists::Book book, Done<bool> done = {});

  // Blocks until every job queued so far ran (tests, the run's end); false
  // when the time ran out first.
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10));

 Q_SIGNALS:
  // The book was read or changed.
  void changed();
  // A contact was added, renamed or removed on this computer.
  void edited();

 private:
  struct State;
  explicit AddressBook(std::shared_ptr<State> state);
  void queue(std::function<void(State&)> job);
  // One edit by the writer: `apply` changes the book (false: nothing to do).
  void edit(std::function<bool(messenger::lists::Book&)> apply, Done<void> done);
  static Result<void> save(State& s, const messenger::lists::Book& next, const messenger::lists::Book& before);

  std::shared_ptr<State> s_;
};

}  // namespace zavc::model
