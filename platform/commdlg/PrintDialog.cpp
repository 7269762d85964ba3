// PrintDlg over our own dialog, and print jobs on a PDF page.
#include "platform/commdlg/PrintDialog.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/commdlg/OwnTemplates.h"
#include "platform/controls/CommonControls.h"
#include "platform/dialog/Dialog.h"

// Shows the print dialog, creates a DC that draws into a PDF, and tracks that DC's job from
// StartDoc to its end. PrintDlg registers a Job under the new DC; StartDoc marks it started, and
// the page calls refuse a DC without a started job. EndDoc and AbortDoc both go through Finish,
// which removes the job and closes the PDF, and then differ in what happens to the file. The job
// map is shared by all calls and accessed under g_jobs_mu.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The ids 0x473 and 0x482 must agree with kPrintDialogPrinterId and kPrintDialogCopiesId, and 1
// and 2 are IDOK and IDCANCEL, which PrintProc tests for.
constexpr const char* kPrintTemplate = R"(
dialog 1538 220 80
  font "MS Shell Dlg" 8
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT
  caption "Print"
  control 0x446 STATIC "Printer:" 7 9 40 10
  control 0x473 COMBOBOX "" 50 7 163 60 CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
  control 0x447 STATIC "Copies:" 7 29 40 10
  control 0x482 EDIT "1" 50 27 30 12 ES_NUMBER | WS_BORDER | WS_TABSTOP
  control 1 BUTTON "Print" 108 59 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP
  control 2 BUTTON "Cancel" 163 59 50 14 BS_PUSHBUTTON | WS_TABSTOP
)";

// One printer DC's job: where its PDF is and where it goes at the end.
struct Job {
  // Fixed when the DC is made; `name` and `started` are filled in by StartDoc.
  std::string path;
  bool toFile = false;
  std::string name;
  bool started = false;
};

std::mutex g_jobs_mu;
std::map<HDC, Job>& Jobs() {
  static std::map<HDC, Job> jobs;
  return jobs;
}
// The id StartDoc gives out next. Starting at 1 keeps every id apart from 0 and SP_ERROR.
int g_next_job = 1;

// A variable that is set but empty counts as unset.
const char* PrintToFile() {
  const char* path = std::getenv("QV_PRINT_TO_FILE");
  return path && *path ? path : nullptr;
}

// The page in points: A4, or US letter when the system's paper is letter.
void PaperSize(double* width, double* height) {
  std::ifstream file("/etc/papersize");
  std::string paper;
  std::getline(file, paper);
  // A point is 1/72 inch, so letter is 8.5 * 72 = 612 by 11 * 72 = 792. A file that is missing
  // leaves `paper` empty and gives A4.
  if (paper == "letter") {
    *width = 612;
    *height = 792;
  } else {
    *width = 595.28;
    *height = 841.89;
  }
}

// The job is registered only once the DC exists, so a failure leaves no entry behind.
HDC MakePrinterDc() {
  Job job;
  if (const char* path = PrintToFile()) {
    job.path = path;
    job.toFile = true;
  } else {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    char name[64];
    std::snprintf(name, sizeof name, "qv-print-%d-%d.pdf", static_cast<int>(getpid()), g_next_job);
    job.path = (folder / name).string();
  }
  double width, height;
  PaperSize(&width, &height);
  HDC dc = platform::gdi::CreatePrinterDC(job.path.c_str(), width, height);
  if (!dc) return nullptr;
  std::lock_guard<std::mutex> lock(g_jobs_mu);
  Jobs()[dc] = job;
  return dc;
}

struct PrintState {
  PRINTDLG* pd;
};

// WM_INITDIALOG stores the PrintState pointer that later messages need; messages that arrive
// before it find null and get default handling.
INT_PTR PrintProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<PrintState*>(lParam);
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    HWND printers = GetDlgItem(dialog, kPrintDialogPrinterId);
    const char* name = PrintToFile() ? "PDF file" : "Default printer";
    SendMessage(printers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessage(printers, CB_SETCURSEL, 0, 0);
    SetDlgItemInt(dialog, kPrintDialogCopiesId, state->pd->nCopies ? state->pd->nCopies : 1, FALSE);
    // Runs after the controls are filled, so the hook can change them. Its lParam is the PRINTDLG
    // instead of the internal state, and its result is ignored here.
    if (state->pd->Flags & PD_ENABLEPRINTHOOK) {
      state->pd->lpfnPrintHook(dialog, message, wParam, reinterpret_cast<LPARAM>(state->pd));
    }
    return TRUE;
  }
  auto* state = reinterpret_cast<PrintState*>(GetWindowLongPtr(dialog, DWLP_USER));
  if (!state) return FALSE;
  // A nonzero result means the hook dealt with the message, OK and Cancel included.
  if ((state->pd->Flags & PD_ENABLEPRINTHOOK) && state->pd->lpfnPrintHook(dialog, message, wParam, lParam)) {
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK) {
      BOOL ok = FALSE;
      UINT copies = GetDlgItemInt(dialog, kPrintDialogCopiesId, &ok, FALSE);
      // Accepts 1 to 999: "12" gives 12, while an empty field, 0 or 1000 gives 1. Cancel skips
      // this and leaves nCopies alone.
      state->pd->nCopies = static_cast<WORD>(ok && copies > 0 && copies < 1000 ? copies : 1);
    }
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}


