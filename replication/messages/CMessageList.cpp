/*
 * Turns events into stored messages and announces them. Notify passes an event to OnNotification,
 * which maps its name to a message type and gives the bag to the matching Add method. That method
 * reads what it needs without the list lock, then stores through AddGroupedMessage or
 * AddSingleMessage, which share StoreLocked. messages_ finds an entry by key and view_ orders the
 * same entries by time, so both must change together. Close ends a list's life: it blocks new
 * messages first, then saves, then clears.
 */
#include "replication/messages/CMessageList.h"

#include <tinyxml.h>

#include <algorithm>
#include <exception>

#include "data/ReplicationLink.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/AppFolders.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/threading/MultimediaTimer.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/MessageFiles.h"

namespace {

// "1 new comment in "Holiday"", "3 new comments in "Holiday"".
CString CountedNews(int count, const std::string& what, const CString& caption) {
  // The plural is a bare "s" after `what`, so callers must pass words that take one, such as "new
  // photo".
  CString text;
  if (count == 1) {
    text.Format("1 %s in \"%s\"", what.c_str(), caption.GetString());
  } else {
    text.Format("%d %ss in \"%s\"", count, what.c_str(), caption.GetString());
  }
  return text;
}

constexpr char kMessagesFile[] = "msg.dat";
constexpr char kExclusionsFile[] = "exclMesg.dat";

// The word becomes part of the message key, and the key is saved with the message. After a change
// of a word, MakeKey would no longer match the messages saved under the old one, so RemoveMessage
// would miss them.
struct KeyWord {
  int type;
  const char* word;
};
constexpr KeyWord kKeyWords[] = {
    {CMessageItem::kNewPhotos, "frame"},
    {CMessageItem::kNewComments, "comment"},
    {CMessageItem::kNewMembers, "subscriber"},
    {CMessageItem::kLoopDeleted, "loopdelete"},
    {CMessageItem::kChangedPhotos, "updatedframe"},
};

// No entry may use type 0, which OnNotification takes to mean that the event is not in this table.
struct EventType {
  const char* event;
  int type;
};
constexpr EventType kEventTypes[] = {
    {QVEvent::FrameAdded, CMessageItem::kNewPhotos},
    {QVEvent::CommentAdded, CMessageItem::kNewComments},
    {QVEvent::SubscriberAdded, CMessageItem::kNewMembers},
    {QVEvent::RemoteLoopRemoved, CMessageItem::kLoopDeleted},
    {QVEvent::FrameImageUpdated, CMessageItem::kChangedPhotos},
};

std::string GeneralSettingsKey() {
  return std::string(GetRegistryRoot()) + "\\Settings\\General";
}

// Bag values follow the publishers' convention: numbers and flags are DWORD,
// texts CString.
const DWORD* NumberValue(CPropertyBag& bag, const char* key) {
  return static_cast<const DWORD*>(bag.GetValue(key));
}

CString TextValue(CPropertyBag& bag, const char* key) {
  const auto* text = static_cast<const CString*>(bag.GetValue(key));
  return text ? *text : CString();
}

// False only when the bag says the loop does not exist.
bool LoopMayExist(CPropertyBag& bag) {
  const DWORD* exists = NumberValue(bag, QVBagKey::LoopExist);
  return !exists || *exists != 0;
}

class ProcessTimer : public IMessageTimer {
 public:
  UINT Start(UINT delayMs, UINT /*resolutionMs*/, std::function<void()> callback) override {
    return platform::StartTimer(delayMs, 0, std::move(callback));
  }
  void Kill(UINT timerId) override { platform::StopTimer(timerId); }
};

// Guards the two pointers below. Instance holds it while the constructor runs, and the constructor
// takes the list lock, so code that already holds a list lock must not wait for this mutex.
std::mutex g_instance_mutex;
std::shared_ptr<CMessageList> g_instance;
std::shared_ptr<IMessageTimer> g_test_timer;

}  // namespace

