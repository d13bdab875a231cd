#pragma once
// A visitor made of lambdas, one per alternative: std::visit(Overloaded{...}, v).

namespace quarnel::gfx {

template <class... F> struct Overloaded : F... { using F::operator()...; };
// Spelled out for compilers without aggregate deduction (clang 14 builds the fuzz targets).
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace quarnel::gfx
