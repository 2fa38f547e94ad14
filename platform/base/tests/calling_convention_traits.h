// Compile-time tests of a function pointer's calling convention, for the 32-bit build's checks that
// functions carry the convention Windows gives them. An overload with the convention in its
// parameter type takes only pointers of that convention; every other pointer falls to the generic
// overload, so a check reads false instead of failing to compile.
#pragma once

#include "platform/base/calling_conventions.h"

namespace platform::calling_convention_traits {

template <typename R, typename... A>
constexpr bool IsStdcall(R(TD_STDCALL*)(A...)) {
  return true;
}
template <typename R, typename C, typename... A>
constexpr bool IsStdcall(R (TD_STDCALL C::*)(A...)) {
  return true;
}
template <typename F>
constexpr bool IsStdcall(F) {
  return false;
}

template <typename R, typename... A>
constexpr bool IsFastcall(R(TD_FASTCALL*)(A...)) {
  return true;
}
template <typename F>
constexpr bool IsFastcall(F) {
  return false;
}

template <typename... Functions>
constexpr bool AllStdcall(Functions... functions) {
  return (IsStdcall(functions) && ...);
}
template <typename... Functions>
constexpr bool AllFastcall(Functions... functions) {
  return (IsFastcall(functions) && ...);
}

// Probes of the tests themselves: each convention takes its own overload only.
extern "C" int CdeclProbe(int);
extern "C" int TD_STDCALL StdcallProbe(int);
extern "C" int TD_FASTCALL FastcallProbe(int);
static_assert(!IsStdcall(&CdeclProbe) && IsStdcall(&StdcallProbe) && !IsStdcall(&FastcallProbe));
static_assert(!IsFastcall(&CdeclProbe) && !IsFastcall(&StdcallProbe) && IsFastcall(&FastcallProbe));

}  // namespace platform::calling_convention_traits