CMessageList* CMessageList::Instance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_instance) {
    std::shared_ptr<IMessageTimer> timer = g_test_timer;
    if (!timer) timer = std::make_shared<ProcessTimer>();
    // The shared pointer has to own the list from the start, because RestartTimerLocked calls
    // weak_from_this. The constructor is private, so make_shared cannot be used here.
    g_instance = std::shared_ptr<CMessageList>(new CMessageList(std::move(timer)));
  }
  // The raw pointer does not keep the list alive; callers must be done with it before
  // DestroyInstance runs.
  return g_instance.get();
}

void CMessageList::DestroyInstance() {
  std::shared_ptr<CMessageList> list;
  {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    // Emptying the global pointer under the mutex makes later calls of Notify find no list, while
    // the slow part, Close with its file write, runs after the mutex is free. A later call of
    // Instance would create a new list.
    list = std::move(g_instance);
  }
  // A listener or timer call still running keeps the object alive; Close
  // makes it inert first.
  if (list) list->Close();
}

void CMessageList::Notify(const CString& eventName, CPropertyBag* bag) {
  std::shared_ptr<CMessageList> list;
  {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    // The copy keeps the list alive through the call even if DestroyInstance runs meanwhile. The
    // mutex is released first because handling an event can post another one, and a post that came
    // back here on the same thread would lock a non-recursive mutex twice.
    list = g_instance;
  }
  if (list) list->OnNotification(eventName, bag);
}

void CMessageList::SetTimerForTesting(std::shared_ptr<IMessageTimer> timer) {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  g_test_timer = std::move(timer);
}

CMessageList::CMessageList(std::shared_ptr<IMessageTimer> timer) : timer_(std::move(timer)) {
  RegKey general;
  // If the key cannot be opened, the defaults in the class stand, which leave the threshold event
  // off. Once it is open, a NotifyUpdates value other than 1 counts as off.
  if (general.Open(HKEY_CURRENT_USER, GeneralSettingsKey().c_str(), KEY_ALL_ACCESS)) {
    notify_updates_ = general.ReadDword("NotifyUpdates", 1) == 1;
    minimum_message_count_ = static_cast<int>(general.ReadDword("MinimumMessageCount", 1));
  }

  TIMECAPS caps;
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
    // Asks for 1000 ms but stays within the device's range: with a range of 1 to 500 the result is
    // 500. The value is kept because timeEndPeriod in Close must get the same number; it stays 0
    // if the query fails, and Close then skips that call.
    timer_resolution_ = std::min<UINT>(caps.wPeriodMax, std::max<UINT>(caps.wPeriodMin, 1000));
    timeBeginPeriod(timer_resolution_);
  }

  // The data service's data folder is this same folder.
  const CString dataFolder = GetAppDataFolder();
  // With no data folder the path stays empty, and loading and saving both do without files.
  if (!dataFolder.IsEmpty()) db_folder_ = dataFolder.str() + "/DB";
  LoadMessages();
  LoadExclusionList();
}

// Saving and ending the timer period are the work of Close, so DestroyInstance must run before the
// process ends or unsaved messages are lost.
CMessageList::~CMessageList() = default;

void CMessageList::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (closed_) return;
    // Set before the save, so that an event still being handled on another thread can add nothing
    // between SaveMessages and ClearMessages. It also makes a second Close return at once.
    closed_ = true;
    if (timer_id_) timer_->Kill(timer_id_);
    timer_id_ = 0;
    ++timer_generation_;
  }
  if (timer_resolution_) timeEndPeriod(timer_resolution_);
  // Runs outside the list lock because SaveMessages takes the file lock first and the list lock
  // second. Clearing before this call would write an empty list.
  SaveMessages();
  ClearMessages();
}

void CMessageList::SetDataServer(CDataServer* server) {
  server_ = server;
}

