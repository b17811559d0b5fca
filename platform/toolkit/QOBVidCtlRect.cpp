// Rectangle controls: one look per visual state.
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/toolkit/QOBVidCtlRect.h>

// Keeps one look per visual state in an array indexed by that state: each setter changes part of
// one entry, and GetLook hands one back by reference. Setting a look leaves the current state
// alone; subclasses move that through SetVisualState.
QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidCtlRect, QOBVidWidget)

namespace {
// An enum variable can hold a number outside its enumerators, so both ends are tested: -1 or
// QOBVidStateCount itself would index outside _looks.
bool IsKnown(QOBVidState state) { return state >= 0 && state < QOBVidStateCount; }
}  // namespace

QOBVidCtlRect::QOBVidCtlRect(QOBCommand* father, const QOBString& name)
    : QOBVidWidget(father, name) {}

QOBVidCtlRect::~QOBVidCtlRect() = default;

void QOBVidCtlRect::SetTexture(const QOBUnicodeString& path, QOBVidState state) {
  QOB_CHECK_UI_THREAD("QOBVidCtlRect::SetTexture");
  QOB_JOURNAL_CALL("QOBVidCtlRect::SetTexture", this, state, path);
  if (IsKnown(state)) _looks[state].texture = path;
}

void QOBVidCtlRect::SetTextureAlpha(unsigned char alpha, QOBVidState state) {
  QOB_CHECK_UI_THREAD("QOBVidCtlRect::SetTextureAlpha");
  QOB_JOURNAL_CALL("QOBVidCtlRect::SetTextureAlpha", this, alpha, state);
  if (IsKnown(state)) _looks[state].textureAlpha = alpha;
}

void QOBVidCtlRect::SetColor(unsigned char red, unsigned char green, unsigned char blue,
                             unsigned char alpha, QOBVidState state) {
  QOB_CHECK_UI_THREAD("QOBVidCtlRect::SetColor");
  QOB_JOURNAL_CALL("QOBVidCtlRect::SetColor", this, red, green, blue, alpha, state);
  if (IsKnown(state)) _looks[state].color = QOBVidColor{red, green, blue, alpha};
}

const QOBVidLook& QOBVidCtlRect::GetLook(QOBVidState state) const {
  QOB_CHECK_UI_THREAD("QOBVidCtlRect::GetLook");
  // Static because a reference to it is returned; an ordinary local would be gone by then.
  static const QOBVidLook defaultLook;
  return IsKnown(state) ? _looks[state] : defaultLook;
}
