# The rooms of platform/, bottom up. A file of a room includes headers of
# its own room and of the rooms before it only; cmake/QvCheckRooms.cmake
# checks that on every build of qv_platform (tests/ folders excepted: each
# test program links the whole platform). A room is a list of sub-folders;
# "." stands for the files directly in platform/.
set(QV_PLATFORM_ROOMS
  # The base: types, text, files, threads, the registry, folders, COM
  # values, images, resources and the system services beside them.
  "base: . text files threading registry folders com imaging resources crash system inet protect"
  # The backend-neutral window core (windows, queues, painting, input).
  "window: window"
  # Drawing on the window core.
  "gdi: gdi gdiplus"
  # The display backends, X11 and headless, and the one place that picks one.
  "backends: x11 backends"
  # What is made of windows and drawing: dialogs, menus, the standard
  # controls, the common dialogs, the desktop, the web view, the bus and
  # drag and drop.
  "kit: dialog menu controls commdlg desktop webview ipc ole"
  # The class library over all of them.
  "winlib: winlib")

# Known breaks, each to be mended; "<file> <header>", paths below the
# source root. None today.
set(QV_PLATFORM_ROOM_EXCEPTIONS)