CDataServer* CMessageList::Server() const {
  // Read once into a local, so the null test and the returned pointer agree even if SetDataServer
  // runs in between.
  CDataServer* server = server_;
  return server ? server : CDataServer::Instance();
}

CString CMessageList::MakeKey(int loopId, int type) {
  for (const KeyWord& entry : kKeyWords) {
    if (entry.type == type) {
      CString key;
      key.Format("%d-%s", loopId, entry.word);
      return key;
    }
  }
  return CString();
}

void CMessageList::OnNotification(const CString& eventName, CPropertyBag* bag) {
  if (!bag) return;
  int type = 0;
  for (const EventType& entry : kEventTypes) {
    if (eventName.CompareNoCase(entry.event) == 0) type = entry.type;
  }
  if (type == 0) return;
  {
    // An early way out that spares the reads of the data service. The list may still close during
    // those reads, so the storing methods test closed_ again.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (closed_) return;
  }
  // Comes before the message is built, because the count put into the message depends on it. An
  // event that ends up making no message therefore still counts as the last event.
  SetLastEvent(eventName);
  // The poster of the event must not fail because its message could not be
  // made.
  try {
    switch (type) {
      case CMessageItem::kNewPhotos:
      case CMessageItem::kChangedPhotos:
        AddPhotoMessage(*bag, type);
        break;
      case CMessageItem::kNewComments:
        AddCommentMessage(*bag);
        break;
      case CMessageItem::kNewMembers:
        AddMemberMessage(*bag);
        break;
      case CMessageItem::kLoopDeleted:
        AddLoopDeletedMessage(*bag);
        break;
    }
  } catch (const std::exception& e) {
    GetLogger()->Error("The message list made no message for %s: %s", eventName.GetString(),
                       e.what());
  }
}

void CMessageList::SetLastEvent(const CString& eventName) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A count covers one kind of event in a row: after three comments in a loop the count is 3, and
  // a photo added next starts again at 1.
  if (last_event_.IsEmpty() || last_event_ != eventName) group_count_ = 0;
  last_event_ = eventName;
}

void CMessageList::AddPhotoMessage(CPropertyBag& bag, int type) {
  if (!LoopMayExist(bag)) return;
  const DWORD* loop_id = NumberValue(bag, QVBagKey::LoopId);
  const DWORD* frame_id = NumberValue(bag, QVBagKey::FrameId);
  if (!loop_id || !frame_id) return;
  auto loop = std::make_shared<CLoopItem>();
  auto frame = std::make_shared<CFrameItem>();
  CDataServer* server = Server();
  if (!server->GetLoopById(*loop_id, loop)) return;
  if (!server->GetFrameById(*loop_id, *frame_id, frame)) return;
  // The user's own photos are no news to the user.
  if (frame->IsMyFrame()) return;

  CMessageItem message;
  message.SetLoopId(static_cast<int>(loop->GetLocalId()));
  message.SetFrameId(static_cast<int>(frame->GetLocalId()));
  message.SetAuthor(frame->GetAuthorName());
  message.SetMessageType(type);
  message.SetLoopType(loop->GetLoopType());
  message.SetLoopTitle(loop->GetCaption());
  const char* word = type == CMessageItem::kNewPhotos ? "new" : "updated";
  const CString caption = loop->GetCaption();
  // Two ids go on from here: the loop id from the bag decides the group, while the local id set in
  // the message becomes part of its key.
  AddGroupedMessage(static_cast<int>(*loop_id), message, [&](int count) {
    return CountedNews(count, std::string(word) + " photo", caption);
  });
}

