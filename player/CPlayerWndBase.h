#pragma once
// The part of every player window that shows loops: the display control
// with the strip of now-playing loops (each loop followed by an ad slot once
// two or more play), the two workers that fetch and measure thumbnails and
// run imports, the subscriptions to the data events that keep the strip in
// step with Main.db, and, through CTrayIcon, the tray icon.
//
// The derived window attaches it (Initialize, or SubscribeMessageEvents for
// a hidden start), routes the messages of PLAYER_WND_BASE_MSG_MAP to it,
// fills the strip with LoadNowPlayingLoops and starts the workers. Every
// event handler reads its bag, releases it and then works on the strip
// only while the display control exists; a bag without the keys its handler
// reads is logged, released and changes nothing. Changes of the screen-saver
// loop reach the module's first loop and frame manager instances whether or
// not there is a strip.
//
// Threads: everything runs on the window's thread except the jobs, which run
// on the workers and reach the window only by sent WM_NOTIFY (control 1000,
// codes 1001 and 1003). The strip lock guards the frame entries those
// handlers rewrite; it is never taken together with another lock of ours
// and never held while a message is sent.
//
// Differences from the system this follows:
// - The strip lock covers taking a width and preparing an entry, not the
//   display control's insert or update itself: those send notifications
//   to this very window, whose handlers take the lock again.
// - LoadFrameImageJob decodes and scales the thumbnail into the control's
//   prepared pictures before it tells the window, so the window thread only
//   adopts it.
// - A thumbnail fetch that answers true without a path (offline) counts as
//   a frame without image, as a failure other than 400 or 503 does.
// - BuildTrayTooltip asks for a newer version only once per window and
//   reads the answer from a cache afterwards: the update check runs on the
//   second worker (CheckTrayVersionJob), never on the window thread, and
//   its answer builds the tooltip again. "Connected" rests on the
//   connection state alone: no session handle needs opening here.
// - An ad that arrives for a place that holds no ad frame any more (the
//   strip changed meanwhile) is dropped instead of landing on a photo.
// - The ad slots' 108 and 109 are answered here rather than by the main
//   window alone, so every window with a strip gets fresh ads.
// - ReInitialize joins workers that are still there before the display
//   control goes, since their picture jobs write into its prepared pictures.
// - OnShowMessages raises the messages window only once it has one; its
//   stand-in has none yet.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/CString.h"
#include "platform/window/Window.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "player/tray/CTrayIcon.h"
#include "webservice/CAdImageFetcher.h"

class CDataServer;
class CFrameItem;
class CLoopItem;
class CPlayerContainerWnd_Thread;

// The record of codes 1001 and 1003, on the sending job's stack.
struct FrameImageNotify {
  NMHDR hdr;
  DWORD loopId = 0;
  DWORD frameId = 0;
  int loopIndex = -1;
  int frameIndex = -1;  // -1: found by the frame id
  int width = 0;
  int height = 0;
  bool failed = false;  // the service answered 400 or 503
  CString path;
};

