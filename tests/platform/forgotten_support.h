// For tests that destroy a viewer before its widgets on purpose: the viewer's report of
// forgotten widgets is turned off while they run (the exit report stays).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

/// Sets QOB_FORGOTTEN_WIDGETS to "exit" until destroyed, then gives it back its value.
class ViewerEndsFirstOnPurpose {
 public:
  ViewerEndsFirstOnPurpose() {
    if (const char* value = std::getenv(kName)) _saved = value;
    setenv(kName, "exit", 1);
  }
  ~ViewerEndsFirstOnPurpose() {
    if (_saved) {
      setenv(kName, _saved->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  ViewerEndsFirstOnPurpose(const ViewerEndsFirstOnPurpose&) = delete;
  ViewerEndsFirstOnPurpose& operator=(const ViewerEndsFirstOnPurpose&) = delete;

 private:
  static constexpr const char* kName = "QOB_FORGOTTEN_WIDGETS";
  std::optional<std::string> _saved;
};
