// The solver on its own: control rectangles come from a table, no windows.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/Logger.h"

#include "ui/layout/DialogLayoutManager.h"
#include "ui/tests/WarningLog.h"

namespace {

using ui::CDialogLayoutManager;
using uitest::WarningLog;

class LayoutSolver : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.SetControlRectSource([this](int id, RECT* rect) {
      auto it = controls.find(id);
      if (it == controls.end()) return false;
      *rect = it->second;
      return true;
    });
  }
  RECT Solved(int width, int height, int id) {
    EXPECT_EQ(1, manager.SolveLayout(width, height));
    RECT rect{};
    EXPECT_TRUE(manager.GetComputedRect(id, &rect));
    return rect;
  }

  std::map<int, RECT> controls;
  CDialogLayoutManager manager;
};

struct AnchorCase {
  const char* name;
  int sides;
  int mode;
  int value;
  int reference;  // 0 = the dialog, 20 = the button
  RECT expected;  // for control 10 in a 300 x 200 dialog
};

TEST_F(LayoutSolver, AnchorsPlaceEdgesAsTheirModeSays) {
  const AnchorCase cases[] = {
      // Only the right edge follows the dialog's right: the width is kept.
      {"right to dialog right", ui::kSideRight, ui::kAnchorSameEdge, -5, 0, {235, 10, 295, 30}},
      // Right edge to the button's left edge, 12 px before it.
      {"right to button left", ui::kSideRight, ui::kAnchorOppositeEdge, -12, 20, {128, 10, 188, 30}},
      {"top at half the dialog", ui::kSideTop, ui::kAnchorPercent, 50, 0, {10, 100, 70, 120}},
      // Half way between the button's top (150) and bottom (180).
      {"top at half the button", ui::kSideTop, ui::kAnchorPercent, 50, 20, {10, 165, 70, 185}},
      {"bottom to dialog bottom", ui::kSideBottom, ui::kAnchorSameEdge, -8, 0, {10, 172, 70, 192}},
      {"top below the button", ui::kSideTop, ui::kAnchorOppositeEdge, 4, 20, {10, 184, 70, 204}},
      {"left and right stretch", ui::kSideLeft | ui::kSideRight, ui::kAnchorSameEdge, 10, 0,
       {10, 10, 310, 30}},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(c.name);
    controls = {{10, {10, 10, 70, 30}}, {20, {200, 150, 280, 180}}};
    manager.RemoveAll();
    ASSERT_EQ(1, manager.SetAnchor(10, c.sides, c.mode, c.value, c.reference));
    RECT got = Solved(300, 200, 10);
    EXPECT_EQ(c.expected.left, got.left);
    EXPECT_EQ(c.expected.top, got.top);
    EXPECT_EQ(c.expected.right, got.right);
    EXPECT_EQ(c.expected.bottom, got.bottom);
  }
}

TEST_F(LayoutSolver, ChainsFollowTheirReferenceAcrossSizes) {
  controls = {{1, {200, 160, 280, 185}}, {2, {10, 160, 190, 185}}};
  // The button stays in the bottom-right corner; the field stretches up to it.
  manager.SetAnchor(1, ui::kSideRight, ui::kAnchorSameEdge, -20);
  manager.SetAnchor(1, ui::kSideBottom, ui::kAnchorSameEdge, -15);
  manager.SetAnchor(2, ui::kSideRight, ui::kAnchorOppositeEdge, -10, 1);
  manager.SetAnchor(2, ui::kSideTop, ui::kAnchorSameEdge, 0, 1);
  manager.SetAnchor(2, ui::kSideLeft, ui::kAnchorSameEdge, 10);
  const struct { int width, height; RECT button, field; } table[] = {
      {300, 200, {200, 160, 280, 185}, {10, 160, 190, 185}},
      {500, 400, {400, 360, 480, 385}, {10, 360, 390, 385}},
      {150, 100, {50, 60, 130, 85}, {10, 60, 40, 85}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.width);
    RECT button = Solved(row.width, row.height, 1);
    RECT field = Solved(row.width, row.height, 2);
    EXPECT_EQ(row.button.left, button.left);
    EXPECT_EQ(row.button.top, button.top);
    EXPECT_EQ(row.button.right, button.right);
    EXPECT_EQ(row.button.bottom, button.bottom);
    EXPECT_EQ(row.field.left, field.left);
    EXPECT_EQ(row.field.top, field.top);
    EXPECT_EQ(row.field.right, field.right);
    EXPECT_EQ(row.field.bottom, field.bottom);
  }
}

