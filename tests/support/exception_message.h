#pragma once

// The message of the exception a call of the dfe library raises, for its tests.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dfe/exceptions.h"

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

}  // namespace orv::test
