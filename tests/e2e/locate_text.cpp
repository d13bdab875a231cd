// Prints where the initial view draws a text, as "X Y" in whole logical pixels (the
// centre of the text run), so the scripts click the same places the view lays out.
//   locate_text TEXT
#include <cmath>
#include <cstdio>

#include "tests/runner/fakes/real_app.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: locate_text TEXT\n", stderr);
    return 2;
  }
  const auto p = quarnel::runner::testing::locate_text(argv[1]);
  if (!p) {
    std::fprintf(stderr, "locate_text: \"%s\" is not drawn\n", argv[1]);
    return 1;
  }
  std::printf("%ld %ld\n", std::lround(p->x), std::lround(p->y));
  return 0;
}
