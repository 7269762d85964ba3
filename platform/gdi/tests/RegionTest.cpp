/*
 * Builds regions from shapes, polygons, set operations and raw region data, then checks their
 * exact rectangles or whether chosen points lie inside. Rects reads a region back and Show turns
 * it into text, so a failed comparison prints both lists. Regions are raw handles that each test
 * deletes itself; input that must be refused gives null and leaves nothing to delete. Right and
 * bottom edges are exclusive throughout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"

namespace {

// The first call, without a buffer, gives the byte count and the second fills a buffer of that
// size. The rectangles start right after the header; an empty region has nCount 0 and gives an
// empty vector.
std::vector<RECT> Rects(HRGN region) {
  const DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<char> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  EXPECT_EQ(GetRegionData(region, size, data), size);
  std::vector<RECT> rects(data->rdh.nCount);
  if (!rects.empty())
    std::memcpy(rects.data(), buffer.data() + sizeof(RGNDATAHEADER), rects.size() * sizeof(RECT));
  return rects;
}

std::string Show(const std::vector<RECT>& rects) {
  std::string out;
  for (const RECT& r : rects)
    out += "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
  return out;
}

struct ShapeCase {
  const char* name;
  HRGN (*make)();
  const char* rects;
};

TEST(RegionTest, ShapesGiveTheDocumentedRectangleLists) {
  const ShapeCase cases[] = {
      // Corners of 4 x 4 take one pixel off each end of the first and last
      // rows; right and bottom edges are not part of the region.
      {"round rect 4x4", [] { return CreateRoundRectRgn(0, 0, 11, 11, 4, 4); },
       "{1,0,9,1}{0,1,10,9}{1,9,9,10}"},
      {"round rect offset", [] { return CreateRoundRectRgn(5, 7, 26, 18, 4, 4); },
       "{6,7,24,8}{5,8,25,16}{6,16,24,17}"},
      {"round rect tiny corners", [] { return CreateRoundRectRgn(0, 0, 5, 5, 1, 1); }, "{0,0,4,4}"},
      {"ellipse 8x8", [] { return CreateEllipticRgn(0, 0, 9, 9); },
       "{2,0,6,1}{1,1,7,2}{0,2,8,6}{1,6,7,7}{2,7,6,8}"},
      {"triangle",
       [] {
         // The long side is x + y = 10 and a pixel belongs when its centre is inside. Row 0 has
         // its centre at y = 0.5, so x must be below 9.5: pixels 0 to 8, a right edge of 9. Row 9
         // holds no centre, so nine rows remain.
         POINT p[] = {{0, 0}, {10, 0}, {0, 10}};
         return CreatePolygonRgn(p, 3, ALTERNATE);
       },
       "{0,0,9,1}{0,1,8,2}{0,2,7,3}{0,3,6,4}{0,4,5,5}{0,5,4,6}{0,6,3,7}{0,7,2,8}{0,8,1,9}"},
      {"rectangle polygon",
       [] {
         POINT p[] = {{2, 3}, {12, 3}, {12, 8}, {2, 8}};
         return CreatePolygonRgn(p, 4, WINDING);
       },
       "{2,3,12,8}"},
      {"square wound twice, alternate",
       [] {
         // Going round twice makes a ray from inside cross two edges in the same direction.
         // ALTERNATE sees an even count and leaves the inside out, which gives an empty region,
         // not null; WINDING sees 2 and fills it.
         POINT p[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}};
         return CreatePolygonRgn(p, 8, ALTERNATE);
       },
       ""},
      {"square wound twice, winding",
       [] {
         POINT p[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}};
         return CreatePolygonRgn(p, 8, WINDING);
       },
       "{0,0,4,4}"},
  };
  for (const ShapeCase& c : cases) {
    HRGN region = c.make();
    ASSERT_NE(region, nullptr) << c.name;
    EXPECT_EQ(Show(Rects(region)), c.rects) << c.name;
    DeleteObject(region);
  }
}

TEST(RegionTest, StarCentreDependsOnTheFillMode) {
  // To the right of (50, 50) a ray crosses two edges, near x = 66 and x = 77, both going down:
  // even for ALTERNATE, 2 for WINDING. From (50, 10) it crosses one.
  POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
  HRGN alternate = CreatePolygonRgn(star, 5, ALTERNATE);
  HRGN winding = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alternate, 50, 50));
  EXPECT_TRUE(PtInRegion(winding, 50, 50));
  EXPECT_TRUE(PtInRegion(alternate, 50, 10));
  DeleteObject(alternate);
  DeleteObject(winding);
}

TEST(RegionTest, CombineOffsetAndCompare) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), SIMPLEREGION);
  EXPECT_EQ(Show(Rects(out)), "{5,5,10,10}");
  EXPECT_EQ(CombineRgn(out, a, b, RGN_OR), COMPLEXREGION);
  // Rows 0 to 5 belong to a alone, 5 to 10 to both and 10 to 15 to b alone, hence three bands.
  EXPECT_EQ(Show(Rects(out)), "{0,0,10,5}{0,5,15,10}{5,10,15,15}");
  EXPECT_EQ(CombineRgn(out, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(out, 7, 7));
  EXPECT_EQ(CombineRgn(out, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(out, a, a, RGN_DIFF), NULLREGION);
  EXPECT_EQ(CombineRgn(out, b, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(out, b));
  EXPECT_EQ(OffsetRgn(out, -5, -5), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(out, a));
  RECT box;
  EXPECT_EQ(GetRgnBox(out, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 10);
  // This probe shares just pixel (9, 9) with a; the next one starts at a's exclusive corner and
  // shares nothing.
  RECT probe{9, 9, 20, 20};
  EXPECT_TRUE(RectInRegion(a, &probe));
  probe = RECT{10, 10, 20, 20};
  EXPECT_FALSE(RectInRegion(a, &probe));
  EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_AND), ERROR);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(out);
}

TEST(RegionTest, RegionDataRoundTripsAndScales) {
  HRGN shape = CreateRoundRectRgn(0, 0, 21, 11, 4, 4);
  const DWORD size = GetRegionData(shape, 0, nullptr);
  std::vector<char> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  EXPECT_EQ(GetRegionData(shape, size - 1, data), 0u);
  ASSERT_EQ(GetRegionData(shape, size, data), size);
  HRGN copy = ExtCreateRegion(nullptr, size, data);
  EXPECT_TRUE(EqualRgn(copy, shape));
  // The shape's bounds are {0,0,20,10}, so x maps to 0 * 2 + 3 = 3 and 20 * 2 + 3 = 43, and the
  // bottom to 20.
  XFORM twice;
  twice.eM11 = 2;
  twice.eM22 = 2;
  twice.eDx = 3;
  HRGN scaled = ExtCreateRegion(&twice, size, data);
  RECT box;
  GetRgnBox(scaled, &box);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.right, 43);
  EXPECT_EQ(box.bottom, 20);
  XFORM rotate;
  rotate.eM12 = 1;
  EXPECT_EQ(ExtCreateRegion(&rotate, size, data), nullptr);
  DeleteObject(shape);
  DeleteObject(copy);
  DeleteObject(scaled);
}

TEST(RegionTest, BadInputFailsWithoutUnboundedWork) {
  // A header that claims more rectangles than the block holds.
  RGNDATAHEADER header;
  // The block has room for one 16-byte rectangle, so the count must be checked against the size
  // before the rectangles are read.
  header.nCount = 5'000'000;
  std::vector<char> block(sizeof(header) + 16);
  std::memcpy(block.data(), &header, sizeof(header));
  EXPECT_EQ(ExtCreateRegion(nullptr, DWORD(block.size()), reinterpret_cast<RGNDATA*>(block.data())),
            nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Millions of rows, or too many points.
  POINT tall[] = {{0, -2'000'000'000}, {10, 2'000'000'000}, {0, 2'000'000'000}};
  EXPECT_EQ(CreatePolygonRgn(tall, 3, ALTERNATE), nullptr);
  std::vector<POINT> many(platform::gdi::kMaxRegionPoints + 1);
  EXPECT_EQ(CreatePolygonRgn(many.data(), int(many.size()), ALTERNATE), nullptr);
  EXPECT_EQ(CreatePolygonRgn(tall, 3, 7), nullptr);
  // A comb of 10000 teeth is fine and exact.
  std::vector<POINT> comb;
  // Tooth i fills column 2i and leaves column 2i + 1 open, so x = 2 is inside and x = 3 is not.
  for (int i = 0; i < 10000; ++i) {
    comb.push_back({i * 2, 0});
    comb.push_back({i * 2, 4});
    comb.push_back({i * 2 + 1, 4});
    comb.push_back({i * 2 + 1, 0});
  }
  HRGN teeth = CreatePolygonRgn(comb.data(), int(comb.size()), ALTERNATE);
  ASSERT_NE(teeth, nullptr);
  EXPECT_TRUE(PtInRegion(teeth, 2, 2));
  EXPECT_FALSE(PtInRegion(teeth, 3, 2));
  DeleteObject(teeth);
  // Huge rectangles are clamped, not wrapped.
  HRGN wide = CreateRectRgn(INT32_MIN, 0, INT32_MAX, 1);
  EXPECT_TRUE(PtInRegion(wide, 0, 0));
  DeleteObject(wide);
  EXPECT_EQ(GetRgnBox(nullptr, nullptr), ERROR);
}

}  // namespace
