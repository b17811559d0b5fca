// Coverage-guided fuzzer of operation sequences on a small world: up to two viewers (zero or one
// current), two host commands, a few dozen frames, push buttons and test buttons, standalone
// controls and loose notifications. The input language is in world_ops.h.
//
// After every operation the world checks what the headers promise and aborts on a breach:
// the frames' bookkeeping against a model of it, the viewers' synchronised widgets against the
// model (order included), fathers and layouts never dangling, owned notifications handed to
// deferred deletion at most once (addresses, and the call journal's count), hosts hearing only
// the library's kinds of notification from live publishers, callbacks added or withdrawn during
// a dispatch not run by it, and the frame counter. At the end everything is freed; the
// sanitizers' leak check does the rest.
//
// The model (objects, bookkeeping, frame and texture models) is in world_model.h, the checks
// in world_checks.h; this file holds the operations.
#include <cstdlib>
#include <string>

#include "world_checks.h"
#include "world_model.h"

namespace {

// The operations: each reads its arguments from the input, acts on the world and mirrors the
// expected effect in the model.
class World : public WorldChecks {
 public:
  // g_world is set before the hosts are made, because host callbacks and the destructors of the
  // fuzz classes reach the world through it; so there can be one World at a time. The frame
  // counter is shared by the whole process and goes on from earlier inputs, which is why the model
  // starts from its present value and not from 0.
  World() {
    g_world = this;
    for (int i = 0; i < 2; ++i) hosts[i] = new FuzzHost(i);
    counter = FuzzFrame::Counter();
  }

  // One turn is one operation followed by its checks. The journal and the expected hand-overs
  // start empty together, as they are compared for this operation alone, and the journal stops
  // before CheckAll so that the calls made there are not recorded. The loop ends because Step
  // takes at least the operation byte each time.
  void Run(Input& in) {
    while (!in.Empty()) {
      ++op;
      QOBCallJournal::Start();
      scanned = 0;
      sends = 0;
      registrationsScanned = 0;
      expectedHandOvers.clear();
      Step(in);
      // Registrations and records are brought up to date before anything is judged. Sweep in turn
      // has to come before the journal check, which counts the hand-overs it finds.
      CatchUpRegistrations();
      ForgetReadded();
      Sweep();
      CheckHandOverJournal();
      QOBCallJournal::Stop();
      CheckAll();
    }
    TearDown();
  }

  // --- operations -----------------------------------------------------------------------------

  void NewWidget(Kind kind, QOBCommand* father, bool withControl, bool laidOut) {
    // The limit keeps the checks after each operation affordable. The caller has already read the
    // arguments, so a refused widget leaves the input at the same place as an accepted one.
    if (Live().size() >= kMaxWidgets) return;
    const std::int32_t before = FuzzFrame::Counter();
    CHECK(before == counter, "the frame counter changed by itself");
    HXNMrl3DImmersiveFrame* w = nullptr;
    const QOBString name(("W" + std::to_string(nextSerial)).c_str());
    // A push button registers its push callback, then the four handlers of its subscription,
    // which stops at the first that finds no storage and withdraws the others.
    const int starved = kind == Kind::kPush ? FailingAmongNext(5) : 0;
    switch (kind) {
      case Kind::kFrame:
        w = new FuzzFrame(father, name);
        break;
      case Kind::kPush:
        w = new FuzzPushButton(father, name);
        break;
      case Kind::kButton:
        w = new FuzzButton(father, name, withControl, laidOut);
        break;
    }
    counter = FuzzFrame::Counter();
    // A null result means the allocation failed. The counter must then not have moved and no
    // registration was attempted, so the model records neither, and the serial number stays free
    // for the next widget.
    if (w == nullptr) {
      CHECK(counter == before, "a frame that was never built was counted");
      Made(0);
      return;
    }
    CHECK(counter == before + 1, "a new frame was not counted once");
    auto r = std::make_unique<Rec>();
    r->kind = kind;
    r->w = w;
    r->serial = nextSerial++;
    r->father = father;
    // recs owns the record and byPointer merely refers to it. The record sits behind a unique_ptr,
    // so its address stays valid when the vector grows.
    byPointer[w] = r.get();
    CHECK(w->GetVisibility() == 0 && w->GetVisibleFlag() == 0, "a new frame is not hidden");
    if (kind == Kind::kPush) {
      auto* p = static_cast<FuzzPushButton*>(w);
      r->disap = p->Disap();
      r->transp = p->Transp();
      r->push = p->GetPushBActivateNotification();
      r->control = ControlOf(r.get());
      // The two parts fail separately. With starved at 1 the push callback is missing but the
      // subscription stands; with 3 the push callback stands and the second handler fails, which
      // undoes the subscription. Without a control there is neither.
      r->subscribed = r->control != nullptr && starved < 2;
      r->pushCallback = r->control != nullptr && starved != 1;
      // Tells the model how many registrations were attempted. A failing handler ends the
      // subscription, so starved at 3 means three attempts; a failing push callback does not stop
      // what follows, so starved at 1 still means five.
      Made(r->control == nullptr ? 0 : starved >= 2 ? starved : 5);
      if (r->control != nullptr) {
        // The counter already includes this frame: if it went from 4 to 5, the control must be
        // called LivePushBtn5.
        const std::string want = "LivePushBtn" + std::to_string(counter);
        CHECK(r->control->GetName() == want.c_str(), "the control is not named by the counter");
        CHECK(std::string(r->control->IsA()) == "HXNMrlVidPushButton", "wrong control class");
      }
    } else if (kind == Kind::kButton) {
      auto* b = static_cast<FuzzButton*>(w);
      r->disap = b->Disap();
      r->transp = b->Transp();
      r->control = b->control;
    }
    // The other kinds register nothing while they are built; a test button gets its handlers
    // through a later kSubscribe.
    if (kind != Kind::kPush) Made(0);
    // The null second argument marks a control that belongs to a button. A standalone one is
    // passed in both places, and that mark later decides who may ask for its destruction.
    Know(r->control, nullptr);
    recs.push_back(std::move(r));
  }

