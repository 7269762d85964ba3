// The data class proxies against a stand-in player on a private bus that
// answers what the real one never sends: archive bytes cut short or with an
// element type no archive holds, service errors with and without a code.
// The proxy must refuse the bytes, leave the caller's VARIANT alone and
// give the error information the screen saver reads.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "automation/FrameManagerProxy.h"
#include "automation/Names.h"
#include "automation/interfaces/org.quorvale.QvPlayer.ClassObject.xml.h"
#include "automation/interfaces/org.quorvale.QvPlayer.QVFrameManager.xml.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ipc/ArchiveBytes.h"
#include "platform/ipc/Bus.h"
#include "testsupport/PrivateBus.h"

namespace {

using namespace platform::ipc;

// What the stand-in answers GetAllFramesForLoop with, by loop id.
using Reply = std::variant<std::vector<uint8_t>, DbusError>;

// The stand-in on a thread of its own with a plain GLib loop.
class StandInPlayer {
 public:
  // The constructor returns only once the thread has exported both objects and holds the bus name,
  // or knows that an export failed. Until then it waits, so a test can call through a proxy right
  // after checking ok().
  StandInPlayer(const std::string& address, std::map<guint32, Reply> replies)
      : replies_(std::move(replies)) {
    // The thread's lambda takes this promise and the address by reference. Both outlive their use
    // there because the constructor waits on the future before it returns.
    std::promise<bool> ready;
    thread_ = std::thread([&] {
      context_ = g_main_context_new();
      // This comes before the exports and the name request, because GLib delivers callbacks to the
      // context that is the thread's default when they are registered. Pushing also makes this
      // thread the context's owner, which the destructor relies on.
      g_main_context_push_thread_default(context_);
      loop_ = g_main_loop_new(context_, FALSE);
      {
        auto bus = BusConnection::ForAddress(address);
        const std::string path = std::string(automation::kFrameManagerPath) + "/1";
        // CreateInstance gives the same path whatever the call, and the frame manager below is
        // exported at exactly that path.
        ExportedObject classObject(bus, automation::kFrameManagerPath,
                                   automation::interfaces::org_quorvale_QvPlayer_ClassObject,
                                   automation::kClassObjectInterface,
                                   {{"CreateInstance", [path](const Call&) -> Answer {
                                       return g_variant_new("(o)", path.c_str());
                                     }}});
        MethodTable methods;
        // The methods this test has no use for answer with an error, so a stray call shows up as a
        // failure instead of passing for a result.
        for (const char* name :
             {"GetFrameById", "GetThumbnailImage", "GetURLFrameImage", "GetFrameImage",
              "OnFrameAdded", "OnFrameRemoved", "OnFrameUpdated", "OnFrameThumbnailUpdated"}) {
          methods[name] = [](const Call&) -> Answer { return DbusError{kFailed, "unused"}; };
        }
        methods["GetAllFramesForLoop"] = [this](const Call& call) -> Answer {
          guint32 loop = 0;
          g_variant_get(call.args, "(u)", &loop);
          // at() throws for a loop id without an entry, so each loop the test asks for needs a
          // reply in the map.
          const Reply& reply = replies_.at(loop);
          if (const auto* error = std::get_if<DbusError>(&reply)) return *error;
          const auto& bytes = std::get<std::vector<uint8_t>>(reply);
          // The array constructor copies the bytes, so the reply doesn't depend on replies_ after
          // the return. "@ay" takes the finished array as it is and wraps it in the one-value
          // tuple.
          return g_variant_new("(@ay)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(),
                                                                  bytes.size(), 1));
        };
        ExportedObject instance(bus, path,
                                automation::interfaces::org_quorvale_QvPlayer_QVFrameManager,
                                automation::kFrameManagerInterface, std::move(methods));
        // A plain bool is enough: the callback that sets it runs inside the iterations below, on
        // this same thread. The main loop isn't running yet, so the context has to be turned by
        // hand.
        bool named = false;
        NameOwner owner(
            bus, automation::kPlayerBusName, [&] { named = true; }, nullptr);
        while (!named)
          g_main_context_iteration(context_, TRUE);
        ready.set_value(classObject.ok() && instance.ok());
        g_main_loop_run(loop_);
      }
      // The block above has closed by now, so the name, the exports and the connection are gone
      // before the loop and context they were served by.
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    });
    // Waiting here also makes the thread's writes to context_ and loop_ visible to this thread,
    // and the destructor reads both.
    ok_ = ready.get_future().get();
  }
  ~StandInPlayer() {
    // The quit is queued on the thread's context and not called directly. A direct
    // g_main_loop_quit that came before g_main_loop_run would be lost and the join would hang,
    // while a queued one waits until the loop runs.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  bool ok() const { return ok_; }

 private:
  std::map<guint32, Reply> replies_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
};

std::vector<uint8_t> TwoFrames() {
  CFrameArray frames;
  for (DWORD id : {4u, 5u}) {
    auto* frame = new CFrameItem;
    frame->SetLocalId(id);
    frame->SetCaption(CString("photo"));
    frames.Add(frame);
  }
  VARIANT archive;
  VariantInit(&archive);
  frames.SaveToVariant(&archive);
  std::vector<uint8_t> bytes;
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that returns one.
  EXPECT_EQ(platform::ArchiveToBytes(archive, &bytes), S_OK);
  VariantClear(&archive);
  return bytes;
}

TEST(DataProxiesTest, BytesTheArchiveRefusesAndServiceErrorsLeaveTheCallersVariantAlone) {
  qvtest::PrivateWorld world;
  qvtest::PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  const std::vector<uint8_t> good = TwoFrames();
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  std::vector<uint8_t> real = good;
  real[0] = VT_R8;  // the count element as a double, which no archive holds
  // The type is a 16-bit number with its low byte first, so both bytes have to be written to make
  // it VT_R8.
  real[1] = 0;
  StandInPlayer player(bus.address(),
                       {{1, good},
                        {2, cut},
                        {3, real},
                        {4, DbusError{kServiceError, "1001: The Loop you requested is gone"}},
                        {5, DbusError{kServiceError, "no code here"}},
                        {6, DbusError{kInvalidArgs, "bad"}}});
  ASSERT_TRUE(player.ok());

  // `frames` is compared only when `hr` is S_OK, while `info` is compared in each case, with
  // nullopt meaning that no error information may be left.
  struct Case {
    guint32 loop;
    HRESULT hr;
    int frames;  // on S_OK
    std::optional<platform::ErrorInfo> info;
  };
  // Loop 4 shows the split of a service error: "1001: The Loop you requested is gone" becomes code
  // 1001 and the text after the colon. Loop 5 has no number in front, so the whole text stays and
  // the code is 0. Refused bytes and an invalid-arguments error leave no information at all.
  const std::vector<Case> cases = {
      {1, S_OK, 2, std::nullopt},
      {2, E_INVALIDARG, 0, std::nullopt},
      {3, E_INVALIDARG, 0, std::nullopt},
      {4, S_FALSE, 0,
       platform::ErrorInfo{automation::kFrameManagerClsid, "CoFrameManager",
                           "The Loop you requested is gone", 1001}},
      {5, S_FALSE, 0,
       platform::ErrorInfo{automation::kFrameManagerClsid, "CoFrameManager", "no code here", 0}},
      {6, E_INVALIDARG, 0, std::nullopt},
  };
  automation::FrameManagerProxy frames(BusConnection::ForAddress(bus.address()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    // Stale information is planted before each call, so a case that expects none passes only if
    // the proxy cleared it, on success as well.
    platform::SetErrorInfo({GUID_NULL, "stale", "stale", 9});
    VARIANT archive;
    VariantInit(&archive);
    // An integer owns no memory, so nothing leaks when a successful call replaces it, and 77 is
    // easy to recognise when a failed call must leave it alone.
    archive.vt = VT_I4;
    archive.lVal = 77;
    EXPECT_EQ(frames.GetAllFramesForLoop(c.loop, &archive), c.hr);
    if (c.hr == S_OK) {
      CFrameArray read;
      read.ReloadFromArray(&archive);
      EXPECT_EQ(read.GetCount(), c.frames);
    } else {
      EXPECT_EQ(archive.vt, VT_I4);
      EXPECT_EQ(archive.lVal, 77);
    }
    EXPECT_EQ(platform::GetErrorInfo(), c.info);
    VariantClear(&archive);
  }
}

}  // namespace
