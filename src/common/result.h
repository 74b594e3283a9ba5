// Early return for std::expected: TMBL_TRY(expr) yields the value or returns the error.
#pragma once

#include <expected>
#include <utility>

// The value form: auto v = TMBL_TRY(parse(x));
#define TMBL_TRY(expr)                                                \
  __extension__({                                                     \
    auto&& tmbl_try_result_ = (expr);                                 \
    if (!tmbl_try_result_) {                                          \
      return std::unexpected(std::move(tmbl_try_result_).error());    \
    }                                                                 \
    std::move(tmbl_try_result_).value();                              \
  })

// The statement form, for expected<void, E> and for results whose value is not needed.
#define TMBL_TRY_VOID(expr)                                           \
  do {                                                                \
    auto&& tmbl_try_result_ = (expr);                                 \
    if (!tmbl_try_result_) {                                          \
      return std::unexpected(std::move(tmbl_try_result_).error());    \
    }                                                                 \
  } while (0)