void CMessageList::AddCommentMessage(CPropertyBag& bag) {
  if (!LoopMayExist(bag)) return;
  const DWORD* loop_id = NumberValue(bag, QVBagKey::LoopId);
  const DWORD* comment_id = NumberValue(bag, QVBagKey::CommentId);
  if (!loop_id || !comment_id) return;
  auto loop = std::make_shared<CLoopItem>();
  auto comment = std::make_shared<CCommentItem>();
  CDataServer* server = Server();
  if (!server->GetLoopById(*loop_id, loop)) return;
  if (!server->GetCommentById(*comment_id, comment)) return;

  CMessageItem message;
  message.SetLoopId(static_cast<int>(loop->GetLocalId()));
  message.SetFrameId(static_cast<int>(comment->GetFrameId()));
  message.SetAuthor(comment->GetAuthorName());
  message.SetMessageType(CMessageItem::kNewComments);
  message.SetLoopType(loop->GetLoopType());
  message.SetLoopTitle(loop->GetCaption());
  const CString caption = loop->GetCaption();
  AddGroupedMessage(static_cast<int>(*loop_id), message,
                    [&](int count) { return CountedNews(count, "new comment", caption); });
}

void CMessageList::AddMemberMessage(CPropertyBag& bag) {
  if (!LoopMayExist(bag)) return;
  const DWORD* loop_id = NumberValue(bag, QVBagKey::LoopId);
  if (!loop_id) return;
  auto loop = std::make_shared<CLoopItem>();
  if (!Server()->GetLoopById(*loop_id, loop)) return;
  // Members joining are news only to the loop's owner.
  if (loop->GetLoopType() != 1) return;

  CMessageItem message;
  message.SetLoopId(static_cast<int>(loop->GetLocalId()));
  message.SetFrameId(0);
  message.SetAuthor(TextValue(bag, QVBagKey::SubscriberName));
  message.SetMessageType(CMessageItem::kNewMembers);
  message.SetLoopType(loop->GetLoopType());
  message.SetLoopTitle(loop->GetCaption());
  const CString caption = loop->GetCaption();
  AddGroupedMessage(static_cast<int>(*loop_id), message,
                    [&](int count) { return CountedNews(count, "new member", caption); });
}

void CMessageList::AddLoopDeletedMessage(CPropertyBag& bag) {
  const DWORD* loop_id = NumberValue(bag, QVBagKey::LoopId);
  if (!loop_id) return;
  const CString caption = TextValue(bag, QVBagKey::LoopCaption);
  CMessageItem message;
  // The message points to no loop, since the loop is gone, and nothing is looked up: the caption
  // comes from the bag. The key below still uses the bag's loop id, so the messages of two deleted
  // loops do not replace each other.
  message.SetLoopId(0);
  message.SetFrameId(0);
  message.SetMessageType(CMessageItem::kLoopDeleted);
  message.SetLoopType(0);
  message.SetCount(1);
  message.SetLoopTitle(caption);
  CString text;
  text.Format("Loop \"%s\" has been deleted", caption.GetString());
  message.SetMessage(text);
  AddSingleMessage(MakeKey(static_cast<int>(*loop_id), CMessageItem::kLoopDeleted), message);
}

void CMessageList::AddGroupedMessage(int groupLoopId,
                                     CMessageItem message,
                                     const std::function<CString(int count)>& text) {
  const CString key = MakeKey(message.GetLoopId(), message.GetMessageType());
  bool threshold = false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (closed_) return;
    // Counting, making the text and storing happen under one lock, so the number in the text
    // matches the stored count. Three comments in a row for a loop with local id 7 replace one
    // another under "7-comment", and the last one says "3 new comments".
    CountInGroupLocked(groupLoopId);
    message.SetCount(group_count_);
    message.SetMessage(text(group_count_));
    threshold = StoreLocked(key, message);
  }
  // Posted after the lock is released; otherwise a listener that waits for another thread could
  // hang if that thread needs the list.
  if (threshold) PostThreshold(key);
}

void CMessageList::AddSingleMessage(const CString& key, const CMessageItem& message) {
  bool threshold = false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (closed_) return;
    // A deleted loop counts as a group of its own and leaves the group's loop id as it was.
    ++num_new_messages_;
    threshold = StoreLocked(key, message);
  }
  if (threshold) PostThreshold(key);
}

