// Toolkit widgets: visibility, dimensions, delayed destruction; every widget is a command node.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/command/QOBCommand.h>
#include <platform/math/QOBMathPoint.h>

class QOBVidLayCollection;

/// A rectangle in pixels, y downwards.
struct QOBVidRect {
  float x = 0.0f;       ///< left edge
  float y = 0.0f;       ///< top edge
  float width = 0.0f;   ///< towards the right
  float height = 0.0f;  ///< downwards
};

/// A toolkit widget: a command node with a visible flag, a preferred and a minimum size, a
/// place in at most one layout, and delayed destruction. Debug builds report on stderr each
/// widget still alive at exit, or still synchronised to a viewer being destroyed, as forgotten
/// by its host; QOB_FORGOTTEN_WIDGETS=fatal makes that abort (docs/host-guide.md).
class QOB_PLATFORM_EXPORT QOBVidWidget : public QOBCommand {
  QOB_DECLARE_CLASS(QOBVidWidget, QOBCommand)
 public:
  /// A new widget is shown (visible flag 1).
  QOBVidWidget(QOBCommand* father, const QOBString& name);
  /// Leaves its layout and withdraws any pending delayed destruction.
  ~QOBVidWidget() override;

  /// Stored exactly as given; 0 hides the widget, any other value shows it. A model widget that
  /// turns hidden or shown tells the viewer that keeps it (its watchers hear of it then).
  void SetVisibleFlag(unsigned char flag);
  /// Out of line so the call journal sees it.
  unsigned char GetVisibleFlag() const;
  /// True when the visible flag is not 0.
  bool IsShown() const { return _visibleFlag != 0; }

  /// Preferred size in pixels (width, height); a component that is negative or not finite
  /// counts as 0, which means "no preference".
  void SetDimension(const QOBMathPoint2Df& size);
  /// The preferred size as stored (0 x 0 at first).
  const QOBMathPoint2Df& GetDimension() const { return _dimension; }
  /// Smallest size in pixels, with the same rules.
  void SetMinimumDimension(const QOBMathPoint2Df& size);
  /// The smallest size as stored (0 x 0 at first).
  const QOBMathPoint2Df& GetMinimumDimension() const { return _minimumDimension; }
  /// The size layouts give the widget: the larger of dimension and minimum dimension, per axis.
  virtual QOBMathPoint2Df GetLayoutSize() const;

  /// Destroys the widget when the current transaction ends; asking again changes nothing.
  /// Only for widgets made with new; until the transaction ends the widget works as before.
  virtual void RequestDelayedDestruction();
  /// True once RequestDelayedDestruction was called.
  bool IsDestructionRequested() const { return _destructionRequested != 0; }

  /// The layout this widget was placed in with SetConstraints, or null.
  QOBVidLayCollection* GetParentLayout() const { return _parentLayout; }

 private:
  friend class QOBVidLayCollection;
  friend class QOBVidModelWidget;
  // The flags first: they fill the tail of the command node's last word, 8 bytes fewer for
  // every widget.
  unsigned char _visibleFlag = 1;
  unsigned char _destructionRequested = 0;
  unsigned char _modelWidget = 0;  // set while a QOBVidModelWidget is alive around this
  QOBVidLayCollection* _parentLayout = nullptr;
  QOBMathPoint2Df _dimension{0.0f, 0.0f};
  QOBMathPoint2Df _minimumDimension{0.0f, 0.0f};
};
