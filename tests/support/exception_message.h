#pragma once

// The exception a call raises, for the tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "dfe/text/exceptions.h"

namespace orv::test {

// The message of the EOrvDFeException `call` raises; fails the test, giving "", when it raises
// none. Other exceptions pass through.
template <class Call>
std::string MessageOf(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const EOrvDFeException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no EOrvDFeException";
  return {};
}

// The exception of type E `call` raises; fails the test, giving nothing, when it raises none.
// Other exceptions pass through.
template <class E, class Call>
std::optional<E> ErrorOf(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "no " << typeid(E).name() << " raised";
  return std::nullopt;
}

}  // namespace orv::test