bool CMessageList::StoreLocked(const CString& key, const CMessageItem& message) {
  PutMessageLocked(key.str(), message);
  RestartTimerLocked();
  // Counts stored messages, replacements included. With a minimum of 3 the third one answers true
  // and the count starts over; with a minimum of 1 or less each one does. The count also rises
  // while notify_updates_ is off, so the first message after it is switched on can reach the
  // threshold at once.
  ++threshold_counter_;
  bool threshold = false;
  if (notify_updates_ && threshold_counter_ >= minimum_message_count_) {
    threshold_counter_ = 0;
    threshold = true;
  }
  EnforceCapLocked();
  return threshold;
}

void CMessageList::PostThreshold(const CString& key) {
  // The key lets a listener fetch the message with GetMessage, which answers false if the message
  // has been removed by then.
  PostNotification(QVEvent::NewMessageThreshold, QVBagKey::notifyKey, key, "end");
}

// Loop id 0 means that no group has begun. For events in loops 7, 7 and 9 the group count runs 1,
// 2, 1, and the number of new messages rises by one for the first and the third.
void CMessageList::CountInGroupLocked(int loopId) {
  if (group_loop_id_ == 0) {
    group_loop_id_ = loopId;
    ++num_new_messages_;
  } else if (group_loop_id_ != loopId) {
    ++num_new_messages_;
    group_loop_id_ = loopId;
    group_count_ = 0;
  }
  ++group_count_;
}

void CMessageList::PutMessageLocked(const std::string& key, const CMessageItem& message) {
  auto existing = messages_.find(key);
  // The old entry has to go first: its place in view_ is found from its own time and sequence, and
  // overwriting it would leave a stale row behind. The new sequence number also puts a replacement
  // ahead of others from the same second.
  if (existing != messages_.end()) EraseLocked(existing);
  const uint64_t sequence = next_sequence_++;
  messages_.emplace(key, Entry{message, sequence});
  view_.emplace(ViewKey{message.GetTimeStamp(), sequence}, key);
}

void CMessageList::EraseLocked(std::map<std::string, Entry>::iterator it) {
  // The view key is built from the entry, so this must come before the entry itself is erased.
  view_.erase(ViewKey{it->second.message.GetTimeStamp(), it->second.sequence});
  messages_.erase(it);
}

void CMessageList::EnforceCapLocked() {
  while (messages_.size() > kMaxMessages && !view_.empty()) {
    // view_ sorts the newest first, so its last row is the oldest message. The loop's test for an
    // empty view keeps std::prev valid.
    auto oldest = std::prev(view_.end());
    auto it = messages_.find(oldest->second);
    if (it == messages_.end()) {
      // Dropping a row that has no message makes sure that each pass removes something and the
      // loop ends.
      view_.erase(oldest);
      continue;
    }
    EraseLocked(it);
  }
}

void CMessageList::RestartTimerLocked() {
  // Each stored message starts the full delay again: messages at 0, 0.6 and 1.2 seconds lead to
  // one event at about 2.2 seconds.
  if (timer_id_) timer_->Kill(timer_id_);
  // A callback of a killed timer that already began finds the generation
  // changed and posts nothing.
  const uint64_t generation = ++timer_generation_;
  // A waiting timer does not keep the list alive; the callback takes a shared pointer just for its
  // own run. For weak_from_this to work, a shared pointer must already own the list, so this
  // method must not be called from the constructor.
  std::weak_ptr<CMessageList> self = weak_from_this();
  timer_id_ = timer_->Start(kNewMessageDelayMs, timer_resolution_, [self, generation] {
    if (std::shared_ptr<CMessageList> list = self.lock()) list->OnTimer(generation);
  });
  if (timer_id_ == 0) GetLogger()->Error("The message list could not start its timer.");
}

