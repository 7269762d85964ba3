// A player window base is found by its window while it lives, so the test
// hooks never reach a base that is gone.
#include <gtest/gtest.h>

#include <memory>

#include "player/tests/PlayerWndBaseFixture.h"

namespace {

using striptest::StripTest;
using striptest::StripWnd;

TEST_F(StripTest, ABaseIsFoundByItsWindowOnlyWhileItIsAttachedToIt) {
  EXPECT_EQ(CPlayerWndBase::FromWindow(nullptr), nullptr);
  StripWnd& first = OpenWindow(false);
  const HWND firstWindow = first.m_hWnd;
  EXPECT_EQ(CPlayerWndBase::FromWindow(firstWindow), static_cast<CPlayerWndBase*>(&first));

  // A hidden start attaches through the message events alone; attached to
  // another window, a base leaves its old one; ended, it is found no more.
  auto second = std::make_unique<StripWnd>();
  second->Create(nullptr, RECT{0, 0, 300, 200}, "hidden", WS_POPUP);
  const HWND secondWindow = second->m_hWnd;
  second->SubscribeMessageEvents(secondWindow);
  EXPECT_EQ(CPlayerWndBase::FromWindow(secondWindow), static_cast<CPlayerWndBase*>(second.get()));
  StripWnd other;
  other.Create(nullptr, RECT{0, 0, 300, 200}, "other", WS_POPUP);
  second->SubscribeMessageEvents(other.m_hWnd);
  EXPECT_EQ(CPlayerWndBase::FromWindow(other.m_hWnd), static_cast<CPlayerWndBase*>(second.get()));
  EXPECT_EQ(CPlayerWndBase::FromWindow(secondWindow), nullptr);
  EXPECT_EQ(CPlayerWndBase::FromWindow(firstWindow), static_cast<CPlayerWndBase*>(&first));
  second->UnsubscribeEvents(true);
  second.reset();
  EXPECT_EQ(CPlayerWndBase::FromWindow(other.m_hWnd), nullptr);
  DestroyWindow(secondWindow);
  DestroyWindow(other.m_hWnd);

  CloseWindow();
  EXPECT_EQ(CPlayerWndBase::FromWindow(firstWindow), nullptr) << "the base is gone";
}

}  // namespace
