// Deferred deletion: one queue, in request order, emptied when the transaction ends.
#include <platform/command/QOBCleaner.h>
#include <platform/internal/QOBJournalFormat.h>
#include <platform/internal/QOBThreadCheck.h>
#include <platform/internal/QOBTransactionQueue.h>
#include <platform/object/QOBBaseUnknown.h>

#include <cstddef>
#include <vector>

namespace {

struct Queue {
  std::vector<QOBBaseUnknown*> entries;  // request order; withdrawn entries become null
  std::size_t next = 0;                  // first entry End has not taken yet
  int pending = 0;                       // non-null entries
  bool ending = false;                   // End is running
};

// Allocated once and kept: objects may be deleted during static destruction.
Queue& TheQueue() {
  static auto* queue = new Queue;
  return *queue;
}

}  // namespace

void QOBTransactionQueue::Push(QOBBaseUnknown* object) {
  if (object == nullptr || object->_pendingDeletion != 0) return;
  Queue& q = TheQueue();
  q.entries.push_back(object);
  object->_pendingDeletion = 1;
  ++q.pending;
}

void QOBTransactionQueue::Cancel(QOBBaseUnknown* object) {
  if (object == nullptr || object->_pendingDeletion == 0) return;
  object->_pendingDeletion = 0;
  Queue& q = TheQueue();
  for (std::size_t i = q.next; i < q.entries.size(); ++i) {
    if (q.entries[i] == object) {
      q.entries[i] = nullptr;
      --q.pending;
      return;
    }
  }
}

void QOBCleaner::DeleteOnTransactionEnd(QOBBaseUnknown* object) {
  QOB_CHECK_UI_THREAD("QOBCleaner::DeleteOnTransactionEnd");
  QOB_JOURNAL_CALL("QOBCleaner::DeleteOnTransactionEnd",
                   object != nullptr ? object->IsA() : nullptr);
  QOBTransactionQueue::Push(object);
}

void QOBTransaction::End() {
  QOB_CHECK_UI_THREAD("QOBTransaction::End");
  QOB_JOURNAL("QOBTransaction::End", "");
  Queue& q = TheQueue();
  if (q.ending) return;  // the running End takes the new requests
  q.ending = true;
  // Destructors may queue more objects (growing the vector) or withdraw queued ones.
  while (q.next < q.entries.size()) {
    QOBBaseUnknown* object = q.entries[q.next];
    q.entries[q.next] = nullptr;
    ++q.next;
    if (object == nullptr) continue;
    --q.pending;
    object->_pendingDeletion = 0;
    object->Release();  // the reference handed over; deletes unless someone holds another
  }
  q.entries.clear();
  q.next = 0;
  q.ending = false;
}

int QOBTransaction::PendingCount() { return TheQueue().pending; }