void CMessageList::OnTimer(uint64_t generation) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A late callback must also leave timer_id_ alone: it holds the id of the newer timer by then,
    // and clearing it would stop RestartTimerLocked and Close from killing that timer.
    if (closed_ || generation != timer_generation_) return;
    timer_id_ = 0;
  }
  CDataServer::PostEmptyNotification(QVEvent::NewMessage);
}

bool CMessageList::GetFirstMessage(CMessageItem& message) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The list has a single walk, shared by its callers: another GetFirstMessage drops the old copy
  // and starts over. Messages stored or removed during a walk do not show up in it.
  walk_.clear();
  walk_position_ = 0;
  walking_ = false;
  if (view_.empty()) return false;
  walk_.reserve(view_.size());
  for (const auto& [viewKey, key] : view_) {
    auto it = messages_.find(key);
    if (it != messages_.end()) walk_.push_back(it->second.message);
  }
  if (walk_.empty()) return false;
  walking_ = true;
  message = walk_[walk_position_++];
  return true;
}

bool CMessageList::GetNextMessage(CMessageItem& message) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!walking_) return false;
  if (walk_position_ < walk_.size()) {
    message = walk_[walk_position_++];
    return true;
  }
  // Ends the walk and drops the copy, so further calls answer false until GetFirstMessage starts a
  // new one.
  walking_ = false;
  walk_.clear();
  walk_position_ = 0;
  return false;
}

bool CMessageList::GetMessage(const CString& key, CMessageItem& message) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = messages_.find(key.str());
  if (it == messages_.end()) return false;
  message = it->second.message;
  return true;
}

void CMessageList::RemoveMessage(int loopId, int type) {
  const CString key = MakeKey(loopId, type);
  if (key.IsEmpty()) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = messages_.find(key.str());
  if (it != messages_.end()) EraseLocked(it);
}

void CMessageList::ClearMessages() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A running walk, the count of new messages and a started timer are left as they are.
  messages_.clear();
  view_.clear();
}

int CMessageList::GetNumNewMessages() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return num_new_messages_;
}

void CMessageList::ResetNumNewMessages() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  num_new_messages_ = 0;
}

void CMessageList::ResetPhotoCounter() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Affects whichever kind of message is being counted, not photos alone: the next grouped message
  // starts again at 1.
  group_count_ = 0;
}

void CMessageList::SetNotifyUpdates(bool notify) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    notify_updates_ = notify;
  }
  // The registry is written after the lock is released, so events need not wait for it.
  RegKey general;
  if (general.Open(HKEY_CURRENT_USER, GeneralSettingsKey().c_str(), KEY_ALL_ACCESS, true)) {
    general.WriteDword("NotifyUpdates", notify ? 1 : 0);
  }
}

void CMessageList::SetMinimumMessageCount(int count) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    minimum_message_count_ = count;
  }
  RegKey general;
  if (general.Open(HKEY_CURRENT_USER, GeneralSettingsKey().c_str(), KEY_ALL_ACCESS, true)) {
    general.WriteDword("MinimumMessageCount", static_cast<DWORD>(count));
  }
}

bool CMessageList::GetNotifyUpdates() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return notify_updates_;
}

int CMessageList::GetMinimumMessageCount() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return minimum_message_count_;
}

std::string CMessageList::MessagesPath() const {
  return db_folder_.empty() ? std::string() : db_folder_ + "/" + kMessagesFile;
}

std::string CMessageList::ExclusionsPath() const {
  return db_folder_.empty() ? std::string() : db_folder_ + "/" + kExclusionsFile;
}

bool CMessageList::SaveMessages() {
  const std::string path = MessagesPath();
  if (path.empty()) {
    GetLogger()->Error("The messages were not saved: there is no data folder.");
    return true;
  }
  std::lock_guard<std::mutex> fileLock(file_lock_);
  std::vector<message_files::StoredMessage> messages;
  int unread = 0;
  {
    // The list lock covers just the copying, so a slow disk does not hold up events. The file
    // lock, held since before the copy, keeps concurrent saves in order.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    unread = num_new_messages_;
    messages.reserve(messages_.size());
    for (const auto& [key, entry] : messages_)
      messages.push_back({key, entry.message});
  }
  std::string reason;
  if (!message_files::ReplaceFile(path, message_files::WriteMessages(unread, messages), reason)) {
    GetLogger()->Error("Could not write the messages to [%s]: %s", path.c_str(), reason.c_str());
  }
  return true;
}

