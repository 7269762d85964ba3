#pragma once
// The program's open and save dialog for pictures: picture-type filters,
// the last folder used for opening ("LastOpenedDir") and for saving
// ("LastSavedDir") remembered under "Settings\General", several files at
// once when opening (also past the 260-character name buffer), and the
// chosen type's extension added when saving.
//
// Differences: paths use '/', so the remembered folder is the text before
// the last '/'.
#include <memory>
#include <string>
#include <vector>

#include "platform/commdlg/CommDlg.h"
#include "platform/dialog/Dialog.h"

namespace ui {

class CPictureFileDialog {
 public:
  CPictureFileDialog(bool open, HWND owner);
  ~CPictureFileDialog();
  CPictureFileDialog(const CPictureFileDialog&) = delete;
  CPictureFileDialog& operator=(const CPictureFileDialog&) = delete;

  void SetFileName(const char* name);
  // Starts the type list at "bmp", "jpg"/"jpeg", "gif" or "png" (any case),
  // leaving out the all-pictures entry.
  void SetFilterForExtension(const char* extension);
  // IDOK or IDCANCEL.
  INT_PTR DoModal(HWND owner = nullptr);
  // Save dialogs: the chosen path with the chosen type's extension when it
  // has none of the picture extensions.
  void GetPathWithExtension(std::string* path);
  // Open dialogs: every chosen file as a full path.
  void GetSelectedFiles(std::vector<std::string>* paths);

  const OPENFILENAME& Record() const { return ofn_; }
  bool HasLargeBuffers() const { return !folder_buffer_.empty(); }

 private:
  static uintptr_t Hook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
  void OnSelectionChange(HWND frame);
  const char* ValueName() const { return open_ ? "LastOpenedDir" : "LastSavedDir"; }

  OPENFILENAME ofn_;
  bool open_;
  char file_title_[256] = {};
  char file_name_[260] = {};
  std::string folder_buffer_;
  std::string files_buffer_;
  std::string remembered_path_;
  std::string initial_folder_;
  int filter_offset_ = 0;  // entries left out before the first offered one
};

}  // namespace ui
