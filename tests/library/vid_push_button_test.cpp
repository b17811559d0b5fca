// Textured push-button control: default look and the texture filter.
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <gmock/gmock.h>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// SetRestoreAllowedStatus is private and nothing in the library calls it. An explicit
// instantiation may name a private member: this one hands the test a pointer to it.
using SetRestoreMethod = void (HXNMrlVidPushButton::*)(const unsigned char&, QOBVidState,
                                                       const QOBUnicodeString&);
// The friend declared here can be found only by argument-dependent lookup, so callers must pass a
// SetRestoreTag{} to reach it.
struct SetRestoreTag {
  friend SetRestoreMethod Grab(SetRestoreTag);
};
// The private member's address arrives as a template argument, so the access exception for
// explicit instantiations covers it. Grab's body exists only once this template is instantiated,
// and a second instantiation with another method would define Grab(SetRestoreTag) twice.
template <SetRestoreMethod method>
struct Grabber {
  friend SetRestoreMethod Grab(SetRestoreTag) { return method; }
};
// Gives Grab its body; without this line, the call in Probe::SetRestore would not link.
template struct Grabber<&HXNMrlVidPushButton::SetRestoreAllowedStatus>;

// The control as the library builds it; a subclass only to read the protected records.
class Probe : public HXNMrlVidPushButton {
 public:
  using HXNMrlVidPushButton::HXNMrlVidPushButton;
  static Probe* Make(QOBCommand* father) { return new Probe(father, "Ctl"); }
  // Takes a record index, not a state; VidPushButtonTest::Record() converts one to the other.
  static unsigned char Allowed(Probe* c, int record) { return c->_restoreAllowed[record]; }
  static const QOBUnicodeString& Texture(Probe* c, int record) {
    return c->_restoreTexture[record];
  }
  static bool PointersNull(Probe* c) {
    return c->_extraRef1 == nullptr && c->_extraRef2 == nullptr && c->_extraRef3 == nullptr;
  }
  // The state is a plain int so that a test can also pass a number with no record behind it, such
  // as 3.
  static void SetRestore(Probe* c, unsigned char flag, int state, const char* name) {
    (c->*Grab(SetRestoreTag{}))(flag, static_cast<QOBVidState>(state), name);
  }
};

class VidPushButtonTest : public WorldTest {
 protected:
  // The initializer runs after the base class's constructor and before any SetUp, so each test
  // starts with a new control.
  Probe* control = Probe::Make(&father);
  // The control is asked to go before the base class's tear-down, so whatever that ends or checks
  // already sees the request.
  void TearDown() override {
    control->RequestDelayedDestruction();
    WorldTest::TearDown();
  }
  // The entries keep this prefix, followed by the control's name, the state number and the path,
  // as in "QOBVidCtlRect::SetTexture Ctl 1 icon.PNG".
  std::vector<std::string> Textures() { return Calls({"QOBVidCtlRect::SetTexture "}); }
  // Record index of a state: declared in the order 0, 2, 1.
  static int Record(int state) { return state == 0 ? 0 : state == 2 ? 1 : 2; }
  // Puts a value in all three records that differs from a new control's 0 and empty text. A later
  // check can then tell a cleared record (0) from an untouched one (7).
  void FillRecords() {
    for (int s = 0; s < 3; ++s) Probe::SetRestore(control, 7, s, "old.png");
  }
};

TEST_F(VidPushButtonTest, NewControlIsSemiTransparentWhiteWithEmptyRecords) {
  EXPECT_EQ(control->GetLook(QOBVidStateNormal).color, (QOBVidColor{255, 255, 255, 150}));
  EXPECT_EQ(control->GetOverCursorInt(), 0u);
  EXPECT_TRUE(control->IsEnabled());
  EXPECT_TRUE(Probe::PointersNull(control));
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Probe::Allowed(control, r), 0);
    EXPECT_TRUE(Probe::Texture(control, r).IsEmpty());
  }
  EXPECT_STREQ(control->IsA(), "HXNMrlVidPushButton");
  EXPECT_EQ(control->IsAKindOf("QOBVidCtlPushButton"), 2);
}

struct TextureCase {
  std::string path;  // may hold U+0000
  // Zero refuses .mng files and other values allow them: "anim.Mng" with 2 is taken just as
  // "anim.mng" with 1 is.
  int allowMng;
  bool taken;
};
// Printed by its fields: GoogleTest's fallback prints the raw bytes, padding included.
void PrintTo(const TextureCase& c, std::ostream* os) {
  *os << '"' << c.path << "\" allowMng " << c.allowMng << (c.taken ? " taken" : " refused");
}

class TextureFilterTest : public VidPushButtonTest,
                          public ::testing::WithParamInterface<TextureCase> {};