TEST_F(LayoutSolver, UnresolvableLayoutsFailWithoutHanging) {
  auto log = std::make_shared<WarningLog>();
  SetLogger(log);
  controls = {{1, {0, 0, 10, 10}}, {2, {20, 0, 30, 10}}, {3, {40, 0, 50, 10}}};
  // Two controls referring to each other.
  manager.SetAnchor(1, ui::kSideLeft, ui::kAnchorOppositeEdge, 5, 2);
  manager.SetAnchor(2, ui::kSideLeft, ui::kAnchorOppositeEdge, 5, 1);
  EXPECT_EQ(0, manager.SolveLayout(100, 100));
  ASSERT_EQ(1u, log->lines.size());
  EXPECT_NE(std::string::npos, log->lines[0].find("cycle")) << log->lines[0];

  // A longer ring through three controls and mixed sides.
  manager.RemoveAll();
  manager.SetAnchor(1, ui::kSideRight, ui::kAnchorSameEdge, 0, 2);
  manager.SetAnchor(2, ui::kSideLeft, ui::kAnchorPercent, 50, 3);
  manager.SetAnchor(3, ui::kSideBottom, ui::kAnchorOppositeEdge, 0, 1);
  manager.SetAnchor(3, ui::kSideRight, ui::kAnchorSameEdge, 0, 1);
  EXPECT_EQ(0, manager.SolveLayout(100, 100));

  // A reference that is no control.
  manager.RemoveAll();
  manager.SetAnchor(1, ui::kSideTop, ui::kAnchorSameEdge, 5, 99);
  EXPECT_EQ(0, manager.SolveLayout(100, 100));
  SetLogger(nullptr);
}

TEST_F(LayoutSolver, SizeLimitsSearchForAFittingLayoutSize) {
  controls = {{1, {10, 10, 90, 40}}};
  manager.SetAnchor(1, ui::kSideLeft | ui::kSideTop, ui::kAnchorSameEdge, 10);
  manager.SetAnchor(1, ui::kSideRight | ui::kSideBottom, ui::kAnchorSameEdge, -10);
  manager.SetSizeLimits(1, 100, 50, 300, 0);

  // Too small: the width grows until the control is 100 wide, the height
  // until it is 50 high; the bound the last step reached is kept for the
  // next call.
  RECT rect = Solved(50, 40, 1);
  EXPECT_EQ(120, manager.LayoutWidth());
  EXPECT_EQ(70, manager.LayoutHeight());
  EXPECT_EQ(100, rect.right - rect.left);
  EXPECT_EQ(120, manager.LimitsFound().left);
  Solved(10, 10, 1);
  EXPECT_EQ(120, manager.LayoutWidth());

  // Too wide: it shrinks to the maximum.
  rect = Solved(900, 300, 1);
  EXPECT_EQ(300, rect.right - rect.left);
  EXPECT_EQ(320, manager.LimitsFound().right);

  // A second control that needs the opposite on the same axis fails.
  controls[2] = {0, 0, 10, 10};
  manager.SetAnchor(2, ui::kSideLeft, ui::kAnchorSameEdge, 0);
  manager.SetAnchor(2, ui::kSideRight, ui::kAnchorSameEdge, -10);
  manager.SetSizeLimits(2, 0, 0, 50, 0);
  EXPECT_EQ(0, manager.SolveLayout(50, 100));
}

TEST_F(LayoutSolver, AnchorsReadBackAndRemovalRespectsReferences) {
  const struct { int side, mode, value; } table[] = {
      {ui::kSideTop, ui::kAnchorSameEdge, 7},      {ui::kSideTop, ui::kAnchorOppositeEdge, -3},
      {ui::kSideBottom, ui::kAnchorSameEdge, -4},  {ui::kSideBottom, ui::kAnchorOppositeEdge, 6},
      {ui::kSideLeft, ui::kAnchorPercent, 25},     {ui::kSideRight, ui::kAnchorPercent, 80},
  };
  for (const auto& row : table) {
    manager.SetAnchor(1, row.side, row.mode, row.value, 2);
    int mode = 0, value = 0, reference = 0;
    ASSERT_EQ(1, manager.GetAnchor(1, row.side, &mode, &value, &reference));
    EXPECT_EQ(row.mode, mode);
    EXPECT_EQ(row.value, value);
    EXPECT_EQ(2, reference);
  }
  int mode = -1, value = 0, reference = 0;
  manager.ClearSides(1, ui::kSideTop);
  manager.GetAnchor(1, ui::kSideTop, &mode, &value, &reference);
  EXPECT_EQ(0, mode);
  EXPECT_EQ(ui::kLayoutUnset, value);
  EXPECT_EQ(0, manager.GetAnchor(42, ui::kSideTop, &mode, &value, &reference));
  EXPECT_EQ(0, manager.SetAnchor(0, ui::kSideTop, ui::kAnchorSameEdge, 1));

  // Control 2 is still a reference of control 1.
  EXPECT_EQ(0, manager.Remove(2));
  manager.ClearSides(1, ui::kSideTop | ui::kSideBottom | ui::kSideLeft | ui::kSideRight);
  EXPECT_EQ(1, manager.Remove(2));
  EXPECT_EQ(0, manager.Remove(2));
}

}  // namespace
