// The run's address book over a temporary folder: read once on the pool,
// edits applied in order by the one writer, a failed save leaving the book
// as it was, and the account's merge written only over the book it read.
// The fixture's event loop marks this thread as the UI's: a write here
// would stop the test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <filesystem>

#include "model/address_book.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::model {
namespace {

namespace lists = messenger::lists;

class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::test::ensure_gui(); }

  void open() {
    book_ = AddressBook::on_pool(dir_.path(), runtime_.executor());
    changed_ = std::make_unique<QSignalSpy>(book_.get(), &AddressBook::changed);
    edited_ = std::make_unique<QSignalSpy>(book_.get(), &AddressBook::edited);
  }
  void settle() {
    ASSERT_TRUE(book_->flush());
    QCoreApplication::processEvents();
  }
  std::vector<lists::BookItem> on_disk() const { return lists::load_book(dir_.path()); }

  test::TempDir dir_;
  core::Runtime runtime_{1};
  std::shared_ptr<AddressBook> book_;
  std::unique_ptr<QSignalSpy> changed_;
  std::unique_ptr<QSignalSpy> edited_;
  ui::LoopScope loop_;
};

TEST_F(AddressBookTest, ReadOnceThenEditedInOrderByTheWriter) {
  {
    core::DiskAllowed fixture;
    ASSERT_TRUE(lists::save_book(dir_.path(), {{"482 913 053", "Офис", 1, 1}}));
  }
  open();
  settle();
  ASSERT_TRUE(book_->snapshot()->loaded);
  EXPECT_EQ(book_->name_of(482913053), "Офис");
  EXPECT_EQ(changed_->count(), 1);
  EXPECT_EQ(edited_->count(), 0) << "a read is no edit";

  // Queued back to back, applied in the order made: the last name wins.
  std::vector<bool> done;
  auto note = [&done](Result<void> r) { done.push_back(r.has_value()); };
  book_->upsert("482913053", "Офис 2", 10, note);
  book_->upsert("482-913-053", "Офис 3", 20, note);
  book_->upsert("10.0.0.5:7844", "Дача", 30, note);
  book_->remove("10.0.0.5:7844", 40, note);
  book_->upsert("  ", "пусто", 50, note);  // nothing to store: no change, no signal
  settle();
  EXPECT_EQ(done, (std::vector<bool>{true, true, true, true, true}));
  const std::vector<lists::BookItem> expected{{"482-913-053", "Офис 3", 1, 20}};
  EXPECT_EQ(book_->items(), expected);
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(lists::load_book_deleted(dir_.path()), (std::vector<lists::Tombstone>{{"10.0.0.5:7844", 40}}));
  EXPECT_EQ(book_->snapshot()->version, 4u);
  EXPECT_EQ(changed_->count(), 5);
  EXPECT_EQ(edited_->count(), 4);
}

TEST_F(AddressBookTest, AFailedSaveKeepsTheBookAndSaysWhy) {
  open();
  settle();
  std::filesystem::create_directories(dir_.path() / "book.txt");
  std::optional<Result<void>> outcome;
  book_->upsert("482 913 053", "Офис", 10, [&](Result<void> r) { outcome = std::move(r); });
  settle();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  EXPECT_TRUE(book_->items().empty());
  EXPECT_EQ(book_->snapshot()->version, 0u);
  EXPECT_EQ(changed_->count(), 1) << "only the first read";
  EXPECT_EQ(edited_->count(), 0);
}

// The account's merge is written over the book it was made from, never over
// an edit that came while the server answered.
TEST_F(AddressBookTest, AMergeIsWrittenOnlyOverTheBookItRead) {
  open();
  settle();
  const lists::Book merged{{{"482-913-053", "С сервера", 5, 5}}, {}};
  struct Case {
    const char* what;
    bool edit_meanwhile;
    bool written;
  };
  for (const Case c : {Case{"edited meanwhile", true, false}, Case{"untouched", false, true}}) {
    SCOPED_TRACE(c.what);
    const std::uint64_t version = book_->snapshot()->version;
    if (c.edit_meanwhile) book_->upsert("10.0.0.5:7844", "Дача", 30);
    std::optional<Result<bool>> outcome;
    const int edits = edited_->count();
    book_->replace(version, merged, [&](Result<bool> r) { outcome = std::move(r); });
    settle();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(**outcome, c.written);
    EXPECT_EQ(book_->items() == merged.items, c.written);
    EXPECT_EQ(on_disk() == merged.items, c.written);
    EXPECT_EQ(edited_->count() - edits, c.edit_meanwhile ? 1 : 0) << "a merge is no local edit";
  }
}

}  // namespace
}  // namespace zavc::model