TEST_P(TextureFilterTest, TakesPathsWithAnExtensionAndMngOnlyWhenAllowed) {
  const TextureCase& c = GetParam();
  for (unsigned char reserved : {0, 1}) {  // the fourth flag makes no difference
    SCOPED_TRACE(static_cast<int>(reserved));
    // Refilled in each round, because a path taken in the first round leaves the highlighted
    // record empty.
    FillRecords();
    const unsigned char allow = static_cast<unsigned char>(c.allowMng);
    // Started after the records are filled and again in each round, so that the list compared
    // below holds the calls of one SetButtonTexture alone.
    QOBCallJournal::Start();
    // The length is passed explicitly, so a U+0000 inside the path reaches the control instead of
    // ending the string. It counts bytes, not characters.
    const QOBUnicodeString path(c.path.data(), static_cast<int>(c.path.size()));
    control->SetButtonTexture(path, QOBVidStateHighlighted, allow, reserved);
    if (c.taken) {
      // ElementsAre also fixes the count: the toolkit must be called exactly once, with
      // highlighted as state 1.
      EXPECT_THAT(Textures(),
                  ElementsAre(std::string("QOBVidCtlRect::SetTexture Ctl 1 ") + c.path));
      EXPECT_TRUE(control->GetLook(QOBVidStateHighlighted).texture == path);  // unchanged case
      // A taken texture resets the record of its own state: state 1 is record 2, which goes from 7
      // and "old.png" to 0 and empty.
      EXPECT_EQ(Probe::Allowed(control, Record(1)), 0);
      EXPECT_TRUE(Probe::Texture(control, Record(1)).IsEmpty());
    } else {
      // A refused path has no effect at all: no toolkit call, and the record keeps its 7.
      EXPECT_THAT(Textures(), IsEmpty());
      EXPECT_EQ(Probe::Allowed(control, Record(1)), 7);
    }
    EXPECT_EQ(Probe::Allowed(control, Record(0)), 7);  // other states untouched
    EXPECT_EQ(Probe::Allowed(control, Record(2)), 7);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TextureFilterTest,
    ::testing::Values(
        TextureCase{"icon.PNG", 0, true}, TextureCase{"anim.mng", 0, false},
        TextureCase{"anim.mng", 1, true}, TextureCase{"anim.MNG", 0, false},
        TextureCase{"anim.Mng", 2, true}, TextureCase{"a.b.mng", 0, false},
        TextureCase{"a.b.mng", 1, true}, TextureCase{"dir.v2/file.png", 0, true},
        TextureCase{".png", 0, false}, TextureCase{"png.", 0, false},
        TextureCase{"noext", 0, false}, TextureCase{"", 1, false},
        TextureCase{"Ícone.PNG", 0, true}, TextureCase{"ÍCONE.MNG", 0, false},
        TextureCase{"图标.png", 0, true},
        // The extension is the file name's: folders' dots count for nothing.
        TextureCase{"tex.d/icon", 1, false}, TextureCase{"dir.mng/anim", 1, false},
        TextureCase{"anim.mng/", 0, false}, TextureCase{"anim.mng/", 1, false},
        TextureCase{"dir\\icon.png", 0, true}, TextureCase{"dir.png\\icon", 0, false},
        TextureCase{"dir/anim.mng", 0, false}, TextureCase{"dir/anim.mng", 1, true},
        TextureCase{"dir/.png", 0, false}, TextureCase{"/icon.png", 0, true},
        // Several folder levels: the file name starts after the last separator.
        TextureCase{"a.b/c.d/file", 1, false}, TextureCase{"dir.x/y/file.png", 0, true},
        TextureCase{"a.png/b.mng/anim", 1, false}, TextureCase{"a.mng/b.png/anim.mng", 0, false},
        TextureCase{"a\\b.c\\file", 1, false}, TextureCase{"a.b/c\\d.e/file", 1, false},
        // U+0000 anywhere: ignored, as the toolkit would cut the path there.
        TextureCase{std::string("x.mng\0", 6), 0, false},
        TextureCase{std::string("x.png\0", 6), 1, false},
        TextureCase{std::string("x\0.png", 6), 1, false}));

TEST_F(VidPushButtonTest, StateOutsideTheRecordsStillReachesTheToolkit) {
  FillRecords();
  QOBCallJournal::Start();
  // Disabled is state 3 and the records cover states 0 to 2, so there is nothing to reset, yet the
  // call is still passed on.
  control->SetButtonTexture("icon.png", QOBVidStateDisabled, yes, no);
  control->SetButtonTexture("icon.png", static_cast<QOBVidState>(9), yes, no);
  EXPECT_THAT(Textures(), ElementsAre("QOBVidCtlRect::SetTexture Ctl 3 icon.png",
                                      "QOBVidCtlRect::SetTexture Ctl 9 icon.png"));
  // Read by record index on purpose: Record() turns any state other than 0 and 2 into index 2, so
  // it must not be given 3 or 9.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Probe::Allowed(control, r), 7);
  EXPECT_TRUE(control->GetLook(QOBVidStateDisabled).texture == "icon.png");
}

TEST_F(VidPushButtonTest, RestoreStatusStoresTheByteAndIgnoresOtherStates) {
  // State 2 lands in record 1, and the 7 comes back as 7, not reduced to a yes or no.
  Probe::SetRestore(control, 7, 2, "pressed.png");
  EXPECT_EQ(Probe::Allowed(control, Record(2)), 7);
  EXPECT_TRUE(Probe::Texture(control, Record(2)) == "pressed.png");
  // State 3 has no record; the two records not written above must still hold their initial 0.
  Probe::SetRestore(control, 9, 3, "none.png");
  for (int r : {Record(0), Record(1)}) EXPECT_EQ(Probe::Allowed(control, r), 0);
}

}  // namespace
