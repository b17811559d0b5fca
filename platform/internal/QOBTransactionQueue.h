// The queue of objects to delete when the transaction ends (shared by the cleaner and the
// toolkit's delayed destruction).
#pragma once

class QOBBaseUnknown;

struct QOBTransactionQueue {
  /// Queues `object` unless it is queued already.
  static void Push(QOBBaseUnknown* object);
  /// Withdraws a queued object that is being deleted by other means.
  static void Cancel(QOBBaseUnknown* object);
};
