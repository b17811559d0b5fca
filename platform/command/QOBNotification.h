// Notifications: objects sent between command-tree nodes; receivers tell them apart by class.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBBaseUnknown.h>

/// A notification: an object a node sends to another; receivers tell notifications apart by
/// class (IsA, IsAKindOf) or by object. Deleting one drops every callback registered for it.
class QOB_PLATFORM_EXPORT QOBNotification : public QOBBaseUnknown {
  QOB_DECLARE_CLASS(QOBNotification, QOBBaseUnknown)
 public:
  /// `argument` is kept and readable; the platform gives it no meaning.
  explicit QOBNotification(int argument);
  ~QOBNotification() override;

  /// The argument given at construction.
  int GetArgument() const { return _argument; }

 private:
  friend class QOBCommand;
  friend struct QOBRegistry;
  int _argument;
  struct QOBRegistration* _firstRegistration = nullptr;  // callbacks waiting for this object
  struct QOBRegistration* _lastRegistration = nullptr;
};
