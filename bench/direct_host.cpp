// The host of the plain virtual-call chain: counts.
#include "direct_chain.h"

namespace {
class Host final : public DirectButtonListener {
 public:
  explicit Host(DirectCounts* counts) : _counts(counts) {}
  void OnPush(void*) override { ++_counts->pushes; }
  void OnClick(void*) override { ++_counts->clicks; }

 private:
  DirectCounts* _counts;
};
}  // namespace

std::unique_ptr<DirectButtonListener> MakeDirectHost(DirectCounts* counts) {
  return std::make_unique<Host>(counts);
}
