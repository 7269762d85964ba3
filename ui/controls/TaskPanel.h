#pragma once
// A side panel of stacked task groups. The panel makes the items' child
// controls itself, lays them out in their groups, paints the groups and
// lets each item draw itself into the panel's back buffer; it shows and
// hides items and whole groups with the groups below closing up or making
// room, and passes its items' commands and clicks on its background to the
// owner's listener. The panel must not clip its children: they draw nothing
// in their own windows.
#include <memory>
#include <string>
#include <vector>

#include "platform/winlib/WindowImpl.h"
#include "ui/controls/TaskGroup.h"

namespace ui {

class ITaskPanelListener {
 public:
  virtual ~ITaskPanelListener() = default;
  virtual void OnItemCommand(UINT code, UINT id, TaskPanelItem item) = 0;
  // True when the owner handled a click on the panel's background.
  virtual bool OnPanelClick() = 0;
};

class CTaskPanel : public platform::WindowImpl<CTaskPanel> {
 public:
  MSG_MAP_BEGIN(CTaskPanel)
  ON_MESSAGE(WM_CREATE, OnCreate)
  ON_MESSAGE(WM_SIZE, OnSize)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_COMMAND, OnCommand)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  // Gap between groups and above the first one.
  static constexpr int kGroupGap = 10;

  CTaskPanel() = default;
  ~CTaskPanel() override;

  virtual void OnCreateHook() {}
  virtual void PaintGroups(HDC dc);

  void SetBackgroundColor(COLORREF color) { background_ = color; }
  void SetListener(ITaskPanelListener* listener) { listener_ = listener; }

  // A new group below the others; its first control id goes to `firstId`.
  int AddGroup(const std::string& title, int* firstId = nullptr);
  // These return null and change nothing for an invalid group index.
  CTransparentLabel* AddLabel(int group, int value, const std::string& text, bool autoHeight);
  CImageHyperLink* AddLink(int group,
                           int value,
                           const std::string& text,
                           const std::string& target);
  CSkinTextButton* AddButton(int group,
                             int value,
                             const std::string& caption,
                             UINT picture,
                             const std::string& itemText);
  void AddSeparator(int group);

  void EnableItem(int value, bool enable);
  void SetItemText(int value, const std::string& text);
  HWND GetItemWindow(int value) const;
  void ShowGroup(int group, bool show, bool redraw);
  void ShowItem(int value, bool show);

  int GetGroupCount() const { return static_cast<int>(groups_.size()); }
  const CTaskGroup& GetGroup(int index) const { return *groups_[static_cast<size_t>(index)]; }

  static HFONT TitleFont();
  static HFONT LinkFont();
  static HFONT LinkHoverFont();

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  CTaskGroup* Group(int index) const;
  // A child window of `className` with `text` at the group's next item
  // place, `height` high, with the group's next control id.
  HWND MakeItemWindow(CTaskGroup& group,
                      const char* className,
                      const std::string& text,
                      int height);
  // After an item was added to `group`: the groups below close up.
  void AfterAdd(int group);
  // Moves every group from `first` on to 10 px below the nearest shown
  // group above it (10 when none); hidden groups take no room.
  void Restack(int first);
  // The group and item index of the first item with `value`.
  bool FindItem(int value, int* group, int* item) const;
  static void EnsureFonts();

  COLORREF background_ = 0;
  int next_group_top_ = kGroupGap;
  int next_control_id_ = 1200;
  ITaskPanelListener* listener_ = nullptr;
  std::vector<std::unique_ptr<CTaskGroup>> groups_;
};

}  // namespace ui