// Event messages of the strip.
constexpr UINT kMsgLoopCreated = 0x8190;
constexpr UINT kMsgLoopUpdated = 0x8191;
constexpr UINT kMsgLoopRemoved = 0x8193;
constexpr UINT kMsgRemoteLoopRemoved = 0x8194;
constexpr UINT kMsgLoopSubscribed = 0x8195;
constexpr UINT kMsgLoopDisplayed = 0x8196;
constexpr UINT kMsgLoopOwnershipUpdated = 0x8198;
constexpr UINT kMsgFrameCreated = 0x819A;
constexpr UINT kMsgFrameUpdated = 0x819B;
constexpr UINT kMsgFrameRemoved = 0x819C;
constexpr UINT kMsgFrameAdded = 0x819D;
constexpr UINT kMsgFrameThumbnailUpdated = 0x819E;
constexpr UINT kMsgNewMessageThreshold = 0x81BB;
constexpr UINT kMsgNewMessage = 0x81BD;
// Others the base answers or sends.
constexpr UINT kMsgShowPlayer = 0x418;
constexpr UINT kMsgBringToTop = 0x8092;
constexpr UINT kMsgExitPlayer = 0x8082;
constexpr UINT kCmdTrayShowMessages = 32835;
constexpr UINT kCmdTrayExit = 32836;
constexpr int kJobNotifyId = 1000;
constexpr int kNotifyFrameImageLoaded = 1001;
constexpr int kNotifyFrameImageMeasured = 1003;
// Display notifications the base answers.
constexpr int kDisplayDragStart = 104;
constexpr int kDisplayFrameImageRequest = 115;
constexpr int kDisplayAdImageRequest = 116;
constexpr int kDisplayDragEnd = 121;
constexpr int kDisplayFrameLeft = 108;
constexpr int kDisplayFrameAtRightEdge = 109;
// Strip flags.
constexpr int kLoopAdSlot = 0x20;
constexpr int kFrameClickAction = 0x80;
// The width of a frame whose thumbnail is still being measured.
constexpr int kMeasuringWidth = 180;
// The height the display control gets in the base's own placement.
constexpr int kDisplayCtrlHeight = 163;

class CPlayerWndBase : public CTrayIcon {
 public:
  CPlayerWndBase();
  ~CPlayerWndBase() override;

  // Attachment and teardown.
  void Initialize(HWND hwnd);
  void SubscribeMessageEvents(HWND hwnd);
  void ReInitialize(HWND hwnd);
  virtual void UnsubscribeEvents(bool all);
  virtual void CreateDisplayCtrl();
  // After the display control is made or dropped.
  virtual void DisplayCtrlChanged() {}
  virtual void AfterLoopSubscribed() {}
  // The workers must have been stopped (StopWorkerThread) first.
  void DestroyChildren(bool destroyWindow);

  // The strip.
  void LoadNowPlayingLoops();
  void AddLoopToStrip(DWORD loopId, int scrollMode, bool startSlides);
  void AddFrameToStrip(DWORD loopId, DWORD frameId, int scrollMode);
  void InsertAdSlot(int index, const CLoopItem& loop);
  static bool BuildLoopEntry(const std::shared_ptr<CLoopItem>& loop, DisplayLoop* entry);
  bool BuildFrameEntry(const std::shared_ptr<CFrameItem>& frame,
                       DisplayFrame* entry,
                       bool fetchThumbnail);
  int TakePendingJoinPosition(DWORD serviceLoopId);
  void RemoveLoop(DWORD loopId);

  // Lookups and services.
  CLoopItem* FindLoop(int loopIndex);
  CFrameItem* FindFrame(int loopIndex, int frameIndex);
  CFrameItem* GetFrameZoomImage(int loopIndex, int frameIndex, CString& path);
  CString BuildTrayTooltip();
  int GetFrameDisplayWidth(const CFrameItem& frame, int loopIndex, bool background);

