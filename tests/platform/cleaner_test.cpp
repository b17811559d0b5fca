// Deferred deletion: hand-over, order, requests made while the transaction ends, withdrawal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using DeletionLog = std::vector<std::string>;

/// Logs "~<name>" when deleted, then runs `onDelete`.
class CleanerTracked : public QOBBaseUnknown {
  // The journal test expects this class name in its entry for a handed-over object.
  QOB_DECLARE_CLASS(CleanerTracked, QOBBaseUnknown)
 public:
  CleanerTracked(std::string name, DeletionLog& log, std::function<void()> onDelete = {})
      : _name(std::move(name)), _log(log), _onDelete(std::move(onDelete)) {}
  // The name is logged before the callback runs, so whatever the callback triggers shows up after
  // it: an A whose callback deletes B gives "~A", "~B".
  ~CleanerTracked() override {
    _log.push_back("~" + _name);
    if (_onDelete) _onDelete();
  }

 private:
  std::string _name;
  // Held by reference, so the log must outlive the tracked object.
  DeletionLog& _log;
  std::function<void()> _onDelete;
};
QOB_IMPLEMENT_CLASS(CleanerTracked, QOBBaseUnknown, "PlatformTests")

namespace {

class Cleaner : public ::testing::Test {
 protected:
  // Stopping the journal first keeps the End below out of it. That End deletes what a test left
  // queued while `log`, which the destructors write to, still exists.
  void TearDown() override {
    QOBCallJournal::Stop();
    QOBTransaction::End();
    EXPECT_EQ(QOBTransaction::PendingCount(), 0);
  }
  // The object starts with one reference, which belongs to the caller: hand it to the cleaner,
  // Release it or delete the object, or it leaks.
  CleanerTracked* Make(const char* name, std::function<void()> onDelete = {}) {
    return new CleanerTracked(name, log, std::move(onDelete));
  }
  DeletionLog log;
};

TEST_F(Cleaner, DeletesInRequestOrderWhenTheTransactionEnds) {
  CleanerTracked* a = Make("A");
  CleanerTracked* b = Make("B");
  CleanerTracked* c = Make("C");
  // The request order B, C, A differs from the creation order A, B, C, so the log shows which of
  // the two End follows.
  QOBCleaner::DeleteOnTransactionEnd(b);
  QOBCleaner::DeleteOnTransactionEnd(c);
  QOBCleaner::DeleteOnTransactionEnd(a);
  EXPECT_EQ(QOBTransaction::PendingCount(), 3);
  EXPECT_THAT(log, IsEmpty());
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~B", "~C", "~A"));
  EXPECT_EQ(QOBTransaction::PendingCount(), 0);
}

TEST_F(Cleaner, HandingOverTwiceDeletesOnce) {
  CleanerTracked* a = Make("A");
  QOBCleaner::DeleteOnTransactionEnd(a);
  // A second entry for the same object would make End release a reference that nobody handed over.
  QOBCleaner::DeleteOnTransactionEnd(a);
  EXPECT_EQ(QOBTransaction::PendingCount(), 1);
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~A"));
}

// The cleaner takes over one reference; a holder of another keeps the object alive past the
// end of the transaction, and its last Release deletes it.
TEST_F(Cleaner, EndReleasesTheHandedOverReferenceAndDeletesOnlyWhenNoneIsLeft) {
  CleanerTracked* shared = Make("shared");
  CleanerTracked* alone = Make("alone");
  // Creation gives one reference and this adds a second. End drops one of the two, so the object
  // survives with a count of 1.
  EXPECT_EQ(shared->AddRef(), 2u);
  QOBCleaner::DeleteOnTransactionEnd(shared);
  QOBCleaner::DeleteOnTransactionEnd(alone);
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~alone"));
  EXPECT_EQ(QOBTransaction::PendingCount(), 0);
  QOBTransaction::End();  // nothing more to release
  EXPECT_THAT(log, ElementsAre("~alone"));
  EXPECT_EQ(shared->Release(), 0u);
  EXPECT_THAT(log, ElementsAre("~alone", "~shared"));
}

TEST_F(Cleaner, NullIsIgnored) {
  QOBCleaner::DeleteOnTransactionEnd(nullptr);
  EXPECT_EQ(QOBTransaction::PendingCount(), 0);
}

TEST_F(Cleaner, ObjectsHandedOverWhileEndingAreDeletedByTheSameEnd) {
  CleanerTracked* d = Make("D");
  // When A's destructor runs, B is still waiting, so D joins the queue after it and the End
  // already running must go on to reach D.
  CleanerTracked* a = Make("A", [d] { QOBCleaner::DeleteOnTransactionEnd(d); });
  CleanerTracked* b = Make("B");
  QOBCleaner::DeleteOnTransactionEnd(a);
  QOBCleaner::DeleteOnTransactionEnd(b);
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~A", "~B", "~D"));  // D queued behind B
  EXPECT_EQ(QOBTransaction::PendingCount(), 0);
}

TEST_F(Cleaner, QueuedObjectDeletedDirectlyIsWithdrawn) {
  CleanerTracked* a = Make("A");
  CleanerTracked* b = Make("B");
  QOBCleaner::DeleteOnTransactionEnd(a);
  QOBCleaner::DeleteOnTransactionEnd(b);
  // This bypasses the reference count. The queue has to forget A, going from 2 entries to 1, or
  // End would touch a destroyed object.
  delete a;
  EXPECT_EQ(QOBTransaction::PendingCount(), 1);
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~A", "~B"));
}

TEST_F(Cleaner, destructorDeletesALaterQueuedObject) {
  CleanerTracked* b = Make("B");
  // B is still queued when A's destructor deletes it in the middle of End. End must pass over it,
  // logging "~B" once, and still reach C.
  CleanerTracked* a = Make("A", [b] { delete b; });
  CleanerTracked* c = Make("C");
  QOBCleaner::DeleteOnTransactionEnd(a);
  QOBCleaner::DeleteOnTransactionEnd(b);
  QOBCleaner::DeleteOnTransactionEnd(c);
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~A", "~B", "~C"));
}

TEST_F(Cleaner, NestedEndReturnsAtOnce) {
  // If the inner End worked through the queue itself, "~B" would be logged before "nested End
  // returned".
  CleanerTracked* a = Make("A", [this] {
    QOBTransaction::End();
    log.push_back("nested End returned");
  });
  CleanerTracked* b = Make("B");
  QOBCleaner::DeleteOnTransactionEnd(a);
  QOBCleaner::DeleteOnTransactionEnd(b);
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~A", "nested End returned", "~B"));
}

TEST_F(Cleaner, TheQueueStartsAfreshAfterEachEnd) {
  QOBCleaner::DeleteOnTransactionEnd(Make("A"));
  QOBTransaction::End();
  CleanerTracked* b = Make("B");
  QOBCleaner::DeleteOnTransactionEnd(b);
  // A count of 1, not 2, shows that the first End left no entry for A behind.
  EXPECT_EQ(QOBTransaction::PendingCount(), 1);
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~A", "~B"));
  // Deleted by End, B is no longer queued: handing over a new object works as usual.
  QOBCleaner::DeleteOnTransactionEnd(Make("C"));
  QOBTransaction::End();
  EXPECT_THAT(log, ElementsAre("~A", "~B", "~C"));
}

TEST_F(Cleaner, JournalRecordsHandOversAndEnds) {
  CleanerTracked* a = Make("A");
  // The expected entries are compared as an exact list, so an entry for the class registration
  // would break the match.
  CleanerTracked::MetaObject();  // registered before recording
  QOBCallJournal::Start();
  QOBCleaner::DeleteOnTransactionEnd(a);
  // The call is recorded although a null queues nothing.
  QOBCleaner::DeleteOnTransactionEnd(nullptr);
  QOBTransaction::End();
  QOBCallJournal::Stop();
  // Entries stay readable after Stop.
  EXPECT_THAT(QOBCallJournal::Entries(),
              ElementsAre("QOBCleaner::DeleteOnTransactionEnd CleanerTracked",
                          "QOBCleaner::DeleteOnTransactionEnd (null)", "QOBTransaction::End"));
}

}  // namespace
