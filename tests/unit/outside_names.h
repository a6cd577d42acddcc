// One thing a user or a peer meets, beside the code's constant for it. A
// table of these pins what a rename in the code must never change.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace velmar::testing {

template <typename T>
struct OutsideName {
  const char* role;
  T code;
  T outside;
};

template <typename T, std::size_t N>
void ExpectOutsideNames(const OutsideName<T> (&names)[N]) {
  for (const OutsideName<T>& n : names) EXPECT_EQ(n.code, n.outside) << n.role;
}

}  // namespace velmar::testing
