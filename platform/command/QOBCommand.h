// Command-tree nodes: a father, a name, and notification routing with callbacks.
//
// Routing: when node S sends notification N to node T, the callbacks that T registered for
// publisher S and notification N run, in registration order, and N stops there. When T has
// none, T's AnalyseNotification runs; unless it answers non-zero, N travels on to T's father
// with S still as publisher, and so on up to the root, where it is dropped.
//
// Re-entrancy: a callback may add or remove callbacks, send notifications, ask for delayed
// destruction or delete nodes. A callback added during a dispatch is not called by that
// dispatch; one removed during it is skipped; when the receiving node is deleted the dispatch
// stops. Deleting a node drops every registration in which it is subscriber or publisher, and
// deleting a notification drops every registration for it.
//
// Cost: registrations are indexed by notification object, so a dispatch looks only at the
// callbacks registered for that object (in practice one to a handful).
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/strings/QOBString.h>

class QOBNotification;
struct QOBRegistration;

class QOBCommand;
/// Callback form: (publisher, notification, callback data). A pointer to a virtual member
/// reaches the most-derived override. Derived members convert with static_cast.
using QOBAnalyseNotificationMethod = void (QOBCommand::*)(QOBCommand* publisher,
                                                        QOBNotification* notification,
                                                        void* data);
/// Handle of one registration; null when nothing was registered.
using QOBCallback = QOBRegistration*;

class QOB_PLATFORM_EXPORT QOBCommand : public QOBBaseUnknown {
  QOB_DECLARE_CLASS(QOBCommand, QOBBaseUnknown)
 public:
  /// `father` may be null (a root). The father does not own its children: when it is deleted
  /// first, its children become roots.
  QOBCommand(QOBCommand* father, const QOBString& name);
  ~QOBCommand() override;

  /// The father, or null for a root (also once the father has been deleted).
  QOBCommand* GetFather() const;
  const QOBString& GetName() const { return _name; }

  /// Sends `notification` from this node to `target` (see routing above). A null notification
  /// or target does nothing. The dispatch stops when a callback or hook deletes the node being
  /// visited, this sender, or the notification; this node may be deleted before it returns.
  void SendNotification(QOBCommand* target, QOBNotification* notification);

  /// Runs `method` on this node whenever `publisher` sends `notification` to it. Null
  /// publisher, notification or method registers nothing and returns null.
  QOBCallback AddAnalyseNotificationCB(QOBCommand* publisher, QOBNotification* notification,
                                       QOBAnalyseNotificationMethod method, void* data);
  /// Withdraws every registration of this node for (publisher, notification); finding none
  /// does nothing.
  void RemoveAnalyseNotificationCB(QOBCommand* publisher, QOBNotification* notification);
  /// Withdraws one registration made by this node; an unknown handle, or one of another node,
  /// does nothing. A handle is valid until its registration is withdrawn: its address may then
  /// name a later registration of this node, so do not keep a handle past its withdrawal.
  void RemoveCallback(QOBCallback callback);

  /// Number of live registrations of this node as subscriber.
  int GetCallbackCount() const { return _subscriptionCount; }

 protected:
  /// Sees a notification that reached this node without a callback of its own. Return
  /// non-zero to stop it here; the default lets it travel on to the father.
  virtual int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification);

 private:
  friend struct QOBDispatch;
  QOBCommand* _father;
  QOBCommand* _firstChild = nullptr;
  QOBCommand* _nextSibling = nullptr;
  QOBCommand* _prevSibling = nullptr;
  QOBString _name;
  QOBRegistration* _subscriptions = nullptr;  // registrations where this node is subscriber
  QOBRegistration* _publications = nullptr;   // registrations where this node is publisher
  int _subscriptionCount = 0;
};
