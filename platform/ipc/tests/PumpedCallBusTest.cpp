// A call that a pumped call's work makes to an object of the waiting thread
// is answered: the waiting thread serves its GLib context meanwhile.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/ipc/Bus.h"
#include "platform/window/PumpedCall.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateBus.h"

namespace {

using namespace platform::ipc;

constexpr const char* kXml = R"(
<node>
  <interface name="org.quorvale.Test.Splash">
    <method name="Name"><arg type="s" direction="out"/></method>
  </interface>
</node>)";

TEST(PumpedCallBusTest, TheWaitingThreadAnswersACallFromTheWork) {
  qvtest::PrivateWorld world;
  qvtest::PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  ServedContext served;
  auto session = BusConnection::Session();
  ASSERT_TRUE(session);
  const DWORD ui = GetCurrentThreadId();
  // Atomic because the handler stores it on whichever thread serves the object, while the test
  // body reads it. The initial 0 is no real thread id, so a handler that never ran fails the
  // comparison with ui.
  std::atomic<DWORD> served_on{0};
  ExportedObject object(session, "/test/Splash", kXml, "org.quorvale.Test.Splash",
                        {{"Name", [&](const Call&) -> Answer {
                            served_on = GetCurrentThreadId();
                            // A reply is a tuple even for a single value; its type must match the
                            // "(s)" the proxy expects.
                            return g_variant_new("(s)", "quorvale");
                          }}});
  ASSERT_TRUE(object.ok()) << object.error();
  const std::string name = session->UniqueName();

  std::atomic<DWORD> worked_on{0};
  const CallResult result = platform::PumpedCallResult([&] {
    worked_on = GetCurrentThreadId();
    auto own = BusConnection::ForAddress(bus.address());
    Proxy proxy(own, name, "/test/Splash", "org.quorvale.Test.Splash");
    return proxy.Call("Name", nullptr, "(s)", 10000);
  });
  ASSERT_TRUE(result.ok()) << result.error.name << ": " << result.error.message;
  const gchar* text = nullptr;
  // "&s" borrows the string from the reply instead of copying it, so text is valid only while
  // result lives and must not be freed.
  g_variant_get(result.reply.get(), "(&s)", &text);
  EXPECT_STREQ(text, "quorvale");
  EXPECT_EQ(served_on, ui);
  // Without this check the test could pass with the work run in place on the waiting thread.
  EXPECT_NE(worked_on, ui);
}

}  // namespace