  // Turns one byte into an operation. The cases read their arguments before they look whether the
  // target exists, so a missing widget or viewer does not shift the bytes of the operations that
  // follow. Where an argument itself selects a form, as with the mode of a point, that byte
  // decides how much is read.
  void Step(Input& in) {
    const auto code = static_cast<Op>(in.Byte() % kOpCount);
    if (trace) std::fprintf(stderr, "op %d: %s (%zu widgets)\n", op, kOpNames[code], recs.size());
    switch (code) {
      case kNewFrame:
        NewWidget(Kind::kFrame, Father(in), false, false);
        break;
      case kNewPushButton:
        NewWidget(Kind::kPush, Father(in), false, false);
        break;
      case kNewTestButton: {
        // The father is read into a variable first because the order in which call arguments are
        // evaluated is unspecified, and both reads move the input. Bit 0 of the flags asks for a
        // control and bit 1 for it to be laid out, so 3 gives both.
        QOBCommand* father = Father(in);
        const std::uint8_t flags = in.Byte();
        NewWidget(Kind::kButton, father, (flags & 1) != 0, (flags & 2) != 0);
        break;
      }
      case kNewControl: {
        QOBCommand* father = Father(in);
        // The limit is tested after the father has been read, like the other limits, so the input
        // position does not depend on how full the world is.
        if (controls.size() >= kMaxControls) break;
        auto* c = new FuzzControl(father, "Standalone");
        if (c == nullptr) break;
        CHECK(c->GetLook(QOBVidStateNormal).color == (QOBVidColor{255, 255, 255, 150}),
              "a new textured control is not semi-transparent white");
        CHECK(c->GetOverCursorInt() == 0, "a new textured control has another cursor");
        // Passing the control twice marks it as standalone. Its father is kept apart, as there is
        // no record of an owning button to take it from.
        Know(c, c);
        standaloneFathers[c] = father;
        break;
      }
      case kNewNotification: {
        const std::uint8_t kind = in.Byte() % 4;
        if (loose.size() >= kMaxNotifications) break;
        QOBNotification* n = nullptr;
        const char* cls = nullptr;
        switch (kind) {
          case 0:
            n = new HXNMrlBtnDisapNotif;
            cls = "HXNMrlBtnDisapNotif";
            break;
          case 1:
            n = new HXNMrlBtnTranspNotif;
            cls = "HXNMrlBtnTranspNotif";
            break;
          case 2:
            n = new HXNMrlSelectionUIBtnPushNotif;
            cls = "HXNMrlSelectionUIBtnPushNotif";
            break;
          default:
            n = new QOBNotification(7);
            cls = "QOBNotification";
            break;
        }
        if (n == nullptr) break;
        CHECK(std::string(n->IsA()) == cls, "a notification has the wrong class");
        // The depth again: the three library classes derive directly from QOBNotification and
        // answer 2 for it, while the plain notification is of that class itself and answers 1.
        CHECK(n->IsAKindOf(cls) == 1 && n->IsAKindOf("QOBNotification") == (kind < 3 ? 2 : 1),
              "a notification's kinds are wrong");
        CHECK(n->IsAKindOf("HXNMrl3DImmersiveFrame") == 0, "a notification claims to be a frame");
        loose.push_back(n);
        break;
      }
      case kDropNotification: {
        const std::uint8_t index = in.Byte();
        const std::uint8_t how = in.Byte() % 3;
        if (loose.empty()) break;
        const std::size_t i = index % loose.size();
        QOBNotification* n = loose[i];
        // Taken off the list before it is disposed of, whichever way is chosen, so that TearDown
        // does not delete it a second time.
        loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(i));
        if (how == 0) {
          delete n;
        } else if (how == 1) {
          // A new notification holds one reference. AddRef makes it 2, the first Release gives 1
          // and the second gives 0 and ends the object, so n may not be used after this block.
          CHECK(n->AddRef() == 2, "a new notification does not hold one reference");
          CHECK(n->Release() == 1, "Release miscounted");
          CHECK(n->Release() == 0, "the last Release did not answer 0");
        } else {
          // The class name is copied while the object is certainly alive. The journal records both
          // calls although the object is deleted once, hence the 2; a plain QOBNotification is not
          // expected, because the journal check skips names without the HXNMrl beginning.
          const std::string cls = n->IsA();
          QOBCleaner::DeleteOnTransactionEnd(n);
          QOBCleaner::DeleteOnTransactionEnd(n);  // twice: deleted once
          if (cls.rfind("HXNMrl", 0) == 0) expectedHandOvers[cls] += 2;
        }
        break;
      }
      case kSetVisibility: {
        Rec* r = Widget(in.Byte());
        const unsigned char v = in.Byte();
        const unsigned char refresh = in.Byte();
        if (r != nullptr) SetVisibility(r, v, refresh);
        break;
      }
      case kSetVisibleFlag: {
        Rec* r = Widget(in.Byte());
        const unsigned char flag = in.Byte();
        if (r == nullptr) break;
        r->m.flag = flag;
        r->w->SetVisibleFlag(flag);
        break;
      }
      case kSetAnchor: {
        Rec* r = Widget(in.Byte());
        const std::uint8_t mode = in.Byte();
        QOBMathPoint p;
        // An even mode sets any point, including extreme values. An odd mode moves the model's
        // point along one axis by a fraction of the tolerance: byte 127 stays just below the
        // threshold, 128 is exactly one and 255 almost two. This is how the border between an
        // unchanged and a moved point gets tested.
        if (mode % 2 == 0) {
          p.x = in.Double();
          p.y = in.Double();
          p.z = in.Double();
        } else {
          const int axis = in.Byte() % 3;
          const double step = in.Byte() / 128.0 * QOBTolerance::GetStandardDistanceThreshold();
          if (r != nullptr) p = r->m.anchor;
          (axis == 0 ? p.x : axis == 1 ? p.y : p.z) += step;
        }
        const unsigned char refresh = in.Byte();
        if (r != nullptr) SetAnchor(r, p, refresh);
        break;
      }
      case kSetConnection: {
        Rec* r = Widget(in.Byte());
        const std::uint8_t mode = in.Byte();
        QOBMathPoint2Df p;
        // The same two forms as for the anchor, with two coordinates. The step is narrowed to
        // float, so next to a large coordinate it can vanish in the addition and leave the point
        // as it was.
        if (mode % 2 == 0) {
          p.x = in.Float();
          p.y = in.Float();
        } else {
          const int axis = in.Byte() % 2;
          const double step = in.Byte() / 128.0 * QOBTolerance::GetStandardDistanceThreshold();
          if (r != nullptr) p = r->m.connection;
          (axis == 0 ? p.x : p.y) += static_cast<float>(step);
        }
        const unsigned char refresh = in.Byte();
        if (r != nullptr) SetConnection(r, p, refresh);
        break;
      }
      case kRefresh:
        if (Rec* r = Widget(in.Byte())) Refresh(r);
        break;
      case kQueryPoints: {
        Rec* r = Widget(in.Byte());
        if (r == nullptr) break;
        // The starting values are markers. A point that was never set must give E_FAIL and leave
        // the output argument untouched, which shows as the marker still being there.
        QOBMathPoint a(-7, -8, -9);
        const QOBMathPoint sentinel = a;
        const HRESULT ra = r->w->GetAnchorPoint(a);
        CHECK(ra == (r->m.anchorSet ? S_OK : E_FAIL), "GetAnchorPoint answered wrongly");
        CHECK(Same(a, r->m.anchorSet ? r->m.anchor : sentinel),
              "GetAnchorPoint gave another point");
        QOBMathPoint2Df c(-5, -6);
        const QOBMathPoint2Df sentinel2 = c;
        const HRESULT rc = r->w->GetConnectionPoint(c);
        CHECK(rc == (r->m.connectionSet ? S_OK : E_FAIL), "GetConnectionPoint answered wrongly");
        CHECK(Same(c, r->m.connectionSet ? r->m.connection : sentinel2),
              "GetConnectionPoint gave another point");
        CHECK(
            r->w->IsAKindOf("HXNMrl3DImmersiveFrame") >= 1 && r->w->IsAKindOf("QOBVidLayGrid") >= 2,
            "a frame's kinds are wrong");
        break;
      }
      case kSetTexture: {
        Rec* r = Widget(in.Byte());
        const int state = in.State();
        const std::string path = in.Text();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        const QOBUnicodeString text(path.data(), static_cast<int>(path.size()));
        auto* button = static_cast<HXNMrl3DImmersiveButton*>(r->w);
        QOBVidCtlButton* c = ControlOf(r);
        // The old texture is read before the call, since a refused path must leave exactly that
        // one in place.
        const QOBUnicodeString before =
            c != nullptr ? c->GetLook(static_cast<QOBVidState>(state)).texture : QOBUnicodeString();
        button->SetTexture(text, static_cast<QOBVidState>(state));
        // A state outside 0 to 3 is still passed to the library, to see that it copes; there is
        // just no look to compare afterwards.
        if (c == nullptr || state < 0 || state > 3) break;
        // A test button is expected to take any text. A push button applies the rule in
        // TakesTexture, with managed paths allowed, and keeps the old texture if the path is
        // refused.
        const bool taken = r->kind == Kind::kButton || TakesTexture(text, true);
        CHECK(c->GetLook(static_cast<QOBVidState>(state)).texture == (taken ? text : before),
              "a texture was taken or refused wrongly");
        break;
      }
      case kSetButtonTexture: {
        KnownControl* k = Control(in.Byte());
        const int state = in.State();
        const unsigned char allowMng = in.Byte();
        const unsigned char reserved = in.Byte();
        const std::string path = in.Text();
        // Known controls can be of another class, and the cast below is valid for this class
        // alone. So the class is asked by name first.
        if (k == nullptr || std::string(k->c->IsA()) != "HXNMrlVidPushButton") break;
        auto* c = static_cast<HXNMrlVidPushButton*>(k->c);
        const QOBUnicodeString text(path.data(), static_cast<int>(path.size()));
        const QOBUnicodeString before = c->GetLook(static_cast<QOBVidState>(state)).texture;
        c->SetButtonTexture(text, static_cast<QOBVidState>(state), allowMng, reserved);
        // For a state outside 0 to 3 the getter has to answer a look with an empty texture,
        // whether or not the path would have been taken.
        if (state < 0 || state > 3) {
          CHECK(c->GetLook(static_cast<QOBVidState>(state)).texture.IsEmpty(),
                "the look of a state outside the states is not the default one");
          break;
        }
        // Here the input decides whether managed paths are allowed, unlike kSetTexture on a push
        // button, where they are.
        const bool taken = TakesTexture(text, allowMng != 0);
        CHECK(c->GetLook(static_cast<QOBVidState>(state)).texture == (taken ? text : before),
              "SetButtonTexture took or refused a path wrongly");
        break;
      }
      case kSetTextureAlpha: {
        Rec* r = Widget(in.Byte());
        const unsigned char alpha = in.Byte();
        const int state = in.State();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        static_cast<HXNMrl3DImmersiveButton*>(r->w)->SetTextureAlpha(
            alpha, static_cast<QOBVidState>(state));
        QOBVidCtlButton* c = ControlOf(r);
        if (c != nullptr && state >= 0 && state <= 3) {
          CHECK(c->GetLook(static_cast<QOBVidState>(state)).textureAlpha == alpha,
                "the texture alpha did not reach the control");
        }
        break;
      }
      case kSetLabel: {
        Rec* r = Widget(in.Byte());
        const std::string label = in.Text();
        if (r == nullptr || r->kind != Kind::kPush) break;
        const QOBUnicodeString text(label.data(), static_cast<int>(label.size()));
        static_cast<FuzzPushButton*>(r->w)->SetLabel(text);
        if (QOBVidCtlButton* c = ControlOf(r))
          CHECK(c->GetLabel() == text, "the label did not reach the control");
        break;
      }
      case kSetTooltip: {
        Rec* r = Widget(in.Byte());
        const std::string tip = in.Text();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        const QOBUnicodeString text(tip.data(), static_cast<int>(tip.size()));
        static_cast<HXNMrl3DImmersiveButton*>(r->w)->SetTooltip(text);
        if (QOBVidCtlButton* c = ControlOf(r))
          CHECK(c->GetTooltip() == text, "the tooltip did not reach the control");
        break;
      }
      case kSetDimension: {
        Rec* r = Widget(in.Byte());
        const bool minimum = (in.Byte() & 1) != 0;
        QOBMathPoint2Df size;
        size.x = in.Float();
        size.y = in.Float();
        if (r == nullptr) break;
        // The library does not keep the given numbers as they are, so the expectation goes through
        // the same cleaning of the two values first.
        const QOBMathPoint2Df want(Sanitised(size.x), Sanitised(size.y));
        if (r->kind == Kind::kFrame) {
          QOBVidWidget* w = r->w;
          if (minimum) {
            w->SetMinimumDimension(size);
            CHECK(Same(w->GetMinimumDimension(), want), "a minimum dimension is stored wrongly");
          } else {
            w->SetDimension(size);
            CHECK(Same(w->GetDimension(), want), "a dimension is stored wrongly");
          }
          break;
        }
        // A button passes a dimension on to its control. Its own value is therefore read before
        // and after and must be the same, and the wanted size is looked for in the control, if
        // there is one.
        auto* b = static_cast<HXNMrl3DImmersiveButton*>(r->w);
        const QOBMathPoint2Df own = minimum ? b->GetMinimumDimension() : b->GetDimension();
        if (minimum) {
          b->SetMinimumDimension(size);
        } else {
          b->SetDimension(size);
        }
        const QOBMathPoint2Df after = minimum ? static_cast<QOBVidWidget*>(b)->GetMinimumDimension()
                                              : static_cast<QOBVidWidget*>(b)->GetDimension();
        CHECK(Same(own, after), "a button applied a dimension to itself");
        if (QOBVidCtlButton* c = ControlOf(r)) {
          CHECK(Same(minimum ? c->GetMinimumDimension() : c->GetDimension(), want),
                "a dimension did not reach the control");
        }
        break;
      }
      case kRestoreOpacity: {
        Rec* r = Widget(in.Byte());
        if (r == nullptr || r->kind == Kind::kFrame) break;
        QOBVidCtlButton* c = ControlOf(r);
        // Remembered because RestoreOpacity must leave the pressed state alone. The 0 without a
        // control is never compared.
        const unsigned char pressed =
            c != nullptr ? c->GetLook(QOBVidStatePressed).textureAlpha : 0;
        static_cast<HXNMrl3DImmersiveButton*>(r->w)->RestoreOpacity();
        CheckOpacityRestored(r);
        if (c != nullptr) {
          CHECK(c->GetLook(QOBVidStatePressed).textureAlpha == pressed,
                "RestoreOpacity touched the pressed state");
        }
        break;
      }
      case kSubscribe: {
        Rec* r = Widget(in.Byte());
        const unsigned char flag = in.Byte();
        if (r == nullptr || r->kind == Kind::kFrame) break;
        const bool hasControl = ControlOf(r) != nullptr;
        // All four handlers or none: one without storage withdraws those registered before it.
        const bool registers = hasControl && flag != 0 && !r->subscribed;
        const int starved = registers ? FailingAmongNext(4) : 0;
        const HRESULT result = r->kind == Kind::kPush
                                   ? static_cast<FuzzPushButton*>(r->w)->Subscribe(flag)
                                   : static_cast<FuzzButton*>(r->w)->Subscribe(flag);
        Made(!registers ? 0 : starved != 0 ? starved : 4);
        // Without a control the answer is E_FAIL whatever the flag. With one, withdrawing gives
        // S_OK, as does subscribing again; a handler that found no storage gives E_FAIL and leaves
        // the button unsubscribed.
        CHECK(result == (hasControl && starved == 0 ? S_OK : E_FAIL),
              "ManageBtnSubscription answered wrongly");
        if (hasControl) r->subscribed = flag != 0 && starved == 0;
        break;
      }
      case kPointerEvent: {
        KnownControl* k = Control(in.Byte());
        const auto event = static_cast<QOBVidPointerEvent>(in.Byte() % 6);
        const bool over = (in.Byte() & 1) != 0;
        // Goes straight to the control, past the pointer service, so controls also see orders of
        // events that no real pointer movement would give.
        if (k != nullptr) k->c->DeliverPointerEvent(event, over);
        break;
      }
      case kPush: {
        Rec* r = Widget(in.Byte());
        if (r != nullptr && r->kind == Kind::kPush)
          static_cast<FuzzPushButton*>(r->w)->PushTheButton();
        break;
      }
      case kCleanDependencies:
        if (Rec* r = Widget(in.Byte())) CleanDependencies(r);
        break;
      case kDelayedDestruction: {
        const std::uint8_t target = in.Byte();
        const std::uint8_t index = in.Byte();
        if (target % 2 == 0) {
          if (Rec* r = Widget(index)) Delay(r);
        } else if (KnownControl* k = Control(index)) {
          if (k->standalone == nullptr) break;  // a button's control is the button's business
          // Marked before the request is made, so that anything the call sets off already finds
          // the control released. The control itself stays in the list until the transaction ends.
          k->released = true;
          k->c->RequestDelayedDestruction();
          CHECK(k->c->IsDestructionRequested(), "a control did not record its delayed destruction");
        }
        break;
      }
      case kDelete:
        if (Rec* r = Widget(in.Byte())) Delete(r);
        break;
      case kLoseControl: {
        Rec* r = Widget(in.Byte());
        if (r == nullptr || r->kind != Kind::kButton) break;
        static_cast<FuzzButton*>(r->w)->LoseControl();
        // Losing the control takes the subscription with it. r->control is left as it was on
        // purpose: Sweep sees the difference and then releases the old control in the model.
        r->subscribed = false;
        break;
      }
      case kEndTransaction:
        End();
        break;
      case kViewer: {
        const std::uint8_t action = in.Byte() % 4;
        const int slot = in.Byte() % 2;
        // A signed byte times 16 gives sizes from -2048 to 2032. Byte 50 asks for 800, while byte
        // 255 asks for -16 and must end up as a viewport of 1.
        const int width = static_cast<std::int8_t>(in.Byte()) * 16;
        const int height = static_cast<std::int8_t>(in.Byte()) * 16;
        if (action == 0 && viewers[slot] == nullptr) {
          viewers[slot] = new QOBVizViewer(width, height);
          faded[slot].clear();
          if (viewers[slot] != nullptr) {
            CHECK(viewers[slot]->GetViewportWidth() == std::max(width, 1) &&
                      viewers[slot]->GetViewportHeight() == std::max(height, 1),
                  "a viewer's viewport is not the asked one, at least 1 x 1");
          }
        } else if (action == 1 && viewers[slot] != nullptr) {
          // The pointer service works on the viewer, so it goes first. The widgets live on without
          // a viewer, which is why the model's list for the slot is emptied and not checked
          // against anything.
          delete pointers[slot];
          pointers[slot] = nullptr;
          delete viewers[slot];
          viewers[slot] = nullptr;
          expected[slot].clear();
          // The watcher belongs to the world and outlives the viewer, so the viewer has to take
          // itself off the watcher's list when it ends.
          CHECK(watchers[slot].GetWatchedViewers().empty(), "a viewer ended still watched");
          watchers[slot].watched = nullptr;
          watchers[slot].heard.clear();
          // Deleting the current viewer must leave none current, without a call to
          // SetCurrentViewer; CheckAll compares the library's answer with this.
          if (current == slot) current = -1;
        } else if (action == 2 && viewers[slot] != nullptr) {
          current = slot;
          QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewers[slot]);
        } else if (action == 3) {
          current = -1;
          QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
        }
        break;
      }
      case kCamera:
        Camera(in);
        break;
      case kAllocationFailure: {
        // Three forms: fail the next 0 to 3 allocations, fail one at place 1 to 8, or call it off.
        // The reset also cancels a planned registration failure, so the model's number goes back
        // to 0 with it.
        const std::uint8_t kind = in.Byte() % 3;
        const std::uint8_t count = in.Byte();
        if (kind == 0) {
          QOBAllocationFailure::FailNext(count % 4);
        } else if (kind == 1) {
          QOBAllocationFailure::FailAt(1 + count % 8);
        } else {
          QOBAllocationFailure::Reset();
          registrationFailIn = 0;
        }
        break;
      }
      case kFailRegistration: {
        // The place runs from 1 to 8, and the model keeps the same number as the library, because
        // NewWidget and kSubscribe have to know beforehand which registration will fail.
        const int k = 1 + in.Byte() % 8;
        QOBAllocationFailure::FailRegistrationAt(k);
        registrationFailIn = k;
        break;
      }
      case kArmHost: {
        FuzzHost* h = hosts[in.Byte() % 2];
        const auto action = static_cast<HostAction>(in.Byte() % kActCount);
        const std::uint8_t parameter = in.Byte();
        // The action waits until the host next hears a notification, which may be many operations
        // later; Received then runs it once. Arming again before that replaces it.
        if (h != nullptr) {
          h->action = action;
          h->parameter = parameter;
        }
        break;
      }
      case kHostCallback: {
        FuzzHost* h = hosts[in.Byte() % 2];
        const std::uint8_t kind = in.Byte() % 3;
        Rec* r = Widget(in.Byte());
        const std::uint8_t which = in.Byte();
        if (h == nullptr) break;
        if (kind == 2) {
          RemoveHandle(h, which);
          break;
        }
        if (r == nullptr) break;
        // Stays null for a frame, and for the push notification of a test button. The null is
        // passed on, so callbacks without a particular notification are tried as well.
        QOBNotification* n = nullptr;
        if (r->kind != Kind::kFrame) {
          auto* b = static_cast<HXNMrl3DImmersiveButton*>(r->w);
          switch (which % 5) {
            case 0:
              n = r->kind == Kind::kPush
                      ? static_cast<FuzzPushButton*>(r->w)->GetPushBActivateNotification()
                      : nullptr;
              break;
            case 1:
              n = b->GetClickNotification();
              break;
            case 2:
              n = b->GetMouseEntryNotification();
              break;
            case 3:
              n = b->GetMouseMoveOverNotification();
              break;
            default:
              n = b->GetMouseLeaveNotification();
              break;
          }
        }
        if (kind == 0) {
          AddCallback(h, r->w, n);
        } else {
          RemoveCallbacks(h, r->w, n);
        }
        break;
      }
      case kReplaceHost: {
        const int slot = in.Byte() % 2;
        delete hosts[slot];  // the destructor hook clears the slot
        hosts[slot] = new FuzzHost(slot);
        break;
      }
      case kTolerance: {
        // The tag byte either chooses the standard threshold or says what kind of number to read.
        // The threshold holds for the whole process, and the anchor and connection steps scale
        // with it.
        const std::uint8_t tag = in.Byte() % kDoubleTags;
        QOBTolerance::SetStandardDistanceThreshold(
            tag == kResetTolerance ? QOBStandardDistanceThreshold : in.DoubleWithTag(tag));
        break;
      }
      case kLayout:
        Layout(in);
        break;
      case kPointer:
        Pointer(in);
        break;
      case kIdentity:
        Identity(in.Byte() % 7);
        break;
      case kPlacementOption:
        PlacementOption(in);
        break;
      case kControlSettings: {
        KnownControl* k = Control(in.Byte());
        const std::uint8_t kind = in.Byte() % 2;
        const std::uint8_t value = in.Byte();
        if (k == nullptr) break;
        if (kind == 0) {
          k->c->SetEnabled((value & 1) != 0);
          CHECK(k->c->IsEnabled() == ((value & 1) != 0), "SetEnabled was not kept");
        } else {
          k->c->SetOverCursorInt(value);
          CHECK(k->c->GetOverCursorInt() == value, "SetOverCursorInt was not kept");
        }
        break;
      }
      default:
        break;
    }
  }

  void PlacementOption(Input& in) {
    const int slot = in.Byte() % 2;
    const std::uint8_t kind = in.Byte() % 9;
    const std::uint8_t value = in.Byte();
    QOBVizViewer* v = viewers[slot];
    if (v == nullptr) return;
    switch (kind) {
      case 0: {
        // Values 0 to 3 are known modes and 4 is not. The unknown one must be refused with E_FAIL;
        // a known one is judged by what the getter answers afterwards.
        const auto mode = static_cast<QOBVizOcclusionMode>(value % 5);
        const HRESULT r = v->SetOcclusionMode(mode);
        CHECK(mode == 4 ? r == E_FAIL : v->GetOcclusionMode() == mode,
              "SetOcclusionMode took an unknown mode or lost a known one");
        break;
      }
      case 1:
        v->SetDeclutter((value & 1) != 0);
        break;
      case 2: {
        const auto mode = static_cast<QOBVizIndicatorMode>(value % 4);
        const HRESULT r = v->SetIndicatorMode(mode);
        CHECK(mode == 3 ? r == E_FAIL : v->GetIndicatorMode() == mode,
              "SetIndicatorMode took an unknown mode or lost a known one");
        break;
      }
      case 3: {
        // The remainder chooses between no scene at all (0), a scene with the plate (1) and a
        // scene without anything in it (2). The last two are told apart because an empty scene
        // must occlude nothing.
        QOBVizScene* scene = value % 3 == 0 ? nullptr : new QOBVizScene;
        if (scene != nullptr && value % 3 == 1) {
          // A plate across the origin, 40 x 40 and 2 thick.
          static const float xyz[] = {-20, -20, -1, 20, -20, -1, -20, 20, -1, 20, 20, -1,
                                      -20, -20, 1,  20, -20, 1,  -20, 20, 1,  20, 20, 1};
          // Four triangles in all: two for the square at z = -1 and two for the one at z = 1. The
          // rim between them is open, so a ray that runs exactly within the plane of the plate
          // meets no side wall.
          static const std::uint32_t faces[] = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6};
          CHECK(scene->Build(xyz, 8, faces, 4) == S_OK, "a plate's scene was refused");
        }
        v->SetOcclusionScene(scene);
        // Gives up the creator's own reference. From here on it is the viewer that keeps the scene
        // alive, and CheckAll reads it back from there.
        if (scene != nullptr) scene->Release();
        break;
      }
      case 4:
        // If Watch does not answer S_OK the model stays as it was, including what the watcher has
        // heard so far.
        if (v->Watch(&watchers[slot]) == S_OK) {
          watchers[slot].watched = v;
          watchers[slot].heard.clear();  // CheckAll takes the statuses it starts from
        }
        break;
      case 5:
        v->Unwatch(&watchers[slot]);
        watchers[slot].watched = nullptr;
        watchers[slot].heard.clear();
        break;
      case 6:
        CHECK(v->SetFadeDuration(value * 10.0) != E_FAIL, "a fade duration was refused");
        CHECK(v->GetFadeDuration() == value * 10.0, "the fade duration was not kept");
        break;
      case 7: {
        const double before = v->GetTime();
        // The value 255 goes one unit back, the others go forward by five each, and 0 repeats the
        // same time. From 100, a value of 4 asks for 120 and 255 asks for 99. A refusal must leave
        // the clock untouched.
        const double at = value == 255 ? before - 1.0 : before + value * 5.0;
        const HRESULT r = v->SetTime(at);
        CHECK(r == E_FAIL ? v->GetTime() == before : v->GetTime() == at,
              "SetTime took an earlier time or lost a later one");
        break;
      }
      default:
        CHECK(v->SetPlacementBand(static_cast<float>(value)) != E_FAIL, "a band was refused");
        CHECK(v->GetPlacementBand() == static_cast<float>(value), "the band was not kept");
        break;
    }
  }

  void Camera(Input& in) {
    const int slot = in.Byte() % 2;
    const std::uint8_t kind = in.Byte() % 5;
    QOBVizViewer* v = viewers[slot];
    double a[10];
    int ints[2] = {0, 0};
    // How many numbers each form needs: ten for a whole camera, two for Orbit and Pan, one for
    // Zoom, and none for the viewport, which reads two 16-bit integers instead. They are read
    // before the viewer is looked at, to keep the input position independent of it.
    const int doubles = kind == 0 ? 10 : kind == 3 ? 1 : kind == 4 ? 0 : 2;
    for (int i = 0; i < doubles; ++i) a[i] = in.Double();
    if (kind == 4)
      for (int& i : ints) i = static_cast<std::int16_t>(in.U16());
    if (v == nullptr) return;
    // The camera as it was, since a refused change has to leave all four values alone and not just
    // some of them.
    const QOBMathPoint eye = v->GetEye(), target = v->GetTarget(), up = v->GetUp();
    const double fov = v->GetFieldOfView();
    HRESULT result = S_OK;
    switch (kind) {
      case 0:
        result = v->SetCamera(QOBMathPoint(a[0], a[1], a[2]), QOBMathPoint(a[3], a[4], a[5]),
                              QOBMathPoint(a[6], a[7], a[8]), a[9]);
        break;
      case 1:
        result = v->Orbit(a[0], a[1]);
        break;
      case 2:
        result = v->Pan(a[0], a[1]);
        break;
      case 3:
        result = v->Zoom(a[0]);
        break;
      default: {
        const int w = v->GetViewportWidth(), h = v->GetViewportHeight();
        result = v->SetViewportSize(ints[0], ints[1]);
        // Both sizes must be at least 1, and the pair is taken or refused as a whole: 640 by 0 is
        // refused and must not leave a width of 640 behind. This case returns early because the
        // camera checks below do not concern it.
        const bool ok = ints[0] >= 1 && ints[1] >= 1;
        CHECK(result == (ok ? S_OK : E_FAIL), "SetViewportSize answered wrongly");
        CHECK(v->GetViewportWidth() == (ok ? ints[0] : w) &&
                  v->GetViewportHeight() == (ok ? ints[1] : h),
              "SetViewportSize kept the wrong size");
        return;
      }
    }
    CHECK(result == S_OK || result == E_FAIL, "a camera change answered neither S_OK nor E_FAIL");
    if (result == E_FAIL) {
      CHECK(Same(v->GetEye(), eye) && Same(v->GetTarget(), target) && Same(v->GetUp(), up) &&
                Same(v->GetFieldOfView(), fov),
            "a refused camera change changed the camera");
    }
    if (kind == 0 && result == S_OK) {
      // Arbitrary doubles reach SetCamera, including infinities and values that are not numbers.
      // Whatever it accepts must be finite, with a field of view strictly between 0 and 180
      // degrees.
      CHECK(v->GetEye().IsFinite() && v->GetTarget().IsFinite() && std::isfinite(a[9]) &&
                a[9] > 0.0 && a[9] < 180.0,
            "SetCamera accepted values it must refuse");
    }
    // A positive finite factor may still be refused when the eye would leave double range.
    if (kind == 3 && !(std::isfinite(a[0]) && a[0] > 0.0))
      CHECK(result == E_FAIL, "Zoom took a factor that is not positive and finite");
  }

  QOBVidWidget* LayoutChild(Input& in) {
    const std::uint8_t sel = in.Byte();
    const std::uint8_t index = in.Byte();
    // An even selector takes a widget and an odd one a control, so frames can be nested and can
    // hold standalone controls or those of buttons. Null means there was none to take.
    if (sel % 2 == 0) {
      Rec* r = Widget(index);
      return r != nullptr ? r->w : nullptr;
    }
    KnownControl* k = Control(index);
    return k != nullptr ? k->c : nullptr;
  }

  void Layout(Input& in) {
    // Forms 0 and 1 place and remove a child, 2 and 3 set the weight of a row or column. The two
    // pairs read different arguments.
    const std::uint8_t kind = in.Byte() % 4;
    Rec* f = Widget(in.Byte());
    if (kind < 2) {
      QOBVidWidget* child = LayoutChild(in);
      std::int8_t cell[4];
      for (std::int8_t& v : cell) v = static_cast<std::int8_t>(in.Byte());
      const std::uint8_t attach = in.Byte();
      if (f == nullptr || child == nullptr) return;
      if (kind == 1) {
        // Asked before the call, as a removal changes it. Removing something that is not a child
        // of this frame is not an error: it answers S_FALSE and changes nothing.
        const bool here = child->GetParentLayout() == f->w;
        const HRESULT result = f->w->RemoveChild(child);
        CHECK(result == (here ? S_OK : S_FALSE), "RemoveChild answered wrongly");
        if (here) CHECK(child->GetParentLayout() == nullptr, "a removed child keeps its layout");
        return;
      }
      // A frame may not hold itself or a layout it lies in, or the layouts would form a ring. If A
      // holds B, placing A into B finds A on the way up from B and must be refused.
      bool refused = child == f->w;
      for (QOBVidLayCollection* l = f->w->GetParentLayout(); l != nullptr; l = l->GetParentLayout())
        if (l == child) refused = true;
      // The four low bits of attach become the four flags, lowest first: 5 sets the first and the
      // third.
      const HRESULT result = f->w->SetConstraints(
          child, QOBVidLayGridConstraints(cell[0], cell[1], cell[2], cell[3], attach & 1,
                                          (attach >> 1) & 1, (attach >> 2) & 1, (attach >> 3) & 1));
      CHECK(result == (refused ? E_FAIL : S_OK), "SetConstraints answered wrongly");
      if (!refused) {
        CHECK(child->GetParentLayout() == f->w, "SetConstraints did not place the child");
        const QOBVidLayGridConstraints* c = f->w->GetChildConstraints(child);
        // Kept as given or with the rules applied (negative cell 0, span at least 1).
        const auto keeps = [](int kept, int given, int least) {
          // A row span of -3 may come back as -3 or as 1, and a column of -2 as -2 or 0; another
          // value fails.
          return kept == given || kept == std::max(given, least);
        };
        CHECK(c != nullptr && keeps(c->row, cell[0], 0) && keeps(c->column, cell[1], 0) &&
                  keeps(c->rowSpan, cell[2], 1) && keeps(c->columnSpan, cell[3], 1),
              "a grid keeps other constraints than it was given");
      }
      return;
    }
    const std::uint8_t index = in.Byte();
    const float weight = in.Float();
    if (f == nullptr) return;
    // A weight that is negative, infinite or not a number must be stored as 0, so it cannot spoil
    // a later sum of weights.
    const float want = std::isfinite(weight) && weight > 0.0f ? weight : 0.0f;
    if (kind == 2) {
      f->w->SetRowWeight(index, weight);
      CHECK(Same(f->w->GetRowWeight(index), want), "a row weight is kept wrongly");
    } else {
      f->w->SetColumnWeight(index, weight);
      CHECK(Same(f->w->GetColumnWeight(index), want), "a column weight is kept wrongly");
    }
  }

  void Pointer(Input& in) {
    const int slot = in.Byte() % 2;
    const std::uint8_t kind = in.Byte() % 7;
    QOBMathPoint2Df at;
    bool targetMode = false;
    std::uint8_t targetIndex = 0;
    // Forms 2 to 5 need a place: either two raw numbers or the index of a target. The others read
    // nothing more.
    if (kind >= 2 && kind <= 5) {
      const std::uint8_t mode = in.Byte();
      if (mode % 2 == 0) {
        at.x = in.Float();
        at.y = in.Float();
      } else {
        targetMode = true;
        targetIndex = in.Byte();
      }
    }
    QOBVizViewer* v = viewers[slot];
    if (v == nullptr) return;
    if (kind == 0) {
      if (pointers[slot] == nullptr) pointers[slot] = new QOBVizPointer(v);
      return;
    }
    QOBVizPointer* p = pointers[slot];
    if (p == nullptr) return;
    if (kind == 1) {
      delete p;
      pointers[slot] = nullptr;
      return;
    }
    if (targetMode) {
      // Raw numbers seldom hit a small widget, so this form aims at the middle of a present
      // target: a rectangle at x = 100 with a width of 40 gives 120. It is worked out here because
      // the targets depend on the viewer; without any, the point keeps its default.
      const std::vector<QOBVizPointerTarget> targets = QOBVizPointer::Targets(*v);
      if (!targets.empty()) {
        const QOBVidRect& rect = targets[targetIndex % targets.size()].rect;
        at = QOBMathPoint2Df(rect.x + rect.width / 2, rect.y + rect.height / 2);
      }
    }
    switch (kind) {
      case 2:
        p->Move(at);
        break;
      case 3:
        p->Press(at);
        break;
      case 4:
        p->Release(at);
        break;
      case 5:
        p->Click(at);
        break;
      default:
        p->Update();
        break;
    }
  }

  void End() {
    // The call can come again while objects are being destroyed. The inner call finds ending
    // already true, leaves it so for the outer one and returns before the checks, which make sense
    // only once the outer End has emptied the list.
    const bool outer = !ending;
    ending = true;
    QOBTransaction::End();
    ending = !outer;
    if (!outer) return;
    CHECK(QOBTransaction::PendingCount() == 0, "objects still pending after End");
    for (auto& r : recs)
      CHECK(!(r->alive && r->delayed), "a widget that asked for delayed destruction outlived End");
    // Walks backwards, since ForgetControl takes an entry by its index and the entries still to
    // come must keep theirs. A standalone control reports its own destruction, so one still listed
    // as released was not destroyed; a button's released control is taken off the list here.
    for (std::size_t i = controls.size(); i-- > 0;) {
      CHECK(!(controls[i].released && controls[i].standalone != nullptr),
            "a standalone control that asked for delayed destruction outlived End");
      if (controls[i].released) ForgetControl(i);
    }
    // The handed notifications are deleted by now. Registrations for them are marked before handed
    // is cleared, because a new notification may get the same address and must not be taken for
    // the old one.
    for (Reg& g : regs)
      if (handed.count(g.notification) != 0) g.gone = true;
    handed.clear();
  }

  // Frees everything in an order that keeps the hooks working, and checks once more that nothing
  // is left. Planned failures are called off first, so that the clean-up itself does not run into
  // one.
  void TearDown() {
    QOBAllocationFailure::Reset();
    for (int s = 0; s < 2; ++s) {
      delete pointers[s];
      pointers[s] = nullptr;
    }
    // Delete marks records and does not take them out of recs, so the loop can go on; the Sweep
    // after it removes them. The End that follows deletes what the widgets handed over.
    for (auto& r : recs)
      if (r->alive) Delete(r.get());
    Sweep();
    End();
    for (QOBNotification* n : loose) delete n;
    loose.clear();
    for (KnownControl& k : controls) {
      // Those already released have had their request, and a button's control is left to its
      // button. The next End has to clear the whole list.
      if (k.standalone != nullptr && !k.released) {
        k.released = true;
        k.c->RequestDelayedDestruction();
      }
    }
    End();
    CHECK(controls.empty(), "controls outlived the end of the world");
    // The hosts go after the widgets and controls, so whatever was published during the clean-up
    // still had someone to hear it.
    for (FuzzHost*& h : hosts) {
      delete h;
      h = nullptr;
    }
    // Cleared before the viewers are deleted, so the library is not left with a current viewer
    // that is about to go.
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
    for (QOBVizViewer*& v : viewers) {
      delete v;
      v = nullptr;
    }
    End();
    // The threshold belongs to the process, not to this world, and would otherwise change how the
    // next input runs.
    QOBTolerance::SetStandardDistanceThreshold(QOBStandardDistanceThreshold);
    QOBCallJournal::Stop();
    // Comes last, since the destructors of hosts, widgets and controls all call the world through
    // this pointer.
    g_world = nullptr;
  }
};

