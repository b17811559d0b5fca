/* Loads the library by path, looks the marker up by its plain name and calls it. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dlopen_marker <library>\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen failed: %s\n", dlerror());
    return 1;
  }
  int (*marker)(void) = (int (*)(void))dlsym(library, "ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI");
  if (marker == NULL) {
    fprintf(stderr, "dlsym failed: %s\n", dlerror());
    return 1;
  }
  int first = marker();
  int second = marker();
  printf("marker answered %d and %d\n", first, second);
  dlclose(library);
  return (first == 1 && second == 1) ? 0 : 1;
}
