// Deferred deletion and transactions. A host event loop ends the transaction after each event.
#pragma once

#include <platform/QOBPlatformExport.h>

class QOBBaseUnknown;

class QOB_PLATFORM_EXPORT QOBCleaner {
 public:
  /// Takes over `object` and deletes it when the current transaction ends. Handing the same
  /// object over twice deletes it once; null does nothing. Deleting it directly before then
  /// withdraws it.
  static void DeleteOnTransactionEnd(QOBBaseUnknown* object);
};

class QOB_PLATFORM_EXPORT QOBTransaction {
 public:
  /// Deletes, in the order requested, every object handed to QOBCleaner and every widget that
  /// asked for delayed destruction, including those requested while it runs. A call from
  /// inside a running End returns at once; the running one picks up the new requests.
  static void End();
  /// Objects waiting for the end of the transaction.
  static int PendingCount();
};
