/*
 * Turns a NamedKey into its name by expanding the shared key list macro into one switch case per
 * key.
 */
#include "platform/base/input.hpp"

#include <cassert>

namespace quarnel::input {

const char* named_key_name(NamedKey key) {
  switch (key) {
#define QUARNEL_X(name)                                                                            \
  case NamedKey::name:                                                                             \
    return #name;
    QUARNEL_NAMED_KEYS(QUARNEL_X)
#undef QUARNEL_X
  }
  // Only a value outside the enum gets here.
  assert(false && "NamedKey out of range");
  return "";
}

} // namespace quarnel::input
