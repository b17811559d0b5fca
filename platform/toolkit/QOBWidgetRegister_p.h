// The register of live widgets, kept by debug builds to report the widgets a host forgets
// (private).
//
// Every QOBVidWidget enters the register when it is made and leaves it when it is destroyed.
// The register reports, one line each on stderr and in creation order:
//   - at normal process exit (return from main, or exit), every widget still alive;
//   - when a viewer is destroyed while it keeps widgets synchronised, those widgets (the viewer
//     asks; the toolkit never calls the viewer).
// A widget is reported once: one reported by its viewer is not reported again at exit. A line
// reads
//   platform: forgotten widget <class> "<name>", father <class> "<name>", alive at exit
// with "no father" for a root and `father "<name>" (deleted)` when the father was deleted
// first, and ends with "synchronised to a viewer being destroyed" for a viewer's report.
//
// QOB_FORGOTTEN_WIDGETS, read at each report, holds words separated by commas:
//   fatal  abort after printing a report (the process fails, as with a leak);
//   exit   report only at exit, not when a viewer is destroyed (for programs that destroy
//          viewers before their widgets on purpose, as the world fuzzer does).
// Unset or empty: report at both times and go on.
//
// Cost: one entry per live widget in a hash table whose nodes come from a pool (no allocation of
// its own per widget once the pool has grown); O(1) to enter and to leave. Release builds
// (NDEBUG) keep no register: the calls below compile to nothing. Like the rest of the platform
// it belongs to the user-interface thread and is not locked.
#pragma once

#include <span>

class QOBCommand;
class QOBVidWidget;

namespace qob_internal {

#ifdef NDEBUG
inline void EnterWidget(QOBVidWidget*, const QOBCommand*) noexcept {}
inline void LeaveWidget(QOBVidWidget*) noexcept {}
inline void ReportWidgetsOfEndingViewer(std::span<QOBVidWidget* const>) noexcept {}
#else
/// Enters a widget under construction (from its QOBVidWidget constructor) made under `father`
/// (null for a root), whose name it keeps in case the father is deleted first.
void EnterWidget(QOBVidWidget* widget, const QOBCommand* father) noexcept;
/// Takes a widget that is being destroyed out of the register; an unknown one changes nothing.
void LeaveWidget(QOBVidWidget* widget) noexcept;
/// Reports `widgets`, still synchronised to a viewer being destroyed, in creation order, unless
/// QOB_FORGOTTEN_WIDGETS says "exit"; then aborts when it says "fatal". Widgets already
/// reported, or unknown to the register, are skipped.
void ReportWidgetsOfEndingViewer(std::span<QOBVidWidget* const> widgets) noexcept;
#endif

}  // namespace qob_internal
