#pragma once
// Test helper: the events the data layers post, read out of their bags.
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "data/ReplicationLink.h"

namespace qvtest {

// The events posted while the object lives, with the numbers of their bags
// under the keys the table managers use.
class EventCapture {
 public:
  struct Event {
    std::string name;
    std::map<std::string, DWORD> numbers;
    bool operator==(const Event&) const = default;
  };
  EventCapture() {
    SetNotificationListener([this](const CString& name, CPropertyBag* bag) {
      Event event{name.str(), {}};
      for (const char* key : {"LoopId", "FrameId", "CommentId", "IsPlaying", "PlayLoop"}) {
        if (auto* value = bag ? static_cast<DWORD*>(bag->GetValue(key)) : nullptr)
          event.numbers[key] = *value;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    });
  }
  ~EventCapture() { SetNotificationListener(nullptr); }
  std::vector<Event> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

inline std::ostream& operator<<(std::ostream& out, const EventCapture::Event& e) {
  out << e.name;
  for (const auto& [key, value] : e.numbers)
    out << " " << key << "=" << value;
  return out;
}

}  // namespace qvtest
