// Textured push-button control: default look and the extension filter for textures.
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <platform/object/QOBMetaClass.h>

#include <string>

QOB_IMPLEMENT_CLASS(HXNMrlVidPushButton, QOBVidCtlPushButton, HXNMRL_MODULE_NAME)

namespace {
constexpr unsigned char kEnabled = 1;

// Index of a state's restore record (declared state 0, state 2, state 1), or -1.
int RecordIndex(QOBVidState state) {
  switch (state) {
    case QOBVidStateNormal:
      return 0;
    case QOBVidStatePressed:
      return 1;
    case QOBVidStateHighlighted:
      return 2;
    default:
      return -1;
  }
}
}  // namespace

HXNMrlVidPushButton::HXNMrlVidPushButton(QOBCommand* father, const QOBString& name)
    : QOBVidCtlPushButton(father, name, kEnabled),
      _extraRef1(nullptr),
      _extraRef2(nullptr),
      _extraRef3(nullptr),
      _restoreAllowed{0, 0, 0} {
  SetOverCursorInt(0);
  SetColor(255, 255, 255, 150, QOBVidStateNormal);
}

HXNMrlVidPushButton::~HXNMrlVidPushButton() {
  _extraRef1 = nullptr;
  _extraRef2 = nullptr;
  _extraRef3 = nullptr;
}

void HXNMrlVidPushButton::SetButtonTexture(const QOBUnicodeString& path, QOBVidState state,
                                           const unsigned char& allowMng,
                                           const unsigned char& /*reserved*/) {
  if (!(path != "")) return;
  // The toolkit would cut the path at a U+0000: what it loaded would not be what was filtered.
  if (path.CodePoints().find(U'\0') != std::u32string::npos) return;

  // The extension comes from the file name: a dot in a folder name starts none, and a path
  // that ends in a separator names no file.
  const int length = path.GetLengthInChar();
  const int slash = path.SearchSubString("/", 0, QOBUnicodeString::SearchLastFromStart);
  const int backslash = path.SearchSubString("\\", 0, QOBUnicodeString::SearchLastFromStart);
  const int separator = slash > backslash ? slash : backslash;
  if (separator == length - 1) return;
  const QOBUnicodeString fileName =
      separator >= 0 ? path.SubString(separator + 1, length - separator - 1) : path;

  const int dot = fileName.SearchSubString(".", 1, QOBUnicodeString::SearchLastFromStart);
  QOBUnicodeString extension;
  if (dot > 0) {
    extension = fileName.SubString(dot + 1, fileName.GetLengthInChar() - dot - 1);
    extension.ToLower();
  }
  if (extension == "mng" && allowMng == 0) return;
  if (extension == "") return;

  const int record = RecordIndex(state);
  if (record >= 0) {
    _restoreAllowed[record] = 0;
    _restoreTexture[record] = QOBUnicodeString();
  }
  SetTexture(path, state);
}

void HXNMrlVidPushButton::SetRestoreAllowedStatus(const unsigned char& allowed, QOBVidState state,
                                                  const QOBUnicodeString& textureName) {
  const int record = RecordIndex(state);
  if (record < 0) return;
  _restoreAllowed[record] = allowed;
  _restoreTexture[record] = textureName;
}
