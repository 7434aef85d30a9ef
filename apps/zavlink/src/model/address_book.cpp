/*
 * Keeps the address book in memory as an immutable snapshot and passes reads and changes through
 * one queue of jobs. A change copies the current book, edits the copy, saves it and only then
 * publishes it, so readers never see a book whose save failed. Outcomes and signals are then
 * posted to the UI thread. The queued jobs share the State and reach the AddressBook through weak
 * pointers, so work already queued can finish after the object is gone.
 */
#include "model/address_book.hpp"

#include "model/data_folder.hpp"

#include <mutex>

#include "zavc/core/serial_jobs.hpp"

#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::model {

namespace lists = messenger::lists;

namespace {
constexpr std::string_view k_log = "zavlink_poc::gui";
}

// Lives apart from the AddressBook because queued jobs hold it too. files is touched by those jobs
// alone and needs no lock; the mutex guards just the snapshot pointer.
struct AddressBook::State {
  State(std::filesystem::path d, Background background, std::shared_ptr<DataFolder> f)
      : files(std::move(d)), folder(std::move(f)), jobs(std::move(background)) {}
  lists::ListFiles files;
  std::shared_ptr<DataFolder> folder;
  core::SerialJobs jobs;     // the one writer
  mutable std::mutex mutex;  // the snapshot
  // Never null: until the first read is done, readers get an empty book with loaded false.
  std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();

  // The lock covers copying the pointer. A published snapshot is not changed again, so the caller
  // can read it unlocked and keep it while newer ones appear.
  std::shared_ptr<const Snapshot> current() const {
    std::lock_guard lock(mutex);
    return snapshot;
  }
  void publish(lists::Book book, bool changed) {
    std::lock_guard lock(mutex);
    auto next = std::make_shared<Snapshot>();
    // The first read passes false, so the version stays 0 and loaded alone marks it. A first edit
    // then makes it 1.
    next->version = snapshot->version + (changed ? 1 : 0);
    next->book = std::move(book);
    next->loaded = true;
    snapshot = std::move(next);
  }
};

std::shared_ptr<AddressBook> AddressBook::open(std::filesystem::path data_dir, Background background,
                                               std::shared_ptr<DataFolder> folder) {
  auto s = std::make_shared<State>(std::move(data_dir), std::move(background), std::move(folder));
  // The constructor is private, so make_shared cannot call it.
  std::shared_ptr<AddressBook> book(new AddressBook(s));
  // Queued before the caller gets the book, so the read comes ahead of every edit. The weak
  // pointer keeps the job from prolonging the object's life.
  book->queue([weak = std::weak_ptr(book)](State& s) {
    s.publish(s.files.load_book(), false);
    ui::post([weak] {
      if (auto self = weak.lock()) Q_EMIT self->changed();
    });
  });
  return book;
}

std::shared_ptr<AddressBook> AddressBook::on_pool(std::filesystem::path data_dir, const core::Executor& executor,
                                                  std::shared_ptr<DataFolder> folder) {
  return open(
      std::move(data_dir),
      [executor](std::function<void()> job) { return core::blocking_pool_of(executor).submit(std::move(job)); },
      std::move(folder));
}

AddressBook::AddressBook(std::shared_ptr<State> state) : s_(std::move(state)) {}

AddressBook::~AddressBook() = default;

std::shared_ptr<const AddressBook::Snapshot> AddressBook::snapshot() const { return s_->current(); }

std::string AddressBook::name_of(std::uint32_t id) const { return lists::book_name(snapshot()->book.items, id); }

// Goes through the queue, unlike snapshot(), so fn sees the edits queued before this call.
void AddressBook::read(std::function<void(std::shared_ptr<const Snapshot>)> fn) {
  queue([fn = std::move(fn)](State& s) { fn(s.current()); });
}

void AddressBook::queue(std::function<void(State&)> job) {
  // The job holds its own reference to the State, which keeps the files and the snapshot alive
  // while it runs.
  s_->jobs.queue([s = s_, job = std::move(job)] { job(*s); });
}

// Saves `next` over what the files held; the outcome for the caller.
Result<void> AddressBook::save(State& s, const lists::Book& next, const lists::Book& before) {
  auto saved = s.files.save_book(next, &before);
  if (!saved) ZLOG_WARN(k_log, "адресная книга не сохранена", log::kv("error", saved.error().full()));
  // Successes are reported as well as failures.
  if (s.folder) s.folder->report(Store::Book, saved);
  return saved;
}

void AddressBook::edit(std::function<bool(lists::Book&)> apply, Done<void> done) {
  queue([weak = weak_from_this(), apply = std::move(apply), done = std::move(done)](State& s) mutable {
    const auto before = s.current();
    // apply works on a copy, because the published book may be in use on other threads.
    lists::Book next = before->book;
    Result<void> result;
    const bool edited = apply(next);
    if (edited) result = save(s, next, before->book);
    // Publishing follows the save: after a failure, the next edit starts again from the old book.
    if (edited && result) s.publish(std::move(next), true);
    // Worked out before result is moved into the posted call. An edit that changed nothing leaves
    // result a success, so done hears success but no signal goes out.
    const bool tell = edited && result.has_value();
    ui::post([weak, tell, result = std::move(result), done = std::move(done)] {
      auto self = weak.lock();
      if (self && tell) {
        Q_EMIT self->changed();
        Q_EMIT self->edited();
      }
      // Called even when the AddressBook is already gone.
      if (done) done(result);
    });
  });
}

void AddressBook::upsert(std::string target, std::string name, std::uint64_t now_s, Done<void> done) {
  edit([target = std::move(target), name = std::move(name),
        now_s](lists::Book& book) { return lists::upsert_entry(book, target, name, now_s); },
       std::move(done));
}

void AddressBook::remove(std::string target, std::uint64_t now_s, Done<void> done) {
  edit([target = std::move(target), now_s](lists::Book& book) { return lists::remove_entry(book, target, now_s); },
       std::move(done));
}

void AddressBook::replace(std::uint64_t version, lists::Book book, Done<bool> done) {
  queue([weak = weak_from_this(), version, book = std::move(book), done = std::move(done)](State& s) mutable {
    const auto before = s.current();
    Result<bool> result = false;
    // The version is compared on the writer, after the edits queued earlier. A merge made at
    // version 3 is dropped if such an edit raised it to 4: done hears false, not an error. An
    // equal book is not written either.
    if (before->version == version && !(book == before->book)) {
      if (auto saved = save(s, book, before->book)) {
        s.publish(std::move(book), true);
        result = true;
      } else {
        result = std::unexpected(saved.error());
      }
    }
    const bool tell = result.has_value() && *result;
    ui::post([weak, tell, result = std::move(result), done = std::move(done)] {
      auto self = weak.lock();
      // edited() is left out, since it stands for changes made on this computer and this book came
      // from the account's merge.
      if (self && tell) Q_EMIT self->changed();
      if (done) done(result);
    });
  });
}

bool AddressBook::flush(std::chrono::milliseconds limit) { return s_->jobs.flush(limit); }

}  // namespace zavc::model
