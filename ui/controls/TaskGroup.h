#pragma once
// One group of a task panel: a rounded box with a title strip and a column
// of items (labels, links, skin text buttons, separators) whose windows are
// children of the panel. The group owns the controls it made; the item
// records point at them without owning.
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "ui/skin/TransparentChild.h"

namespace ui {

class CTransparentLabel;
class CImageHyperLink;
class CSkinTextButton;

enum class TaskItemKind { kLink = 0, kLabel = 1, kButton = 2, kSeparator = 3 };

// One item of a group, as the listener receives it.
struct TaskPanelItem {
  ITransparentChild* control = nullptr;  // none for a separator
  HWND window = nullptr;                 // none for a separator
  // A link's target text or a button's item text; empty otherwise.
  std::string text;
  bool visible = true;
  TaskItemKind kind = TaskItemKind::kLabel;
  int value = 0;
};

struct TaskGroupColors {
  COLORREF fill;
  COLORREF title;
  COLORREF titleText;
  COLORREF corner;
};

class CTaskGroup {
 public:
  // Space above the first item: the title strip and a margin.
  static constexpr int kFirstItemOffset = 30;

  CTaskGroup(const RECT& rect, std::string title, int idBase);
  virtual ~CTaskGroup();
  CTaskGroup(const CTaskGroup&) = delete;
  CTaskGroup& operator=(const CTaskGroup&) = delete;

  // The box, its title and every item's control (shown groups only).
  virtual void Paint(HDC dc, HWND panel, const TaskGroupColors& colors, HFONT titleFont);

  // Moves the box and every item window to `top` without repainting; a top
  // below 1 is ignored.
  void MoveTo(int top);
  // Stacks the visible items again from the first item position and sets
  // the bottom 10 px below the last one.
  void Reflow();
  // Destroys the controls the group made and forgets its items.
  void Clear();

  // Takes ownership of a control the panel made for this group.
  void Own(std::unique_ptr<CTransparentLabel> label);
  void Own(std::unique_ptr<CImageHyperLink> link);
  void Own(std::unique_ptr<CSkinTextButton> button);

  RECT m_rect;
  std::string m_title;
  int m_nextItemY;
  int m_nextId;
  bool m_shown = true;
  std::vector<TaskPanelItem> m_items;

 private:
  std::vector<std::unique_ptr<CTransparentLabel>> labels_;
  std::vector<std::unique_ptr<CImageHyperLink>> links_;
  std::vector<std::unique_ptr<CSkinTextButton>> buttons_;
};

}  // namespace ui
