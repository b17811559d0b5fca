// Tolerance values and the faulty-tolerance report.
#include <platform/math/QOBTolerance.h>
#include <platform/object/QOBCallJournal.h>

#include <cmath>
#include <string>

namespace {
double g_standardThreshold = QOBStandardDistanceThreshold;
QOBToleranceError::Handler g_handler = nullptr;
std::uint64_t g_reports = 0;
double g_lastReported = 0.0;
}  // namespace

// Copies the standard threshold now, so a later SetStandardDistanceThreshold leaves this tolerance
// as it is.
QOBTolerance::QOBTolerance() : _threshold(g_standardThreshold) {}

// Infinity would pass the comparison alone, hence the finiteness test; zero, negatives and NaN
// fail.
bool QOBTolerance::IsValid() const { return std::isfinite(_threshold) && _threshold > 0.0; }

double QOBTolerance::GetDistanceThreshold() const {
  QOB_JOURNAL("QOBTolerance::GetDistanceThreshold", "");
  // Nothing remembers an earlier report, so reading one faulty tolerance twice counts two.
  if (!IsValid()) QOBToleranceError::Report(_threshold);
  return _threshold;
}

void QOBTolerance::SetStandardDistanceThreshold(double threshold) {
  g_standardThreshold = threshold;
}
double QOBTolerance::GetStandardDistanceThreshold() { return g_standardThreshold; }

void QOBToleranceError::Report(double faultyThreshold) {
  QOB_JOURNAL("QOBToleranceError::Report", std::to_string(faultyThreshold));
  ++g_reports;
  g_lastReported = faultyThreshold;
  // Called last, so a handler that asks for the count or the last value finds this report
  // included.
  if (g_handler != nullptr) g_handler(faultyThreshold);
}
QOBToleranceError::Handler QOBToleranceError::SetHandler(Handler handler) {
  Handler previous = g_handler;
  g_handler = handler;
  return previous;
}
std::uint64_t QOBToleranceError::GetReportCount() { return g_reports; }
double QOBToleranceError::GetLastReportedThreshold() { return g_lastReported; }
// The last reported value and the handler stay as they were.
void QOBToleranceError::ResetCount() { g_reports = 0; }
