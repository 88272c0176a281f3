// One visitor from several lambdas, for std::visit.
#pragma once

namespace velmoria {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for clang 16 (the fuzz build), which does not deduce aggregates' arguments yet.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace velmoria
