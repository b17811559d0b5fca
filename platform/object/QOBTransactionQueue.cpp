// The transaction queue: one list in request order, emptied when the transaction ends.
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBTransactionQueue_p.h>

#include <cstddef>
#include <vector>

namespace {

struct Queue {
  std::vector<QOBBaseUnknown*> entries;  // request order; withdrawn entries become null
  std::size_t next = 0;                  // first entry Drain has not taken yet
  int pending = 0;                       // non-null entries
  bool draining = false;                 // Drain is running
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

void QOBTransactionQueue::Drain() {
  Queue& q = TheQueue();
  if (q.draining) return;
  q.draining = true;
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
  q.draining = false;
}

int QOBTransactionQueue::PendingCount() { return TheQueue().pending; }
