// CSessionAgent::GetNotifications: the client's notification list.
#include <boost/lexical_cast.hpp>

#include "foundation/log/Logger.h"
#include "webservice/ResourcePath.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/CNotificationItem.h"
#include "webservice/json/JsonReaders.h"
#include "webservice/rest/CSessionAgent.h"
#include "webservice/session/RestCore.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

// Kinds whose "data" is an array with one element per changed object.
bool IsListType(int code) {
  // Add a kind here only if its data is an array: AppendNotification raises an error when a listed
  // kind carries other data, and passes the data of an unlisted kind on whole, as one item.
  switch (code) {
    case kResourceSubscriptionsAdded:
    case kResourceSubscriptionsChanged:
    case kResourceCommentsAdded:
    case kResourceCommentsChanged:
    case kResourceSubscribersAdded:
    case kResourceSubscribersChanged:
    case kResourceFramesAdded:
    case kResourceFramesDeleted:
    case kResourceFramesUpdated:
    case kResourceOwnerships:
      return true;
    default:
      return false;
  }
}

// Turns the conversion error of a malformed id into the session's JSON error, because
// ReadNotificationList catches only CSessionException and could not skip the notification
// otherwise.
CResourcePath ParseNotificationPath(const std::string& path, EUpdateType type) {
  try {
    return ParseResourcePath(path, type);
  } catch (const boost::bad_lexical_cast&) {
    RaiseJsonError("A notification was received with an id that is not a decimal number.");
  }
}

void AppendNotification(json_object* element, CNotificationList& list) {
  const EUpdateType type = ParseUpdateType(JsonGetString("type", element, std::string("invalid")));
  const std::string path = JsonGetString("path", element, std::string("invalid"));
  const bool visible = JsonGetBool("visible", element, true);
  json_object* data = nullptr;
  // `data` stays null when the element is no object, has no such member or holds a JSON null
  // there. Even a list kind then yields a single item, with the ids from its path.
  if (json_object_is_type(element, json_type_object)) {
    json_object_object_get_ex(element, "data", &data);
  }
  const CResourcePath resource = ParseNotificationPath(path, type);

  if (data && IsListType(resource.code)) {
    if (!json_object_is_type(data, json_type_array)) {
      RaiseJsonError("A notification was received without an array type.");
    }
    const size_t count = json_object_array_length(data);
    // Three changed objects give three items that share the code, the loop id and the visible
    // flag, each with its own id; an empty array gives none. json-c adds no reference for
    // `changed`, which still belongs to the parsed tree.
    for (size_t i = 0; i < count; ++i) {
      json_object* changed = json_object_array_get_idx(data, i);
      const DWORD id = static_cast<DWORD>(JsonGetInt("id", changed, 0));
      list.push_back(std::make_shared<CNotificationItem>(resource.code, resource.loop_id, id,
                                                         visible, changed));
    }
    return;
  }
  list.push_back(std::make_shared<CNotificationItem>(resource.code, resource.loop_id,
                                                     resource.frame_id, visible, data));
}

}  // namespace

void CSessionAgent::GetNotifications(const std::string& focus,
                                     const std::string& previous_etag,
                                     CNotificationList& items,
                                     std::string& etag,
                                     bool skip_unreadable) {
  // The request reads `previous` and writes `new_etag`, both copies, so one string can serve as
  // both arguments.
  const std::string previous = previous_etag;
  std::string new_etag = etag;
  const std::string answer =
      get_json_resource_version(Service(), client_path(Policy().GetClientId()) + "/notifications",
                                Policy(), previous, focus, &new_etag);

  // The list is read before the ETag is taken over. In the other order, a failed read would leave
  // the caller with the new ETag, and the next poll could miss notifications that were never
  // delivered.
  ReadNotificationList(answer, items, skip_unreadable);
  etag = new_etag;
}

void ReadNotificationList(const std::string& text, CNotificationList& items, bool skip_unreadable) {
  JsonPtr value;
  // An answer that is no JSON or no array fails as a whole; skip_unreadable covers single elements
  // only.
  if (!ParseJsonText(text, &value)) {
    RaiseJsonError("A set of notifications were received with an incorrect parse structure.");
  }
  if (!json_object_is_type(value.get(), json_type_array)) {
    RaiseJsonError("A set of notifications were received without an array type.");
  }
  CNotificationList list;
  const size_t count = json_object_array_length(value.get());
  for (size_t i = 0; i < count; ++i) {
    // One notification the client cannot read must not hold back the rest
    // of the batch (nor every later one: the ETag would never move on).
    CNotificationList read;
    // Items gather in `read` first, so if an element throws after appending some of its items,
    // those are dropped with it.
    try {
      AppendNotification(json_object_array_get_idx(value.get(), i), read);
    } catch (const CSessionException& e) {
      if (!skip_unreadable) throw;
      GetLogger()->Warning("Skipped a notification that cannot be read: %s",
                           e.GetMessage().c_str());
      continue;
    }
    list.insert(list.end(), read.begin(), read.end());
  }
  // The swap cannot throw, and the caller's former items are released with `list`.
  items.swap(list);
}
