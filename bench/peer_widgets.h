// A push button's shape with other means, for the memory comparison: a control with four
// signals (click, mouse entry, move-over, leave) and a button with the platform button's
// seven (push; the re-sent click, entry, move-over and leave; disappear; transparency), and
// the same seven connections: five of the button on its control (two on the click: the push
// and the re-sent click), two of a host on the button (the push and the click).
#pragma once

#include <memory>

class PeerWidgets {
 public:
  virtual ~PeerWidgets();
  /// Builds one widget and its seven connections.
  virtual void Add() = 0;
};

/// Each keeps up to `capacity` widgets (room reserved at once) and one host for them all.
#ifdef HXNMRL_BENCH_HAVE_SIGC
std::unique_ptr<PeerWidgets> MakeSigcWidgets(int capacity);
#endif
#ifdef HXNMRL_BENCH_HAVE_BOOST
std::unique_ptr<PeerWidgets> MakeBoostWidgets(int capacity);
#endif
#ifdef HXNMRL_BENCH_HAVE_QT
std::unique_ptr<PeerWidgets> MakeQtWidgets(int capacity);
#endif
