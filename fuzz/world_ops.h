// The byte language of the world fuzzer, shared by the fuzzer (decoding) and the seed-corpus
// generator (encoding).
//
// An input is a sequence of operations. Each starts with an opcode byte (taken modulo kOpCount)
// followed by its arguments; an input that runs out yields zero bytes, so every byte string is
// a valid program. Arguments:
//   widget     one byte, an index into the live widgets (modulo their number)
//   control    one byte, an index into the live controls (modulo their number)
//   father     two bytes: mode (0 host 0, 1 host 1, 2 none, 3 a widget) and a widget index
//   double     a tag byte (see kDoubleTags) and, for tag kRawDouble, 8 little-endian bytes;
//              kSmallDouble and kHundreds read one more byte, kQuarters two
//   float      the same tags, read as a float; kRawDouble reads 4 bytes
//   text       a length byte and that many bytes (any bytes: invalid UTF-8, zeros)
//   state      one byte: below 128 its value modulo 8 (4 to 7 are not states), else 127 - value
#pragma once

#include <cstdint>
#include <string>

namespace world {

enum Op : std::uint8_t {
  kNewFrame,            // father
  kNewPushButton,       // father
  kNewTestButton,       // father, flags (bit 0: with a control, bit 1: control laid out)
  kNewControl,          // father
  kNewNotification,     // kind (0 disappear, 1 transparency, 2 push, 3 plain)
  kDropNotification,    // index, how (0 delete, 1 Release, 2 cleaner)
  kSetVisibility,       // widget, visibility byte, refresh byte
  kSetVisibleFlag,      // widget, flag byte
  kSetAnchor,           // widget, mode (even: 3 doubles; odd: axis, step near the stored one),
                        // refresh byte
  kSetConnection,       // widget, mode (even: 2 floats; odd: axis, step), refresh byte
  kRefresh,             // widget
  kQueryPoints,         // widget
  kSetTexture,          // widget, state, text
  kSetButtonTexture,    // control, state, allow-mng byte, reserved byte, text
  kSetTextureAlpha,     // widget, alpha, state
  kSetLabel,            // widget, text
  kSetTooltip,          // widget, text
  kSetDimension,        // widget, which (0 dimension, 1 minimum), float, float
  kRestoreOpacity,      // widget
  kSubscribe,           // widget, flag byte
  kPointerEvent,        // control, event (modulo 6), over (bit 0)
  kPush,                // widget
  kCleanDependencies,   // widget
  kDelayedDestruction,  // target (even: widget, odd: control), index
  kDelete,              // widget
  kLoseControl,         // widget
  kEndTransaction,      //
  kViewer,              // action (0 create, 1 destroy, 2 make current, 3 none current), slot,
                        // width byte, height byte (create: signed, times 16)
  kCamera,              // slot, kind (0 SetCamera: 10 doubles, 1 Orbit: 2, 2 Pan: 2, 3 Zoom: 1,
                        // 4 SetViewportSize: 2 x 2 bytes signed)
  kAllocationFailure,   // kind (0 FailNext, 1 FailAt, 2 Reset), count byte
  kArmHost,             // host, action (see HostAction), parameter byte
  kHostCallback,        // host, kind (0 add, 1 remove by pair, 2 remove by handle), widget,
                        // which (0 push, 1 click, 2 entry, 3 move-over, 4 leave) or handle index
  kReplaceHost,         // host
  kTolerance,           // double (the new standard threshold); tag kResetTolerance restores it
  kLayout,              // kind (0 SetConstraints, 1 RemoveChild, 2 row weight, 3 column weight),
                        // widget (the frame), child (two bytes: even widget / odd control, index),
                        // then 0: row, column, row span, column span (signed bytes), attach bits;
                        // 2 and 3: index byte, float
  kPointer,             // slot, kind (0 create, 1 destroy, 2 move, 3 press, 4 release, 5 click,
                        // 6 update), position (mode byte: even 2 floats, odd a target index)
  kControlSettings,     // control, kind (0 SetEnabled, 1 SetOverCursorInt), value byte
  kIdentity,            // class (modulo 7): the class-level identity, and a live instance's
  kPlacementOption,     // slot, kind (0 occlusion mode, 1 declutter, 2 indicators, 3 scene:
                        // 0 none, 1 a plate, 2 empty; 4 watch, 5 unwatch; 6 fade duration:
                        // value times 10 ms; 7 time: forward by value times 5 ms, 255 back by
                        // one; 8 band: value pixels), value byte
  kFailRegistration,    // count byte: the registration 1 + count % 8 ahead finds no storage
  kOpCount
};

// What a host does, once, at the next notification it receives.
enum HostAction : std::uint8_t {
  kActNone,
  kActDelayPublisher,   // RequestDelayedDestruction on the publishing widget
  kActDeletePublisher,  // delete the publishing widget
  kActDelayWidget,      // RequestDelayedDestruction on widget[parameter]
  kActDeleteWidget,     // delete widget[parameter]
  kActHidePublisher,    // SetVisibility(parameter, 1) on the publishing widget
  kActCleanPublisher,   // CleanDependencies on the publishing widget
  kActAddCallback,      // register a callback for the notification being delivered
  kActRemoveCallbacks,  // withdraw the host's callbacks for it
  kActRemoveHandle,     // withdraw the host's callback[parameter] by handle
  kActDeleteSelf,       // delete the receiving host
  kActMovePublisher,    // SetAnchorPoint(parameter, 0, 0) with refresh on the publisher
  kActCount
};

enum DoubleTag : std::uint8_t {
  kZero,
  kNegativeZero,
  kNaN,
  kInfinity,
  kMinusInfinity,
  kHuge,         // 1e300
  kMinusHuge,    // -1e300
  kTiny,         // 1e-300
  kDenormal,     // smallest positive double (float: smallest positive float)
  kBeyondFloat,  // 1e39, past float range
  kSmallDouble,  // one signed byte
  kQuarters,     // two bytes, signed, divided by 4
  kRawDouble,    // raw bits
  kFloatMax,     // largest float
  kThreshold,    // the standard distance threshold
  kHundreds,     // one signed byte, times 100
  kResetTolerance,
  kDoubleTags
};

/// Appends bytes for the generator.
class Writer {
 public:
  Writer& Op(world::Op op) { return Byte(op); }
  Writer& Byte(int value) {
    bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(value)));
    return *this;
  }
  Writer& Father(int mode, int index = 0) { return Byte(mode).Byte(index); }
  Writer& Tag(DoubleTag tag) { return Byte(tag); }
  Writer& Small(int value) { return Byte(kSmallDouble).Byte(static_cast<std::int8_t>(value)); }
  Writer& Hundreds(int value) { return Byte(kHundreds).Byte(static_cast<std::int8_t>(value)); }
  Writer& Quarters(int value) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    return Byte(kQuarters).Byte(v & 0xFF).Byte(v >> 8);
  }
  Writer& Text(const std::string& text) {
    Byte(static_cast<int>(text.size()));
    bytes += text;
    return *this;
  }
  std::string bytes;
};

}  // namespace world
