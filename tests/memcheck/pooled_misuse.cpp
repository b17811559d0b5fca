// Misuses a pooled object or a registration slot as its argument says, for memcheck to report
// (tests/CMakeLists.txt runs it under valgrind); "none" misuses nothing and must run clean.
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>

#include <cstdio>
#include <cstring>

namespace {

// Out of line, so that no register keeps the leaked object's address.
__attribute__((noinline)) void Leak() { new QOBVidCtlPushButton(nullptr, "Leaked", 1); }

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  auto* button = new QOBVidCtlPushButton(nullptr, "Button", 1);
  if (button == nullptr || QOBBaseUnknown::GetPooledObjectCount() == 0) {
    std::fputs("pooled_misuse: the push button does not come from a pool\n", stderr);
    return 2;
  }
  if (std::strcmp(mode, "use-after-free") == 0) {
    button->Release();
    return static_cast<int>(button->AddRef() % 2);  // reads the freed count
  }
  if (std::strcmp(mode, "leak") == 0) {
    Leak();
  } else if (std::strcmp(mode, "slot-use-after-free") == 0) {
    QOBRegistration* r = QOBRegistrationTesting::AllocateSlot();
    QOBRegistrationTesting::FreeSlot(r);
    if (r->subscriber != nullptr) std::puts("the freed slot has a subscriber");
  } else if (std::strcmp(mode, "none") != 0) {
    std::fprintf(stderr, "pooled_misuse: unknown mode '%s'\n", mode);
    return 2;
  }
  button->Release();
  return 0;
}
