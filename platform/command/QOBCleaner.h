// Deferred deletion and transactions. A host event loop ends the transaction after each event.
#pragma once

#include <platform/QOBPlatformExport.h>

class QOBBaseUnknown;

class QOB_PLATFORM_EXPORT QOBCleaner {
 public:
  /// Takes over the caller's reference to `object`; when the current transaction ends, that
  /// reference is released, which deletes the object unless another holder still has one (it
  /// is then deleted by the last Release). Handing the same object over twice releases once;
  /// null does nothing. Deleting it directly before then withdraws it.
  static void DeleteOnTransactionEnd(QOBBaseUnknown* object);
};

class QOB_PLATFORM_EXPORT QOBTransaction {
 public:
  /// Releases, in the order requested, the reference taken over from every object handed to
  /// QOBCleaner and every widget that asked for delayed destruction, including those requested
  /// while it runs; each object without another reference is deleted. A call from
  /// inside a running End returns at once; the running one picks up the new requests.
  static void End();
  /// Objects waiting for the end of the transaction.
  static int PendingCount();
};
