#pragma once
// Memory blocks and interlocked operations with the signatures of the Windows headers.
//
// The interlocked operations are full barriers, as on Windows. They take any 32- or 64-bit integer
// (LONG, volatile LONG, and the `long` that ported code sometimes declares, which is 64 bits here)
// and return what Windows returns: the new value for Increment/Decrement, the old one otherwise.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <hostkit/compat/types.h>

inline void ZeroMemory(void *destination, std::size_t length) { std::memset(destination, 0, length); }
inline void FillMemory(void *destination, std::size_t length, int fill) { std::memset(destination, fill, length); }
inline void CopyMemory(void *destination, const void *source, std::size_t length) {
  std::memcpy(destination, source, length);
}
inline void MoveMemory(void *destination, const void *source, std::size_t length) {
  std::memmove(destination, source, length);
}
// Zeroes even memory that is about to be freed: the compiler may not leave the stores out.
inline void *SecureZeroMemory(void *destination, std::size_t length) {
  volatile unsigned char *p = static_cast<volatile unsigned char *>(destination);
  while (length-- > 0) *p++ = 0;
  return destination;
}
#define RtlZeroMemory ZeroMemory
#define RtlFillMemory FillMemory
#define RtlCopyMemory CopyMemory
#define RtlMoveMemory MoveMemory
#define RtlSecureZeroMemory SecureZeroMemory

namespace hostkit::compat::detail {
template <class T>
concept InterlockedInteger = std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == 8);
}  // namespace hostkit::compat::detail

template <hostkit::compat::detail::InterlockedInteger T>
inline T InterlockedIncrement(T volatile *addend) {
  return __atomic_add_fetch(addend, T(1), __ATOMIC_SEQ_CST);
}
template <hostkit::compat::detail::InterlockedInteger T>
inline T InterlockedDecrement(T volatile *addend) {
  return __atomic_sub_fetch(addend, T(1), __ATOMIC_SEQ_CST);
}
template <hostkit::compat::detail::InterlockedInteger T>
inline T InterlockedExchange(T volatile *target, std::type_identity_t<T> value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
template <hostkit::compat::detail::InterlockedInteger T>
inline T InterlockedExchangeAdd(T volatile *addend, std::type_identity_t<T> value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
// Stores exchange when *destination equals comparand; returns the value *destination had.
template <hostkit::compat::detail::InterlockedInteger T>
inline T InterlockedCompareExchange(T volatile *destination, std::type_identity_t<T> exchange,
                                    std::type_identity_t<T> comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
template <hostkit::compat::detail::InterlockedInteger T>
inline T InterlockedOr(T volatile *destination, std::type_identity_t<T> value) {
  return __atomic_fetch_or(destination, value, __ATOMIC_SEQ_CST);
}
template <hostkit::compat::detail::InterlockedInteger T>
inline T InterlockedAnd(T volatile *destination, std::type_identity_t<T> value) {
  return __atomic_fetch_and(destination, value, __ATOMIC_SEQ_CST);
}
#define InterlockedIncrement64 InterlockedIncrement
#define InterlockedDecrement64 InterlockedDecrement
#define InterlockedExchange64 InterlockedExchange
#define InterlockedExchangeAdd64 InterlockedExchangeAdd
#define InterlockedCompareExchange64 InterlockedCompareExchange

inline PVOID InterlockedExchangePointer(PVOID volatile *target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile *destination, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
