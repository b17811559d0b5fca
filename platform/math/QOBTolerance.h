// Model tolerance: the distance under which two points count as the same.
#pragma once

#include <platform/QOBPlatformExport.h>

#include <cstdint>

/// Standard distance threshold: 1e-3 model units (a micrometre in millimetre models).
inline constexpr double QOBStandardDistanceThreshold = 1e-3;

class QOB_PLATFORM_EXPORT QOBTolerance {
 public:
  /// The standard tolerance, or the host's configured one (SetStandardDistanceThreshold).
  QOBTolerance();
  explicit QOBTolerance(double distanceThreshold) : _threshold(distanceThreshold) {}

  /// The distance threshold. When it is not a positive finite number the tolerance is faulty:
  /// it is reported through QOBToleranceError first, and the value is returned all the same.
  double GetDistanceThreshold() const;
  bool IsValid() const;

  /// Sets the threshold that default-constructed tolerances take; any value is accepted.
  static void SetStandardDistanceThreshold(double threshold);
  static double GetStandardDistanceThreshold();

 private:
  double _threshold;
};

/// Reports of faulty tolerances: counted, and passed to the host's handler when one is set.
class QOB_PLATFORM_EXPORT QOBToleranceError {
 public:
  using Handler = void (*)(double faultyThreshold);
  static void Report(double faultyThreshold);
  /// The previous handler is returned; null removes it.
  static Handler SetHandler(Handler handler);
  static std::uint64_t GetReportCount();
  static double GetLastReportedThreshold();
  static void ResetCount();
};
