// Model tolerance: the distance under which two points count as the same.
#pragma once

#include <platform/QOBPlatformExport.h>

#include <cstdint>

/// Standard distance threshold: 1e-3 model units (a micrometre in millimetre models).
inline constexpr double QOBStandardDistanceThreshold = 1e-3;

/// A distance threshold: two points closer than it count as the same.
class QOB_PLATFORM_EXPORT QOBTolerance {
 public:
  /// The standard tolerance, or the host's configured one (SetStandardDistanceThreshold).
  QOBTolerance();
  /// A tolerance of `distanceThreshold`, stored as given (a faulty value is reported when read).
  explicit QOBTolerance(double distanceThreshold) : _threshold(distanceThreshold) {}

  /// The distance threshold. When it is not a positive finite number the tolerance is faulty:
  /// it is reported through QOBToleranceError first, and the value is returned all the same.
  double GetDistanceThreshold() const;
  /// True when the threshold is a positive finite number; reports nothing.
  bool IsValid() const;

  /// Sets the threshold that default-constructed tolerances take; any value is accepted.
  static void SetStandardDistanceThreshold(double threshold);
  /// The threshold default-constructed tolerances take (QOBStandardDistanceThreshold until set).
  static double GetStandardDistanceThreshold();

 private:
  double _threshold;
};

/// Reports of faulty tolerances: counted, and passed to the host's handler when one is set.
class QOB_PLATFORM_EXPORT QOBToleranceError {
 public:
  /// Called with the faulty threshold on each report.
  using Handler = void (*)(double faultyThreshold);
  /// Counts the report, remembers the value and calls the handler, if any.
  static void Report(double faultyThreshold);
  /// The previous handler is returned; null removes it.
  static Handler SetHandler(Handler handler);
  /// Reports since the process started or the last ResetCount.
  static std::uint64_t GetReportCount();
  /// The value of the last report (0 before any).
  static double GetLastReportedThreshold();
  /// Sets the report count back to 0.
  static void ResetCount();
};
