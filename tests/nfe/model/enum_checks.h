#pragma once

// Test helper: every value of an enumeration writes a text that reads back to it.

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orv::test {

// Values 0 .. count-1 are written and read again: the reading succeeds and gives the value, except
// for the values in `sharedText`, whose text belongs to a later entry of the table.
template <class E, auto ToStr, auto StrTo>
void ExpectEveryValueReadsBack(const char* name, int count, const std::set<E>& sharedText = {}) {
  SCOPED_TRACE(name);
  for (int i = 0; i < count; ++i) {
    const auto value = static_cast<E>(i);
    const std::string text = ToStr(value);
    SCOPED_TRACE("ordinal " + std::to_string(i) + " text \"" + text + "\"");
    bool ok = false;
    const E back = StrTo(ok, text);
    EXPECT_TRUE(ok);
    if (!sharedText.contains(value)) {
      EXPECT_EQ(static_cast<int>(back), i);
    }
  }
}

}  // namespace orv::test
