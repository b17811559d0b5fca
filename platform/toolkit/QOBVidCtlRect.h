// Rectangle controls: a look (colour, texture, texture alpha) per visual state.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/strings/QOBUnicodeString.h>
#include <platform/toolkit/QOBVidState.h>
#include <platform/toolkit/QOBVidWidget.h>

/// Red, green, blue and alpha, 0 to 255 each.
struct QOBVidColor {
  unsigned char red = 0;    ///< 0 to 255
  unsigned char green = 0;  ///< 0 to 255
  unsigned char blue = 0;   ///< 0 to 255
  unsigned char alpha = 0;  ///< 0 transparent to 255 opaque
  /// Equal when all four components are.
  friend bool operator==(const QOBVidColor&, const QOBVidColor&) = default;
};

/// The look of one visual state.
struct QOBVidLook {
  QOBVidColor color{192, 192, 192, 255};  ///< default: opaque light grey
  QOBUnicodeString texture;               ///< image path, empty when none
  unsigned char textureAlpha = 255;       ///< 255 is fully opaque
};

/// A control drawn as a rectangle, with a look per visual state; it shows the look of its
/// current state.
class QOB_PLATFORM_EXPORT QOBVidCtlRect : public QOBVidWidget {
  QOB_DECLARE_CLASS(QOBVidCtlRect, QOBVidWidget)
 public:
  /// A control under `father`, named `name`, in QOBVidStateNormal, every look the default.
  QOBVidCtlRect(QOBCommand* father, const QOBString& name);

  ///@{
  /// Each setter changes the look of one state; for a state outside QOBVidState it does
  /// nothing. The path is stored as given; files are read by whoever draws the control.
  void SetTexture(const QOBUnicodeString& path, QOBVidState state);
  void SetTextureAlpha(unsigned char alpha, QOBVidState state);
  void SetColor(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha,
                QOBVidState state);
  ///@}

  /// The look of `state`; for a state outside QOBVidState, the default look (one shared
  /// object that setters never change).
  const QOBVidLook& GetLook(QOBVidState state) const;
  /// The state the control shows now.
  QOBVidState GetVisualState() const { return _visualState; }

 protected:
  /// Protected: a control ends through RequestDelayedDestruction (or its owner's deletion).
  ~QOBVidCtlRect() override;
  /// Shows the look of `state` from now on; for subclasses that react to input.
  void SetVisualState(QOBVidState state) { _visualState = state; }

 private:
  QOBVidLook _looks[QOBVidStateCount];
  QOBVidState _visualState = QOBVidStateNormal;
};