void CMessageList::LoadMessages() {
  const std::string path = MessagesPath();
  if (path.empty()) return;
  TiXmlDocument document;
  std::string reason;
  const message_files::ReadResult result = message_files::ReadXmlFile(path, document, reason);
  if (result == message_files::ReadResult::kMissing) return;
  if (result == message_files::ReadResult::kRejected) {
    // The log text reads "it" and then the reason, so ReadXmlFile has to word its reasons to
    // follow that.
    GetLogger()->Warning("Ignoring the messages file [%s]: it %s", path.c_str(), reason.c_str());
    return;
  }
  int unread = 0;
  std::vector<message_files::StoredMessage> messages;
  if (!message_files::ReadMessages(document, unread, messages)) {
    GetLogger()->Warning("Ignoring the messages file [%s]: its root is <%s>", path.c_str(),
                         document.RootElement()->Value());
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  num_new_messages_ = unread;
  // Goes around StoreLocked, so loading starts no timer and reaches no threshold. Sequence numbers
  // follow the order in the file: of two messages from the same second, the later in the file
  // comes first in a walk. If a key appears twice, the last one stays.
  for (const message_files::StoredMessage& stored : messages)
    PutMessageLocked(stored.key, stored.message);
  // A file written elsewhere may hold more than the list keeps.
  EnforceCapLocked();
}

void CMessageList::ClearExclusionList() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  excluded_.clear();
}

void CMessageList::AddExcludedLoop(int loopId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  excluded_.push_back(loopId);
}

bool CMessageList::IsLoopExcluded(int loopId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return std::find(excluded_.begin(), excluded_.end(), loopId) != excluded_.end();
}

void CMessageList::SaveExclusionList() {
  const std::string path = ExclusionsPath();
  if (path.empty()) {
    GetLogger()->Error("The excluded loops were not saved: there is no data folder.");
    return;
  }
  // The same lock serves both files, so a save of the messages and one of the excluded loops wait
  // for each other.
  std::lock_guard<std::mutex> fileLock(file_lock_);
  std::vector<int> excluded;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    excluded = excluded_;
  }
  std::string reason;
  if (!message_files::ReplaceFile(path, message_files::WriteExcludedLoops(excluded), reason)) {
    GetLogger()->Error("Could not write the excluded loops to [%s]: %s", path.c_str(),
                       reason.c_str());
  }
}

void CMessageList::LoadExclusionList() {
  const std::string path = ExclusionsPath();
  if (path.empty()) return;
  TiXmlDocument document;
  std::string reason;
  const message_files::ReadResult result = message_files::ReadXmlFile(path, document, reason);
  if (result == message_files::ReadResult::kMissing) return;
  if (result == message_files::ReadResult::kRejected) {
    GetLogger()->Warning("Ignoring the excluded loops file [%s]: it %s", path.c_str(),
                         reason.c_str());
    return;
  }
  std::vector<int> loopIds;
  if (!message_files::ReadExcludedLoops(document, loopIds)) {
    GetLogger()->Warning("Ignoring the excluded loops file [%s]: its root is <%s>", path.c_str(),
                         document.RootElement()->Value());
    return;
  }
  // Merges instead of replacing: a list of 3 and 5 with a file of 5 and 8 becomes 3, 5, 8. A
  // caller that wants exactly what the file holds must call ClearExclusionList first.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (int loop_id : loopIds) {
    if (std::find(excluded_.begin(), excluded_.end(), loop_id) == excluded_.end()) {
      excluded_.push_back(loop_id);
    }
  }
}
