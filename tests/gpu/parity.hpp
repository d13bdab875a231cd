#pragma once
// Naming the first command that makes two pipelines disagree: draw prefixes of the command
// list through both and bisect for the shortest prefix whose pictures differ.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/primitives.hpp"
#include "platform/gfx/renderer.hpp"

namespace quarnel::gfx::testing {

// `differs(n)` draws the first n commands through both pipelines and says whether the
// pictures differ beyond the tolerance; differs(count) is known to be true. Returns the
// index of the command whose prefix is the first to differ, or nullopt when the clear
// alone (no command) already differs. Assumes a prefix that differs stays different
// when it grows.
std::optional<std::size_t> first_differing(std::size_t count, const std::function<bool(std::size_t)>& differs);

// Records the first n of `commands` into the renderer, replacing what it held.
void record_prefix(Renderer& renderer, const std::vector<Command>& commands, std::size_t n);

// One line for a failure message: the command's kind and what it draws.
std::string describe(const Command& command);

} // namespace quarnel::gfx::testing
