#include "foundation/XmlDepth.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(XmlDepthTest, CountsElementsNotMarkup) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"<a><b/><c><d/></c></a>", 3},
      {"<?xml version=\"1.0\"?><!-- <x><y><z> --><a><![CDATA[<q><r>]]></a>", 1},
      {"<a t=\"<b><c>\" u='>'><b></b></a>", 2},
      {"<!DOCTYPE a><a>", 1},
      {"", 0},
  };
  for (const auto& [text, depth] : cases) {
    EXPECT_EQ(XmlElementDepth(text, 10), depth) << text;
  }
}

}  // namespace