// These hooks tell the world of a destruction at the very start, while the object is still whole.
// A frame owns no notifications and so passes nulls.
FuzzFrame::~FuzzFrame() { g_world->WidgetDestroyed(this, nullptr, nullptr, nullptr); }
FuzzPushButton::~FuzzPushButton() {
  // The getters are called in this body because the base destructors have not run yet and the
  // notifications are still attached to the button.
  g_world->WidgetDestroyed(this, Disap(), Transp(), GetPushBActivateNotification());
}
FuzzButton::~FuzzButton() {
  // The order matters: the world is told while the notifications are still in place, the handlers
  // are withdrawn while the control still exists, and the control is asked to go at the end.
  g_world->WidgetDestroyed(this, Disap(), Transp(), nullptr);
  HXNMrl3DImmersiveButton::ManageBtnSubscription(0);
  if (control != nullptr) control->RequestDelayedDestruction();
}
FuzzControl::~FuzzControl() { g_world->ControlDestroyed(this); }
FuzzHost::~FuzzHost() { g_world->HostDestroyed(this); }

int FuzzHost::AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) {
  // The null registration is what tells Received that the notification took this way and not a
  // callback.
  g_world->Received(this, publisher, notification, nullptr);
  return 1;
}
void FuzzHost::OnCallback(QOBCommand* publisher, QOBNotification* notification, void* data) {
  // data is the address of the registration given when the callback was added. The entries of regs
  // must therefore not move in memory while their callback can still run.
  g_world->Received(this, publisher, notification, static_cast<Reg*>(data));
}

}  // namespace

// Viewers end here before their widgets on purpose: of the platform's reports of forgotten
// widgets only the one at exit, after the last input, may speak, never one per input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* value = std::getenv("QOB_FORGOTTEN_WIDGETS");
  // Adds the word exit to whatever is set and does not replace it: an unset or empty variable
  // becomes just that word, any other value gets it after a comma. It is done here, before the
  // first input.
  const std::string words =
      value != nullptr && *value != '\0' ? std::string(value) + ",exit" : std::string("exit");
  setenv("QOB_FORGOTTEN_WIDGETS", words.c_str(), 1);
  return 0;
}

// Each input gets a world of its own, so the model starts empty. What lives in the process, such
// as the frame counter, goes on, and Run restores the rest before it returns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  World world;
  world.Run(in);
  return 0;
}
