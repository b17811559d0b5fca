// Layout collections: widgets that place child widgets according to constraints.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBTypes.h>
#include <platform/toolkit/QOBVidModelWidget.h>

#include <vector>

/// Base of the constraints each kind of layout understands.
class QOB_PLATFORM_EXPORT QOBVidLayConstraints {
 public:
  /// Constraints are copied into the layout; the caller's object may go at once.
  virtual ~QOBVidLayConstraints();
};

/// A widget that places child widgets by constraints; the kind of layout decides what the
/// constraints mean.
class QOB_PLATFORM_EXPORT QOBVidLayCollection : public QOBVidModelWidget {
  QOB_DECLARE_CLASS(QOBVidLayCollection, QOBVidModelWidget)
 public:
  /// An empty layout under `father`, named `name`.
  QOBVidLayCollection(QOBCommand* father, const QOBString& name);
  /// Children are not destroyed with their layout; they simply leave it.
  ~QOBVidLayCollection() override;

  /// Places `child` in this layout (moving it out of any other), or updates its constraints
  /// when it is already here. Null, this layout itself, or one of its ancestor layouts: E_FAIL.
  virtual HRESULT SetConstraints(QOBVidWidget* child, const QOBVidLayConstraints& constraints);
  /// Takes `child` out of this layout; S_FALSE when it is not here.
  HRESULT RemoveChild(QOBVidWidget* child);

  /// Children in the order they joined.
  int GetChildCount() const { return static_cast<int>(_children.size()); }
  /// Null out of range.
  QOBVidWidget* GetChild(int index) const;

 protected:
  /// Called when a child leaves (removed, moved, or destroyed).
  virtual void OnChildRemoved(QOBVidWidget* child);
  /// SetConstraints without its journal entry: checks `child` and makes it a child here (last
  /// in order when new). S_OK when it was here already or now is, E_FAIL as SetConstraints.
  HRESULT AdoptChild(QOBVidWidget* child);

 private:
  friend class QOBVidWidget;
  std::vector<QOBVidWidget*> _children;
};
