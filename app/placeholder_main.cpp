/*
 * Prints that the runner is not built and exits with status 2.
 */
#include <cstdio>

int main() {
  std::fputs("quarnel: the runner is not built yet; no window can be opened\n", stderr);
  return 2;
}
