/*
 * Holds the data of one photo, moves it to and from a flat variant array, and works out what a
 * click on the photo means. Copying, comparing, resetting and archiving each list the fields by
 * hand, so a new field has to be added to each list it belongs in, and to GetFieldCount when it is
 * archived. ParseFrameClickAction sorts the URL text into an action, and IsNew uses that answer
 * together with the dates and one interval shared by the whole process.
 */
#include "data/model/CFrameItem.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <string_view>

#include "data/model/ArchiveFields.h"

namespace {

// In seconds: 2 days of 86400.
constexpr DWORD kDefaultNewTimeInterval = 172800;
// Atomic, so one thread may change the interval while others are inside IsNew.
std::atomic<DWORD> new_time_interval{kDefaultNewTimeInterval};

constexpr std::string_view kCommandPrefix = "qv://";

struct NamedCommand {
  std::string_view name;
  int action;
};

// Compared exactly; "OpenZoomView" and "JoinLoop" are handled before these.
constexpr NamedCommand kCommands[] = {
    {"AddPhotos", kClickAddPhotos},       {"CreateLoop", kClickCreateLoop},
    {"AddComment", kClickAddComment},     {"ShareLoop", kClickShareLoop},
    {"GetMoreLoops", kClickGetMoreLoops}, {"LoopsOptionsAndMembers", kClickLoopsOptionsAndMembers},
    {"DeleteLoop", kClickDeleteLoop},     {"HideLoop", kClickHideLoop},
    {"NoClick", kClickNoClick},           {"SetScreenSaver", kClickSetScreenSaver},
};

// Folds only A to Z, so the result does not depend on the locale. The size test comes first
// because the loop indexes b by the length of a.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// atoi: leading white space, an optional sign, digits up to the first other
// character; no digits give 0. Out-of-range values saturate.
int ParseDecimal(std::string_view text) {
  size_t i = 0;
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Wider than int, so one more digit can be added before the range test. "-2147483648" reaches
  // INT_MAX + 1, which does not stop the loop, and negates to exactly INT_MIN. "99999999999" stops
  // after ten digits and ends as INT_MAX.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Splits text at its last '#' into first and second; false when there is none.
bool SplitAtLastHash(std::string_view text, CString& first, CString& second) {
  // Searching from the end leaves an earlier '#' in the first part: "page#top#Show" gives
  // "page#top" and "Show". A trailing '#' gives an empty second part.
  size_t hash = text.rfind('#');
  if (hash == std::string_view::npos) return false;
  first = CString(text.substr(0, hash));
  second = CString(text.substr(hash + 1));
  return true;
}

}  // namespace

// The base starts out default, and CopyFrom then fills both the base part and the frame fields.
// Inside a constructor the call reaches CFrameItem's own CopyFrom, even while a derived record is
// being built.
CFrameItem::CFrameItem(const CFrameItem& other) : CDataItem() {
  CopyFrom(other);
}

// Does not go through the virtual CopyFrom, so a derived record assigned as a CFrameItem does not
// run its own override.
CFrameItem& CFrameItem::operator=(const CFrameItem& other) {
  CopyBaseFrom(other);
  CopyFrameFields(other);
  return *this;
}

CFrameItem::~CFrameItem() = default;

CDataObject* CFrameItem::CreateInstance() const {
  return new CFrameItem();
}

// Restores the values of the member initializers; saveable_ is the one field here whose default is
// not zero, false or empty.
void CFrameItem::Reset() {
  ResetBase();
  local_id_ = 0;
  frame_id_ = 0;
  loop_id_ = 0;
  caption_.Empty();
  order_num_ = 0;
  rotation_ = 0;
  url_.Empty();
  creation_date_ = 0;
  expiration_date_ = 0;
  updated_frame_date_ = 0;
  saveable_ = true;
  my_frame_ = false;
  author_name_.Empty();
  thumb_image_url_.Empty();
  zoom_image_url_.Empty();
  zoom_ad_url_.Empty();
  thumb_image_width_ = 0;
  thumb_image_path_.Empty();
}

// An object of another class still goes to the base copy, but the frame fields then keep their old
// values.
void CFrameItem::CopyFrom(const CDataObject& other) {
  CDataItem::CopyFrom(other);
  if (const auto* frame = dynamic_cast<const CFrameItem*>(&other)) CopyFrameFields(*frame);
}

void CFrameItem::CopyFrameFields(const CFrameItem& o) {
  local_id_ = o.local_id_;
  frame_id_ = o.frame_id_;
  loop_id_ = o.loop_id_;
  caption_ = o.caption_;
  order_num_ = o.order_num_;
  rotation_ = o.rotation_;
  url_ = o.url_;
  creation_date_ = o.creation_date_;
  expiration_date_ = o.expiration_date_;
  updated_frame_date_ = o.updated_frame_date_;
  saveable_ = o.saveable_;
  my_frame_ = o.my_frame_;
  author_name_ = o.author_name_;
  thumb_image_url_ = o.thumb_image_url_;
  zoom_image_url_ = o.zoom_image_url_;
  zoom_ad_url_ = o.zoom_ad_url_;
  thumb_image_width_ = o.thumb_image_width_;
  thumb_image_path_ = o.thumb_image_path_;
}

// Compares the frame fields only, not those of CDataItem. updated_frame_date_ counts here although
// it is not archived, so a frame with that date set differs from its copy read back from an
// archive.
bool CFrameItem::IsEqual(const CDataObject& other) const {
  const auto* o = dynamic_cast<const CFrameItem*>(&other);
  return o && local_id_ == o->local_id_ && frame_id_ == o->frame_id_ && loop_id_ == o->loop_id_ &&
         caption_ == o->caption_ && order_num_ == o->order_num_ && rotation_ == o->rotation_ &&
         url_ == o->url_ && creation_date_ == o->creation_date_ &&
         expiration_date_ == o->expiration_date_ && updated_frame_date_ == o->updated_frame_date_ &&
         saveable_ == o->saveable_ && my_frame_ == o->my_frame_ &&
         author_name_ == o->author_name_ && thumb_image_url_ == o->thumb_image_url_ &&
         zoom_image_url_ == o->zoom_image_url_ && zoom_ad_url_ == o->zoom_ad_url_ &&
         thumb_image_width_ == o->thumb_image_width_ && thumb_image_path_ == o->thumb_image_path_;
}

// Leaves out the dates, the author, my_frame_ and the image fields, so a frame whose thumbnail
// path alone has changed still has the same content.
bool CFrameItem::IsSameContent(const CFrameItem& o) const {
  return local_id_ == o.local_id_ && frame_id_ == o.frame_id_ && loop_id_ == o.loop_id_ &&
         caption_ == o.caption_ && order_num_ == o.order_num_ && rotation_ == o.rotation_ &&
         url_ == o.url_ && saveable_ == o.saveable_;
}

void CFrameItem::SetLocalId(DWORD local_id, bool) {
  local_id_ = local_id;
}

// The 18 frame fields less updated_frame_date_. The number must match the writes in WriteFields.
int CFrameItem::GetFieldCount() const {
  return CDataItem::GetFieldCount() + 17;
}

// The base fields go first, and a value is known only by its position, so the order and types here
// must be those of ReadFields.
void CFrameItem::WriteFields(platform::VariantArray& array, LONG& index) const {
  CDataItem::WriteFields(array, index);
  archive::WriteUI4(array, index, local_id_);
  archive::WriteUI4(array, index, frame_id_);
  archive::WriteUI4(array, index, loop_id_);
  archive::WriteText(array, index, caption_);
  archive::WriteUI4(array, index, order_num_);
  archive::WriteI2(array, index, rotation_);
  archive::WriteText(array, index, url_);
  archive::WriteI4(array, index, creation_date_);
  archive::WriteI4(array, index, expiration_date_);
  archive::WriteBool(array, index, saveable_);
  archive::WriteBool(array, index, my_frame_);
  archive::WriteText(array, index, author_name_);
  archive::WriteText(array, index, thumb_image_url_);
  archive::WriteText(array, index, zoom_image_url_);
  archive::WriteText(array, index, zoom_ad_url_);
  archive::WriteUI4(array, index, thumb_image_width_);
  archive::WriteText(array, index, thumb_image_path_);
}

// Mirrors WriteFields call for call; one swapped or left out would shift the fields after it.
// updated_frame_date_ is not touched, so it is 0 only if the item was new or reset before the
// call.
void CFrameItem::ReadFields(const platform::VariantArray& array, LONG& index) {
  CDataItem::ReadFields(array, index);
  local_id_ = archive::ReadUI4(array, index);
  frame_id_ = archive::ReadUI4(array, index);
  loop_id_ = archive::ReadUI4(array, index);
  caption_ = archive::ReadText(array, index);
  order_num_ = archive::ReadUI4(array, index);
  rotation_ = archive::ReadI2(array, index);
  url_ = archive::ReadText(array, index);
  creation_date_ = archive::ReadI4(array, index);
  expiration_date_ = archive::ReadI4(array, index);
  saveable_ = archive::ReadBool(array, index);
  my_frame_ = archive::ReadBool(array, index);
  author_name_ = archive::ReadText(array, index);
  thumb_image_url_ = archive::ReadText(array, index);
  zoom_image_url_ = archive::ReadText(array, index);
  zoom_ad_url_ = archive::ReadText(array, index);
  thumb_image_width_ = archive::ReadUI4(array, index);
  thumb_image_path_ = archive::ReadText(array, index);
}

LONG CFrameItem::GetLastUpdateDate() const {
  return updated_frame_date_ != 0 ? updated_frame_date_ : creation_date_;
}

// The user's own frames are ruled out before the link is parsed, and the two text outputs are
// dropped because only the action matters.
bool CFrameItem::IsNew(long long now) const {
  CString first, second;
  if (my_frame_ || ParseFrameClickAction(url_, first, second) == kClickNoClick) return false;
  // The sum is made in long long so that a late date plus a large interval cannot wrap. With a
  // date of 1000000 and the default interval, the frame is new up to 1172799 and no longer at
  // 1172800.
  return now < static_cast<long long>(GetLastUpdateDate()) + GetNewTimeInterval();
}

bool CFrameItem::IsNew() const {
  return IsNew(static_cast<long long>(std::time(nullptr)));
}

DWORD CFrameItem::GetNewTimeInterval() {
  return new_time_interval.load();
}

void CFrameItem::SetNewTimeInterval(DWORD seconds) {
  new_time_interval.store(seconds);
}

// Prints the flags as 1 or 0 and leaves out updated_frame_date_.
void CFrameItem::Print(std::ostream& out) const {
  out << "************* CFrameItem *************\n"
      << "Local ID: " << local_id_ << "\n"
      << "Loop ID:  " << loop_id_ << "\n"
      << "Frame ID: " << frame_id_ << "\n"
      << "Caption: " << caption_.str() << "\n"
      << "Order: " << order_num_ << "\n"
      << "Rotation: " << rotation_ << "\n"
      << "URL: " << url_.str() << "\n"
      << "Creation Date: " << creation_date_ << "\n"
      << "Expiration Date: " << expiration_date_ << "\n"
      << "Saveable: " << (saveable_ ? 1 : 0) << "\n"
      << "MyFrame: " << (my_frame_ ? 1 : 0) << "\n"
      << "Author Name : " << author_name_.str() << "\n"
      << "Thumb Image URL: " << thumb_image_url_.str() << "\n"
      << "Zoom Image URL: " << zoom_image_url_.str() << "\n"
      << "Zoom Ad URL: " << zoom_ad_url_.str() << "\n"
      << "ThumbImage Width: " << thumb_image_width_ << "\n"
      << "ThumbImage Path: " << thumb_image_path_.str() << "\n"
      << "\n";
}

// The parts are cut as views of the link's text and copied only when an output is set, so first
// and second must be other objects than link.
int ParseFrameClickAction(const CString& link, CString& first, CString& second, int* number) {
  const std::string_view text = link.str();
  if (text.empty()) return kClickNone;
  if (text.find(kCommandPrefix) == std::string_view::npos) {
    // The whole link is the answer unless a '#' is found, in which case the split overwrites first
    // and sets second.
    first = link;
    SplitAtLastHash(text, first, second);
    return kClickWebLink;
  }
  // Links are written with the prefix at the start.
  const std::string_view command = text.substr(kCommandPrefix.size());
  // The prefix was found above, so the text is at least that long and substr cannot throw. Only
  // the first '?' divides name from parameter; a later one stays in the parameter.
  std::string_view name = command;
  std::string_view parameter;
  if (size_t query = command.find('?'); query != std::string_view::npos) {
    name = command.substr(0, query);
    parameter = command.substr(query + 1);
  }
  if (name == "OpenZoomView") {
    // The split does its work inside the condition. The branch is entered only for a parameter
    // without '#', which then goes to first whole; an empty parameter leaves both outputs alone.
    if (!parameter.empty() && !SplitAtLastHash(parameter, first, second)) {
      first = CString(parameter);
    }
    return kClickOpenZoomView;
  }
  if (EqualsNoCase(name, "JoinLoop")) {
    // For "JoinLoop?12/ab/c" the first slash divides, giving number 12 and first "ab/c". Without a
    // slash the action is still kClickJoinLoop but no output is set, so a caller that must notice
    // this has to preset them.
    if (size_t slash = parameter.find('/'); slash != std::string_view::npos) {
      if (number) *number = ParseDecimal(parameter.substr(0, slash));
      first = CString(parameter.substr(slash + 1));
    }
    return kClickJoinLoop;
  }
  // Case matters here, so "addphotos" ends as kClickNone, and a parameter after one of these names
  // is ignored.
  for (const NamedCommand& known : kCommands) {
    if (name == known.name) return known.action;
  }
  return kClickNone;
}
