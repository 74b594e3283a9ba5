// OpenSSL calls that fail only when the process is out of memory: a context or algorithm that
// cannot be made, or a call that fails on one, stops the process, since a wrong digest, tag or
// key stream is worse than stopping. For the crypto wrappers' own use.
#pragma once

#include <cstdlib>

namespace tamberlyn::crypto {

inline void require_openssl(int openssl_result) {
  if (openssl_result != 1) std::abort();
}

template <class T>
T* require_openssl(T* made) {
  if (made == nullptr) std::abort();
  return made;
}

}  // namespace tamberlyn::crypto