// Hands a finished PDF to the default queue; true when `lp` took it.
bool SendToQueue(const Job& job) {
  // argv needs writable char pointers, hence the local strings. No shell is involved, so spaces or
  // quotes in the title stay literal, and "--" stops a path with a leading dash from being read as
  // an option.
  std::string tool = "lp", title = "-t", name = job.name.empty() ? "Document" : job.name, dashes = "--";
  std::string path = job.path;
  char* argv[] = {tool.data(), title.data(), name.data(), dashes.data(), path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "lp", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // Waits for `lp` to exit, because EndDoc deletes the PDF as soon as this returns.
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ends the job's PDF and forgets the job.
std::optional<Job> Finish(HDC dc) {
  // Erasing under the lock lets just one caller have the job, so a second EndDoc or AbortDoc gets
  // SP_ERROR. A job that was not started stays registered.
  std::optional<Job> job;
  {
    std::lock_guard<std::mutex> lock(g_jobs_mu);
    auto it = Jobs().find(dc);
    if (it == Jobs().end() || !it->second.started) return std::nullopt;
    job = it->second;
    Jobs().erase(it);
  }
  auto target = platform::gdi::PrepareDcForDrawing(dc);
  // Finishing the surface writes the rest of the PDF; before that the file is incomplete and
  // cannot be queued.
  if (target.surface) cairo_surface_finish(target.surface);
  return job;
}

}  // namespace

BOOL PrintDlg(PRINTDLG* pd) {
  // Cleared first, so that a cancel returns FALSE with error 0 and can be told from a failure.
  platform::SetCommDlgError(0);
  // Allows a structure without the last two handles, 16 bytes less with 8-byte pointers; neither
  // handle is read here.
  if (!pd || pd->lStructSize < sizeof(PRINTDLG) - sizeof(HGLOBAL) * 2) {
    platform::SetCommDlgError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if ((pd->Flags & PD_ENABLEPRINTHOOK) && !pd->lpfnPrintHook) {
    platform::SetCommDlgError(CDERR_NOHOOK);
    return FALSE;
  }
  if (!(pd->Flags & PD_RETURNDEFAULT)) {
    const platform::DialogTemplate* dialog = platform::commdlg::OwnTemplate(kPrintTemplate, "print dialog");
    if (!dialog) {
      platform::SetCommDlgError(CDERR_DIALOGFAILURE);
      return FALSE;
    }
    // May live on the stack because the dialog is modal and ends before this scope does.
    PrintState state{pd};
    INT_PTR result = DialogBoxIndirectParam(nullptr, dialog, pd->hwndOwner, PrintProc,
                                            reinterpret_cast<LPARAM>(&state));
    if (result == -1) {
      platform::SetCommDlgError(CDERR_DIALOGFAILURE);
      return FALSE;
    }
    if (result != IDOK) return FALSE;
  }
  // With PD_RETURNDEFAULT no dialog has filled in the count, so 0 becomes one copy.
  if (pd->nCopies == 0) pd->nCopies = 1;
  pd->hDC = nullptr;
  if (pd->Flags & PD_RETURNDC) {
    pd->hDC = MakePrinterDc();
    if (!pd->hDC) {
      platform::SetCommDlgError(PDERR_PRINTERNOTFOUND);
      return FALSE;
    }
  }
  return TRUE;
}

int StartDoc(HDC dc, const DOCINFO* info) {
  std::lock_guard<std::mutex> lock(g_jobs_mu);
  auto it = Jobs().find(dc);
  // A DC takes one StartDoc per job; a second call, an unknown DC or a null `info` is refused.
  if (it == Jobs().end() || it->second.started || !info) return SP_ERROR;
  it->second.started = true;
  it->second.name = info->lpszDocName ? info->lpszDocName : "";
  auto target = platform::gdi::PrepareDcForDrawing(dc);
  if (target.surface && !it->second.name.empty()) {
    cairo_pdf_surface_set_metadata(target.surface, CAIRO_PDF_METADATA_TITLE, it->second.name.c_str());
  }
  return g_next_job++;
}

int StartPage(HDC dc) {
  std::lock_guard<std::mutex> lock(g_jobs_mu);
  auto it = Jobs().find(dc);
  // Only checks the job. The surface already has a current page, and EndPage moves on to the next.
  return it != Jobs().end() && it->second.started ? 1 : SP_ERROR;
}

int EndPage(HDC dc) {
  {
    std::lock_guard<std::mutex> lock(g_jobs_mu);
    auto it = Jobs().find(dc);
    if (it == Jobs().end() || !it->second.started) return SP_ERROR;
  }
  auto target = platform::gdi::PrepareDcForDrawing(dc);
  if (!target.cr) return SP_ERROR;
  cairo_show_page(target.cr);
  // Cairo errors stick to the context, so a failure while drawing the page also shows up here.
  return cairo_status(target.cr) == CAIRO_STATUS_SUCCESS ? 1 : SP_ERROR;
}

int EndDoc(HDC dc) {
  std::optional<Job> job = Finish(dc);
  if (!job) return SP_ERROR;
  // The caller asked for this file, so it is kept and nothing is queued.
  if (job->toFile) return 1;
  bool sent = SendToQueue(*job);
  std::error_code ec;
  // The temporary PDF goes whether or not `lp` took it; `ec` keeps a failed removal from throwing.
  fs::remove(job->path, ec);
  return sent ? 1 : SP_ERROR;
}

// Unlike EndDoc, this also deletes a PDF written to the QV_PRINT_TO_FILE path.
int AbortDoc(HDC dc) {
  std::optional<Job> job = Finish(dc);
  if (!job) return SP_ERROR;
  std::error_code ec;
  fs::remove(job->path, ec);
  return 1;
}
