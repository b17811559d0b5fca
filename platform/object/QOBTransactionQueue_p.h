// The queue of objects to release when the transaction ends (private). The cleaner and the
// toolkit's delayed destruction fill it; an object deleted directly withdraws itself.
#pragma once

class QOBBaseUnknown;

struct QOBTransactionQueue {
  /// Queues `object` unless it is queued already; null does nothing.
  static void Push(QOBBaseUnknown* object);
  /// Withdraws a queued object that is being deleted by other means.
  static void Cancel(QOBBaseUnknown* object);
  /// Releases, in request order, the reference of every queued object, including those queued
  /// while it runs. A call from inside a running Drain returns at once; the running one takes
  /// the new requests.
  static void Drain();
  /// Objects queued and not yet released.
  static int PendingCount();
};
