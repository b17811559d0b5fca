// Deferred deletion and transactions, over the transaction queue.
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/object/QOBTransactionQueue_p.h>

// Deferred deletion keeps its state in the shared QOBTransactionQueue: requests are pushed here
// and wait until QOBTransaction::End drains them.
void QOBCleaner::DeleteOnTransactionEnd(QOBBaseUnknown* object) {
  QOB_CHECK_UI_THREAD("QOBCleaner::DeleteOnTransactionEnd");
  // The test keeps IsA from being called through null; a null object is journaled as "(null)".
  QOB_JOURNAL_CALL("QOBCleaner::DeleteOnTransactionEnd",
                   object != nullptr ? object->IsA() : nullptr);
  QOBTransactionQueue::Push(object);
}

void QOBTransaction::End() {
  QOB_CHECK_UI_THREAD("QOBTransaction::End");
  // Recorded before the drain, so entries journaled by destructors it runs follow this one.
  QOB_JOURNAL("QOBTransaction::End", "");
  QOBTransactionQueue::Drain();
}

int QOBTransaction::PendingCount() { return QOBTransactionQueue::PendingCount(); }
