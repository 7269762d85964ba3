#pragma once
// The one way the program shows a message box: always the skinned box, with
// the product name as the default caption. The box itself lives in the
// window kit above this layer, which installs it as the presenter; until one
// is installed (tests of lower layers, start-up before the windows) a box is
// logged and answered as if the user had closed it.
//
// Texts given here are shown as plain text: a loop title or a server message
// never turns into markup or a keyboard mnemonic.
#include <functional>

#include "platform/CString.h"
#include "platform/types.h"
#include "platform/window/HeadlessBackend.h"

// The four skinned boxes the Win32 flags map onto.
enum class EMessageBoxKind { kWarning, kYesNo, kInfo, kOkCancel };

// What ShowMessageBox does with a type: the box it shows and whether the
// box's own answer is the result (otherwise the result is 0).
struct MessageBoxChoice {
  EMessageBoxKind kind;
  bool returnsAnswer;
};
MessageBoxChoice ChooseMessageBox(UINT type);

// Shows one box modally and returns its answer: the dialog's end code for
// the warning and OK/Cancel boxes, IDYES or IDNO for the question, 0 for the
// information box.
using MessageBoxPresenter = std::function<
    int(EMessageBoxKind kind, const CString& text, const CString& caption, HWND owner)>;
// An empty presenter restores the default (log, answer as closed).
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
// What a box answers when the user closes it with its caption button.
int ClosedMessageBoxAnswer(EMessageBoxKind kind);

// The main player window, from which a box without an owner starts looking
// for one; null until the application sets it.
void SetMainPlayerWindow(HWND hwnd);
HWND GetMainPlayerWindow();

// The window a box should be owned by. With `disabledTop`, the top-level
// window above it is disabled for the box's life and reported (null when
// nothing was disabled) so the caller can enable it again.
HWND GetSafeOwner(HWND window, HWND* disabledTop);

int ShowMessageBox(const char* text, UINT type, const char* caption = "", HWND owner = nullptr);
// The same with the text from the string table.
int ShowMessageBoxRes(UINT textId, UINT type, const char* caption = "", HWND owner = nullptr);

// The data service's last error (kept per thread by the data service, which
// sits above this layer and installs the source). Without a source there is
// no error: code 0 and an empty message.
struct ServerError {
  int code = 0;
  CString message;
};
void SetServerErrorSource(std::function<ServerError()> source);
ServerError GetLastServerError();
// "%08X - %s" (code, message).
CString GetLastServerErrorText();
int GetLastServerErrorCode();
// The text ShowServerErrorMessage shows for a caller's text and an error.
CString ServerErrorMessageText(const char* text, const ServerError& error);
// A box about the data service's last error, under the caller's text.
int ShowServerErrorMessage(UINT type, const char* text);
