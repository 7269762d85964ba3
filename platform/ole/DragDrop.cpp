#include "platform/ole/DragDrop.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/window/Backend.h"
#include "platform/window/Messages.h"

namespace {

// Turns the transport's drag-over / leave / drop into the four calls: the
// first drag-over of a drag enters, and the data object lives for the drag.
// On some displays the files come only with the drop; until then the data
// object offers the list but cannot give it.
class TargetAdapter final : public platform::DropTargetSink,
                            public std::enable_shared_from_this<TargetAdapter> {
 public:
  explicit TargetAdapter(IDropTarget* target) : target_(target) { target_->AddRef(); }
  ~TargetAdapter() override { target_->Release(); }

  DWORD DragOver(HWND, POINT point, const std::vector<std::string>& paths) override {
    auto self = shared_from_this();
    DWORD effect = DROPEFFECT_COPY;
    POINTL at{point.x, point.y};
    if (!data_) {
      data_ = platform::ole::FileDropData::Create(paths, paths.empty());
      if (FAILED(target_->DragEnter(data_.get(), MK_LBUTTON, at, &effect)))
        effect = DROPEFFECT_NONE;
    } else {
      if (!paths.empty()) data_->SetFiles(paths);
      if (FAILED(target_->DragOver(MK_LBUTTON, at, &effect))) effect = DROPEFFECT_NONE;
    }
    return effect & DROPEFFECT_COPY;
  }

  void DragLeave(HWND) override {
    auto self = shared_from_this();
    if (!data_) return;
    data_ = {};
    target_->DragLeave();
  }

  DWORD Drop(HWND, POINT point, const std::vector<std::string>& paths) override {
    auto self = shared_from_this();
    DWORD effect = DROPEFFECT_COPY;
    POINTL at{point.x, point.y};
    auto data = platform::ole::FileDropData::Create(paths);
    if (!data_) {
      // A drop without a drag before it still enters first.
      if (FAILED(target_->DragEnter(data.get(), MK_LBUTTON, at, &effect)) ||
          (effect & DROPEFFECT_COPY) == 0) {
        target_->DragLeave();
        return DROPEFFECT_NONE;
      }
      effect = DROPEFFECT_COPY;
    } else {
      data_->SetFiles(paths);
      data = data_;
      data_ = {};
    }
    if (FAILED(target_->Drop(data.get(), 0, at, &effect))) return DROPEFFECT_NONE;
    return effect & DROPEFFECT_COPY;
  }

 private:
  IDropTarget* target_;
  platform::ComPtr<platform::ole::FileDropData> data_;
};

struct Registrations {
  std::mutex mu;
  std::map<HWND, std::shared_ptr<TargetAdapter>> adapters;
};

Registrations& DropRegistrations() {
  static auto* registrations = new Registrations;
  return *registrations;
}

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  std::vector<std::shared_ptr<TargetAdapter>> dead;
  HRESULT hr = S_OK;
  {
    auto& registered = DropRegistrations();
    std::lock_guard<std::mutex> lock(registered.mu);
    // Windows destroyed without revoking: their targets are let go here.
    for (auto it = registered.adapters.begin(); it != registered.adapters.end();) {
      if (IsWindow(it->first)) {
        ++it;
      } else {
        dead.push_back(std::move(it->second));
        it = registered.adapters.erase(it);
      }
    }
    if (registered.adapters.count(hwnd)) {
      hr = DRAGDROP_E_ALREADYREGISTERED;
    } else {
      auto adapter = std::make_shared<TargetAdapter>(target);
      if (!platform::RegisterDropTarget(hwnd, adapter.get())) {
        hr = IsWindow(hwnd) ? DRAGDROP_E_ALREADYREGISTERED : DRAGDROP_E_INVALIDHWND;
        dead.push_back(std::move(adapter));
      } else {
        registered.adapters[hwnd] = std::move(adapter);
      }
    }
  }
  // Released outside the lock: a target's destructor may register again.
  dead.clear();
  return hr;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  std::shared_ptr<TargetAdapter> adapter;
  {
    auto& registered = DropRegistrations();
    std::lock_guard<std::mutex> lock(registered.mu);
    auto it = registered.adapters.find(hwnd);
    if (it == registered.adapters.end()) return DRAGDROP_E_NOTREGISTERED;
    adapter = std::move(it->second);
    registered.adapters.erase(it);
    platform::RevokeDropTarget(hwnd);
  }
  return S_OK;
}
