/*
 * Measures how deeply elements nest and how many attributes they carry, and checks the message
 * given when a bound is passed. The samples hide tags and equals signs inside comments, CDATA,
 * declarations and quoted values, none of which may count.
 */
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

TEST(XmlDepthTest, CountsAttributesPerElementAndInAll) {
  struct Case {
    std::string text;
    size_t element;
    size_t all;
  };
  const std::vector<Case> cases = {
      {"<a x='1' y=\"2\"><b z='3'/></a>", 2, 3},
      // Signs inside values, comments, CDATA and declarations are text.
      {"<a x='a=b' y=\"=\"><!-- <c p='1' q='2'> --><![CDATA[<d r=1>]]></a>", 2, 2},
      {"<?xml version=\"1.0\" encoding='UTF-8'?><a/>", 0, 0},
      {"<a></a>", 0, 0},
  };
  // Roomy bounds, so the well-formed samples must give no message. The order is depth, attributes
  // on one element, attributes in all.
  const XmlBounds open{10, 100, 100};
  for (const Case& c : cases) {
    const XmlShape shape = MeasureXml(c.text, open);
    EXPECT_EQ(shape.element_attributes, c.element) << c.text;
    EXPECT_EQ(shape.attributes, c.all) << c.text;
    EXPECT_EQ(XmlBoundsProblem(c.text, open), "") << c.text;
  }
  const std::string three = "<a x='1' y='2' z='3'/>";
  // Three attributes on one element pass the bound of 2 although 100 are allowed in all. In the
  // next check no element has more than one, but together they make 3.
  EXPECT_EQ(XmlBoundsProblem(three, {10, 2, 100}), "has an element with more than 2 attributes");
  EXPECT_EQ(XmlBoundsProblem("<a x='1'><b y='2'/><c z='3'/></a>", {10, 2, 2}),
            "has more than 2 attributes");
  EXPECT_EQ(XmlBoundsProblem("<a><b><c/></b></a>", {2, 2, 2}), "nests deeper than 2 elements");
}

}  // namespace
