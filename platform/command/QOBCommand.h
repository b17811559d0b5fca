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
// callbacks registered for that object (in practice one to a handful). A withdrawn
// registration is freed as soon as no running dispatch is inside its callback or stops at it
// (a dispatch stops at the object's last registration when it started), so cycles of
// registration, sending and withdrawal inside a handler (a modal loop) stay flat in memory
// and linear in time.
//
// Threads: every call belongs to the user-interface thread (QOBUIThread.h).
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/strings/QOBString.h>

#include <cstddef>
#include <cstdint>

class QOBNotification;
struct QOBRegistration;

class QOBCommand;
/// Callback form: (publisher, notification, callback data). A pointer to a virtual member
/// reaches the most-derived override. Derived members convert with static_cast.
using QOBAnalyseNotificationMethod = void (QOBCommand::*)(QOBCommand* publisher,
                                                          QOBNotification* notification,
                                                          void* data);
/// Handle of one registration: an opaque value checked against the registration it names.
/// Once that registration is withdrawn, or dropped because its publisher, subscriber or
/// notification was deleted, the handle names nothing for good and withdraws nothing, whatever
/// has been registered since. The default value, equal to nullptr, names nothing.
class QOBCallback {
 public:
  constexpr QOBCallback() = default;
  /// The null handle; lets `handle == nullptr` test for "nothing registered".
  constexpr QOBCallback(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  /// True unless this is the null handle (a non-null handle may name a withdrawn registration).
  explicit operator bool() const { return _serial != 0; }
  /// Equal when both name the same registration, or both are null.
  friend bool operator==(const QOBCallback&, const QOBCallback&) = default;

 private:
  friend class QOBCommand;
  QOBCallback(QOBRegistration* registration, std::uint64_t serial)
      : _registration(registration), _serial(serial) {}
  QOBRegistration* _registration = nullptr;  // where it lived; read only after a check
  std::uint64_t _serial = 0;                 // its serial, never given to another one
};

/// A node of the command tree: a father, a name, and notification routing with callbacks (see
/// the file comment). Every widget is one; a host command is one.
class QOB_PLATFORM_EXPORT QOBCommand : public QOBBaseUnknown {
  QOB_DECLARE_CLASS(QOBCommand, QOBBaseUnknown)
 public:
  /// `father` may be null (a root). The father does not own its children: when it is deleted
  /// first, its children become roots.
  QOBCommand(QOBCommand* father, const QOBString& name);
  ~QOBCommand() override;

  /// The father, or null for a root (also once the father has been deleted). Inline: a read of
  /// the field, and the journal's entry only while the journal records.
  QOBCommand* GetFather() const {
    if (QOBCallJournal::IsRecording()) [[unlikely]]
      JournalGetFather();
    return _father;
  }
  /// The name given at construction.
  const QOBString& GetName() const { return _name; }

  /// Sends `notification` from this node to `target` (see routing above). A null notification
  /// or target does nothing. The dispatch stops when a callback or hook deletes the node being
  /// visited, this sender, or the notification; this node may be deleted before it returns.
  void SendNotification(QOBCommand* target, QOBNotification* notification);

  /// Runs `method` on this node whenever `publisher` sends `notification` to it. Null
  /// publisher, notification or method registers nothing and returns the null handle; so does
  /// a registration for which no storage can be allocated (no exception is thrown), and one
  /// whose method is new when the process has already registered 65,536 distinct methods.
  /// A non-null `data` is kept beside the registration's dispatch fields: delivering it reads
  /// one more cache line than a null one.
  QOBCallback AddAnalyseNotificationCB(QOBCommand* publisher, QOBNotification* notification,
                                       QOBAnalyseNotificationMethod method, void* data);
  /// Withdraws one registration of this node for (publisher, notification): the latest one it
  /// made for that pair. As many calls as registrations leave none; finding none does nothing.
  void RemoveAnalyseNotificationCB(QOBCommand* publisher, QOBNotification* notification);
  /// Withdraws the registration `callback` names, when it is one of this node's and still
  /// registered; the null handle, a handle whose registration has ended, or another node's
  /// handle does nothing.
  void RemoveCallback(QOBCallback callback);

  /// Number of live registrations of this node as subscriber.
  int GetCallbackCount() const { return _subscriptionCount; }
  /// Registrations held in memory by the whole process: the live ones and withdrawn ones
  /// whose callback is still running. For memory checks.
  static std::size_t GetAllocatedRegistrationCount();

 protected:
  /// Sees a notification that reached this node without a callback of its own. Return
  /// non-zero to stop it here; the default lets it travel on to the father.
  virtual int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification);

 private:
  friend struct QOBRegistry;
  /// Records a GetFather call in the call journal; out of line and cold, so that GetFather
  /// inlines to a test and a load.
  __attribute__((cold, noinline)) void JournalGetFather() const;

  QOBCommand* _father;
  QOBCommand* _firstChild = nullptr;
  QOBCommand* _nextSibling = nullptr;
  QOBCommand* _prevSibling = nullptr;
  QOBString _name;
  QOBRegistration* _subscriptions = nullptr;  // registrations where this node is subscriber
  QOBRegistration* _publications = nullptr;   // registrations where this node is publisher
  int _subscriptionCount = 0;
};
