#pragma once
// What the replication tests share: the service stand-in in the test's world
// with the settings that point the program at it, clients registered the
// way the data service registers them, waits that are recorded instead of
// slept through, and the events the data layers post.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/model/CCommentItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/StopCondition.h"
#include "platform/CString.h"
#include "platform/inet/ConnectedState.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/manager/ReplicationTimings.h"
#include "testsupport/LocalService.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/TestTls.h"
#include "webservice/rest/CSessionAgent.h"
#include "webservice/session/CSessionPolicy.h"

namespace rtest {

// Records every wait the engine asks for and waits a moment for real, so a
// stop still ends it and a retry loop never spins.
class RecordedWaits {
 public:
  ReplicationTimings Timings(ReplicationTimings timings = {}) {
    timings.wait = [this](CStopEvent& stop, DWORD milliseconds) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        waits_.push_back(milliseconds);
      }
      ReplicationTimings real;
      return real.Wait(stop, std::min<DWORD>(milliseconds, 2));
    };
    return timings;
  }
  std::vector<DWORD> Waits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<DWORD> waits_;
};

// One posted event, with its bag read out.
struct PostedEvent {
  std::string name;
  std::string message;  // "MesgStr"
};

// Listens to PostNotification for the life of the object.
class EventLog {
 public:
  EventLog() {
    SetNotificationListener([this](const CString& name, CPropertyBag* bag) {
      PostedEvent event{name.str(), ""};
      if (bag) {
        if (auto* text = static_cast<CString*>(bag->GetValue("MesgStr")))
          event.message = text->str();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    });
  }
  ~EventLog() { SetNotificationListener(nullptr); }
  std::vector<PostedEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t Count(const std::string& name) {
    size_t count = 0;
    for (const PostedEvent& event : Events())
      count += event.name == name ? 1 : 0;
    return count;
  }

 private:
  std::mutex mutex_;
  std::vector<PostedEvent> events_;
};

// A one-shot gate a test function waits at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Bounded, so a broken test fails instead of hanging.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class ServiceWorldTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY"}) {
      world.SetEnv(name, std::nullopt);
    }
    qvtest::TrustCaFile(service.CaFile());
    RegKey machine;
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    machine.WriteString("SiteHost", service.Host().c_str());
    machine.WriteDword("SitePort", service.TlsPort());
    platform::ForceConnectedStateForTesting(true);
  }
  void TearDown() override {
    SetSessionPolicy(nullptr);
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  // A policy pointed at the stand-in, as the data service sets it up.
  std::shared_ptr<CSessionPolicy> NewPolicy() const {
    auto policy = std::make_shared<CSessionPolicy>();
    CHttpServiceConfig endpoint;
    endpoint.user_agent = "Quorvale/test";
    endpoint.secure_host = service.Host();
    endpoint.secure_port = service.TlsPort();
    endpoint.host = service.Host();
    endpoint.port = service.TlsPort();
    endpoint.timeout_ms = 10000;
    policy->SetEndpoint(endpoint);
    policy->SetSleeperForTesting([](std::chrono::milliseconds) {});
    return policy;
  }

  // A registered client without a session yet.
  std::shared_ptr<CSessionPolicy> NewClient() const {
    std::shared_ptr<CSessionPolicy> policy = NewPolicy();
    const DWORD id = policy->RegisterClient();
    const std::string key = policy->GetSecretKey();
    const std::string serial = policy->GetSerialNumber();
    policy->SetClientId(id);
    policy->SetSecretKey(key);
    if (!serial.empty()) policy->SetSerialNumber(serial);
    return policy;
  }

  // A loop of the client's own on the stand-in with `count` comments; the
  // service ids of the loop and the comments.
  struct ServiceLoop {
    DWORD loop_id = 0;
    std::vector<DWORD> comment_ids;
  };
  static ServiceLoop NewLoopWithComments(std::shared_ptr<CSessionPolicy> policy, int count) {
    EXPECT_EQ(policy->EnsureSession(), CSessionPolicy::kSessionValid);
    CSessionAgent agent(policy);
    agent.OpenService(false);
    ServiceLoop made;
    CLoopItem loop;
    loop.SetCaption("Replicated");
    agent.CreateLoop(loop);
    made.loop_id = loop.GetLoopId();
    for (int i = 0; i < count; ++i) {
      CCommentItem comment;
      comment.SetLoopId(made.loop_id);
      comment.SetCommentText("comment " + std::to_string(i));
      agent.CreateComment(comment);
      made.comment_ids.push_back(comment.GetCommentId());
    }
    return made;
  }

  // The stand-in's log lines for a method and path, in order.
  std::vector<devservice::LogEntry> Logged(const std::string& method,
                                           const std::string& path) const {
    std::vector<devservice::LogEntry> found;
    for (const devservice::LogEntry& entry : service.RequestLog()) {
      if (entry.method == method && entry.path == path) found.push_back(entry);
    }
    return found;
  }

  devservice::FaultRule Fault(const std::string& method,
                              const std::string& path,
                              int status,
                              int count = 1) const {
    devservice::FaultRule rule;
    rule.method = method;
    rule.pathPattern = path;
    rule.status = status;
    rule.count = count;
    return rule;
  }

  static std::string CommentPath(DWORD client, DWORD loop, DWORD comment) {
    return CSessionAgent::comment_path(client, loop, comment);
  }

  qvtest::LocalService service{world};
};

}  // namespace rtest
