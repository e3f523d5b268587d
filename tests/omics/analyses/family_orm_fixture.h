// A relationship matrix of three families for the within-family fits: the
// ORM of tests/data/zur/zur_a (200 individuals, in the order of zur.oii)
// with every entry between the families [0, 60), [60, 130) and [130, 200)
// set to 0, so that V is block diagonal by family and a within-family fit
// must equal the ordinary fit of the same matrix.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace family_orm {

// Writes <prefix>.orm.bin and <prefix>.orm.id.
inline void write_three_family_orm(const std::string& prefix) {
  const int n = 200;
  const std::string zur_a = testing_support::test_data("zur/zur_a");
  std::ifstream in(zur_a + ".orm.bin", std::ios::binary);
  std::vector<float> lower(static_cast<std::size_t>(n) * (n + 1) / 2);
  in.read(reinterpret_cast<char*>(lower.data()), static_cast<std::streamsize>(lower.size() * 4));
  ASSERT_TRUE(in.good());
  auto family = [](int i) { return i < 60 ? 0 : i < 130 ? 1 : 2; };
  std::size_t k = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j, ++k)
      if (family(i) != family(j)) lower[k] = 0.0f;
  std::ofstream out(prefix + ".orm.bin", std::ios::binary);
  out.write(reinterpret_cast<const char*>(lower.data()),
            static_cast<std::streamsize>(lower.size() * 4));
  testing_support::write_file(prefix + ".orm.id", testing_support::read_file(zur_a + ".orm.id"));
}

}  // namespace family_orm
