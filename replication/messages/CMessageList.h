#pragma once
// CMessageList turns the events that report other people's changes (new and
// changed photos, new comments, new members, deleted loops) into user
// messages, at most one per loop and kind, and at most 50 in all (the oldest
// goes first). It tells the windows when to look: "NewMessage" one second
// after the last change (one event for a whole burst), and
// "NewMessageThreshold" each time "MinimumMessageCount" messages have come in
// while "NotifyUpdates" is on. The messages survive a restart in msg.dat, and
// the user's list of loops whose alerts are off in exclMesg.dat, both in the
// DB folder of the data folder; a file that is too large or not the
// expected XML is ignored with a log line (a missing one quietly), and both
// are replaced through a temporary file, so a crash leaves the old or the
// new file.
//
// One instance per process, created on first use. Every operation is safe
// from any thread. The list lock is never held while the list reads through
// the data service or posts an event, and no lock is held between the calls
// of a walk (GetFirstMessage, GetNextMessage): the walk reads a copy of the
// messages taken by GetFirstMessage.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"
#include "replication/messages/CMessageItem.h"

class CDataServer;
class CPropertyBag;

// The one-shot timer behind "NewMessage". The default runs its callbacks on
// the process's timer thread; tests put in one they fire themselves.
class IMessageTimer {
 public:
  virtual ~IMessageTimer() = default;
  // Returns the timer's id, 0 when it could not be started.
  virtual UINT Start(UINT delayMs, UINT resolutionMs, std::function<void()> callback) = 0;
  // A callback already running still finishes.
  virtual void Kill(UINT timerId) = 0;
};

class CMessageList : public std::enable_shared_from_this<CMessageList> {
 public:
  static constexpr size_t kMaxMessages = 50;
  static constexpr UINT kNewMessageDelayMs = 1000;

  static CMessageList* Instance();
  // Saves msg.dat and frees the list; events that arrive later are dropped.
  static void DestroyInstance();
  // Hands an event to the list when one exists: the data service's
  // notification listener.
  static void Notify(const CString& eventName, CPropertyBag* bag);
  // The timer of lists created from now on; null restores the default.
  static void SetTimerForTesting(std::shared_ptr<IMessageTimer> timer);

  // The data service whose reads the list uses; without one it uses
  // CDataServer::Instance(). The data service sets itself at start-up and
  // destroys the list before it goes.
  void SetDataServer(CDataServer* server);

  // Builds a message for "FrameAdded", "CommentAdded", "SubscriberAdded",
  // "RemoteLoopRemoved" and "FrameImageUpdated" (any letter case); other
  // events and a missing bag are ignored.
  void OnNotification(const CString& eventName, CPropertyBag* bag);

  // A walk over the messages, newest first (messages of the same second:
  // the one stored last first). GetFirstMessage answers false for an empty
  // list; GetNextMessage answers false at the end of the walk and when no
  // walk runs.
  bool GetFirstMessage(CMessageItem& message);
  bool GetNextMessage(CMessageItem& message);
  // A copy of the message stored under the key ("<loop id>-<key word>").
  bool GetMessage(const CString& key, CMessageItem& message);
  // A type without a key word removes nothing.
  void RemoveMessage(int loopId, int type);
  void ClearMessages();
  // Writes msg.dat; a failure is logged. Always true.
  bool SaveMessages();
  // The groups of messages that came in since the messages window last
  // reset the count.
  int GetNumNewMessages();
  void ResetNumNewMessages();
  void ResetPhotoCounter();
  // Both also store the setting under "Settings\General".
  void SetNotifyUpdates(bool notify);
  void SetMinimumMessageCount(int count);
  bool GetNotifyUpdates();
  int GetMinimumMessageCount();

  void ClearExclusionList();
  // Appends even an id already listed.
  void AddExcludedLoop(int loopId);
  // Writes exclMesg.dat; a failure is logged.
  void SaveExclusionList();
  // Adds the ids of exclMesg.dat that are not listed yet.
  void LoadExclusionList();
  bool IsLoopExcluded(int loopId);

  // "<loop id>-<key word>"; empty for a type without a key word.
  static CString MakeKey(int loopId, int type);

  ~CMessageList();

 private:
  // Time view order: newest first, then the one stored last first.
  struct ViewKey {
    int32_t time_stamp;
    uint64_t sequence;
    bool operator<(const ViewKey& other) const {
      if (time_stamp != other.time_stamp) return time_stamp > other.time_stamp;
      return sequence > other.sequence;
    }
  };
  struct Entry {
    CMessageItem message;
    uint64_t sequence;
  };

  explicit CMessageList(std::shared_ptr<IMessageTimer> timer);
  void Close();

  CDataServer* Server() const;
  void SetLastEvent(const CString& eventName);
  void AddPhotoMessage(CPropertyBag& bag, int type);
  void AddCommentMessage(CPropertyBag& bag);
  void AddMemberMessage(CPropertyBag& bag);
  void AddLoopDeletedMessage(CPropertyBag& bag);
  // Stores a message of a group of `groupLoopId`: its count is the group
  // count and `text` makes its text from that count. Then the timer, the
  // threshold and the cap.
  void AddGroupedMessage(int groupLoopId,
                         CMessageItem message,
                         const std::function<CString(int count)>& text);
  // Stores a message outside any group (a deleted loop).
  void AddSingleMessage(const CString& key, const CMessageItem& message);
  // Under the list lock: the common tail of both. Answers whether the
  // threshold was reached.
  bool StoreLocked(const CString& key, const CMessageItem& message);
  void CountInGroupLocked(int loopId);
  void PutMessageLocked(const std::string& key, const CMessageItem& message);
  void EraseLocked(std::map<std::string, Entry>::iterator it);
  void EnforceCapLocked();
  void RestartTimerLocked();
  void OnTimer(uint64_t generation);
  void PostThreshold(const CString& key);

  void LoadMessages();
  std::string MessagesPath() const;
  std::string ExclusionsPath() const;

  std::map<std::string, Entry> messages_;
  std::map<ViewKey, std::string> view_;
  std::vector<int> excluded_;
  int threshold_counter_ = 0;
  int minimum_message_count_ = 1;
  bool notify_updates_ = false;
  UINT timer_id_ = 0;
  uint64_t timer_generation_ = 0;
  int num_new_messages_ = 0;
  int group_count_ = 0;
  int group_loop_id_ = 0;
  CString last_event_;
  uint64_t next_sequence_ = 0;
  bool closed_ = false;
  std::vector<CMessageItem> walk_;
  size_t walk_position_ = 0;
  bool walking_ = false;
  mutable std::recursive_mutex lock_;

  // Serialises whole file writes, so an older document never replaces a
  // newer one. Taken before the list lock.
  std::mutex file_lock_;
  std::shared_ptr<IMessageTimer> timer_;
  UINT timer_resolution_ = 0;
  std::string db_folder_;
  std::atomic<CDataServer*> server_{nullptr};
};
