// Preloaded into the sanitized test runs only. A module that dlclose() unmaps before the leak
// check at exit leaves its allocations with stack frames of no known module, which no
// suppression can name; kept mapped, they show the library they came from.
#include <dlfcn.h>

int dlclose(void* handle) {
  (void)handle;
  return 0;
}