  // Event handlers (wParam: the bag); each returns 0.
  LRESULT OnLoopCreated(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnLoopUpdated(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnLoopRemoved(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnRemoteLoopRemoved(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnLoopSubscribed(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnLoopDisplayed(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnLoopOwnershipUpdated(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnFrameCreated(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnFrameUpdated(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnFrameRemoved(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnFrameAdded(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnFrameThumbnailUpdated(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnNewMessage(UINT, WPARAM wParam, LPARAM, BOOL&);

  // Notifications of the display control (100) and of the jobs (1000).
  LRESULT OnFrameDragStart(int, NMHDR* header, BOOL&);
  LRESULT OnFrameDragEnd(int, NMHDR* header, BOOL&);
  LRESULT OnFrameImageRequest(int, NMHDR* header, BOOL&);
  LRESULT OnAdImageRequest(int, NMHDR* header, BOOL&);
  LRESULT OnFrameImageLoaded(int, NMHDR* header, BOOL&);
  LRESULT OnFrameImageMeasured(int, NMHDR* header, BOOL&);
  LRESULT OnAdImageReady(UINT, WPARAM, LPARAM, BOOL&);
  // An ad frame that left the view at the left edge is marked to report
  // when it comes in again at the right (108); then it asks for a fresh ad
  // (109), so every ad slot shows a new ad each time round.
  LRESULT OnAdFrameLeft(int, NMHDR* header, BOOL&);
  LRESULT OnAdFrameAtRightEdge(int, NMHDR* header, BOOL&);
  LRESULT BringToTop(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowMessages(WORD, WORD, HWND, BOOL&);
  LRESULT OnTrayExit(WORD, WORD, HWND, BOOL&);
  LRESULT OnSettingChange(UINT, WPARAM wParam, LPARAM, BOOL&);

  // The base attached to `hwnd` (by Initialize or SubscribeMessageEvents)
  // while it lives, else null; for the test hooks, on the window's thread.
  static CPlayerWndBase* FromWindow(HWND hwnd);

  // What the derived windows and tests read and set.
  CPlayerDisplayCtrl* DisplayCtrl() const { return m_pDisplayCtrl.get(); }
  CPlayerContainerWnd_Thread* FirstWorker() const { return m_pFirstWorker.get(); }
  CPlayerContainerWnd_Thread* SecondWorker() const { return m_pSecondWorker.get(); }
  HWND AttachedWindow() const { return m_hWndBase; }
  void SetDropPoint(int x) { m_dropPoint = x; }
  int DropPoint() const { return m_dropPoint; }
  void SetScrollAfterImport(bool scroll) { m_scrollAfterImport = scroll; }
  bool ScrollAfterImport() const { return m_scrollAfterImport; }
  void SetBackgroundMeasuring(bool allowed) { m_backgroundMeasuring = allowed; }
  void SetCachedAd(int cached) { m_cachedAd = cached; }
  void AddPendingJoinPosition(DWORD serviceLoopId, DWORD afterLocalLoopId) {
    m_pendingJoins[serviceLoopId] = afterLocalLoopId;
  }
  size_t PendingJoinCount() const { return m_pendingJoins.size(); }

  // Icons the derived window loads; each one set is destroyed with the base.
  HICON m_hIconSmall = nullptr;
  HICON m_hIconLarge = nullptr;
  HICON m_hTrayIconNewMessages = nullptr;
  HICON m_hTrayIcon = nullptr;

 protected:
  // The display control's own creation, for overrides of CreateDisplayCtrl.
  void MakeDisplayCtrl(const RECT& rect);

  std::unique_ptr<CPlayerDisplayCtrl> m_pDisplayCtrl;
  CDataServer* m_pDataServer = nullptr;
  std::unique_ptr<CPlayerContainerWnd_Thread> m_pFirstWorker;
  std::unique_ptr<CPlayerContainerWnd_Thread> m_pSecondWorker;
  int m_dropPoint = -1;
  bool m_scrollAfterImport = false;
  bool m_backgroundMeasuring = true;
  HWND m_hWndBase = nullptr;
  int m_cachedAd = 0;
  std::map<uint32_t, uint32_t> m_pendingJoins;
  std::mutex m_stripLock;

 private:
  // Inserts a loop and its frames at strip index `index`; the index the
  // display control gave, or -1.
  int InsertLoopWithFrames(int index, const std::shared_ptr<CLoopItem>& loop);
  // Reads the loop's frames and appends them to the entry at `loopIndex`,
  // sorted and laid out; false (error box) when they cannot be read.
  bool FillLoopFrames(int loopIndex, DWORD loopId, bool appendAtEnd);
  void SortLoopFrames(int loopIndex);
  // BuildFrameEntry over a record the caller keeps; the entry holds a copy.
  bool BuildFrameEntryFrom(const CFrameItem& record, DisplayFrame* entry, bool fetchThumbnail);
  // Steps 1 to 5 of adding a loop: the index it went to, or -1.
  int PlaceNewLoop(const std::shared_ptr<CLoopItem>& loop, bool startSlides);
  void EnsureFirstAdSlot();
  void TakeOutLoopAt(int index);
  void ShowError();
  // Gives the thumbnail header's width at the strip's height, 0 when the
  // header cannot be read.
  int ScaledWidth(const CString& path, int* rawHeight = nullptr);
  int FrameAreaHeight() const;
  void QueueMeasure(const CFrameItem& frame, int loopIndex, bool measure);
  void ForwardFrameEvent(int kind, DWORD loopId, DWORD frameId, long playing);

  // The tray tooltip's version line, once the second worker found it.
  std::mutex m_versionLock;
  bool m_versionAsked = false;
  CString m_newVersion;
};

// The jobs of the second worker (and the first, for the prefetch).
void MeasureFrameImageJob(CPlayerContainerWnd_Thread* worker,
                          DWORD loopId,
                          DWORD frameId,
                          int loopIndex,
                          int frameIndex,
                          bool measure);
// `prepared` and `height`: where to leave the decoded picture (null: none).
void LoadFrameImageJob(CPlayerContainerWnd_Thread* worker,
                       DWORD loopId,
                       DWORD frameId,
                       int loopIndex,
                       int frameIndex,
                       const CString& knownPath,
                       PreparedImages* prepared,
                       int height);
void PrefetchSecureSaverLoopJob(CPlayerContainerWnd_Thread* worker);

// Routes what the base answers, for the derived window's message map.
#define PLAYER_WND_BASE_MSG_MAP()                                           \
  ON_MESSAGE(kMsgLoopCreated, OnLoopCreated)                                \
  ON_MESSAGE(kMsgLoopUpdated, OnLoopUpdated)                                \
  ON_MESSAGE(kMsgLoopRemoved, OnLoopRemoved)                                \
  ON_MESSAGE(kMsgRemoteLoopRemoved, OnRemoteLoopRemoved)                    \
  ON_MESSAGE(kMsgLoopSubscribed, OnLoopSubscribed)                          \
  ON_MESSAGE(kMsgLoopDisplayed, OnLoopDisplayed)                            \
  ON_MESSAGE(kMsgLoopOwnershipUpdated, OnLoopOwnershipUpdated)              \
  ON_MESSAGE(kMsgFrameCreated, OnFrameCreated)                              \
  ON_MESSAGE(kMsgFrameUpdated, OnFrameUpdated)                              \
  ON_MESSAGE(kMsgFrameRemoved, OnFrameRemoved)                              \
  ON_MESSAGE(kMsgFrameAdded, OnFrameAdded)                                  \
  ON_MESSAGE(kMsgFrameThumbnailUpdated, OnFrameThumbnailUpdated)            \
  ON_MESSAGE(kMsgNewMessageThreshold, OnNewMessage)                         \
  ON_MESSAGE(kMsgNewMessage, OnNewMessage)                                  \
  ON_NOTIFY(kDisplayCtrlId, kDisplayDragStart, OnFrameDragStart)            \
  ON_NOTIFY(kDisplayCtrlId, kDisplayDragEnd, OnFrameDragEnd)                \
  ON_NOTIFY(kDisplayCtrlId, kDisplayFrameImageRequest, OnFrameImageRequest) \
  ON_NOTIFY(kDisplayCtrlId, kDisplayAdImageRequest, OnAdImageRequest)       \
  ON_NOTIFY(kDisplayCtrlId, kDisplayFrameLeft, OnAdFrameLeft)               \
  ON_NOTIFY(kDisplayCtrlId, kDisplayFrameAtRightEdge, OnAdFrameAtRightEdge) \
  ON_NOTIFY(kJobNotifyId, kNotifyFrameImageLoaded, OnFrameImageLoaded)      \
  ON_NOTIFY(kJobNotifyId, kNotifyFrameImageMeasured, OnFrameImageMeasured)  \
  ON_MESSAGE(CAdImageFetcher::kAdImageReady, OnAdImageReady)                \
  ON_MESSAGE(kMsgBringToTop, BringToTop)                                    \
  ON_COMMAND_ID(kCmdTrayShowMessages, OnShowMessages)                       \
  ON_COMMAND_ID(kCmdTrayExit, OnTrayExit)                                   \
  ON_MESSAGE(WM_SETTINGCHANGE, OnSettingChange)
