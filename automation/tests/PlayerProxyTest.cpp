// The player's proxy against a player the private bus starts from an
// activation file: the calls and their arguments as the player receives
// them, and the one retry of a start whose program ended at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation/Names.h"
#include "automation/PlayerProxy.h"
#include "automation/interfaces/org.quorvale.QvPlayer.Player.xml.h"
#include "testsupport/PrivateBus.h"

namespace {

using namespace platform::ipc;
using namespace std::chrono_literals;

// This program, started by the bus: a stand-in player that writes each call
// it gets as a line to the file named by QV_TEST_PLAYER_CALLS.
int ServeAsPlayer() {
  auto bus = BusConnection::ForAddress(
      getenv("DBUS_STARTER_ADDRESS") ? getenv("DBUS_STARTER_ADDRESS") : "");
  if (!bus) return 1;
  // The variable is certain to be set here, since g_player calls this function only when it is.
  const std::string calls = getenv("QV_TEST_PLAYER_CALLS");
  // The stream is a temporary that closes at the end of the statement, so the line is in the file
  // before the reply goes out. A test can therefore read the file as soon as its call returns.
  auto note = [calls](const std::string& line) -> Answer {
    std::ofstream(calls, std::ios::app) << line << "\n";
    return static_cast<GVariant*>(nullptr);
  };
  auto two = [](GVariant* args) {
    guint32 a = 0, b = 0;
    g_variant_get(args, "(uu)", &a, &b);
    return "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
  };
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    ExportedObject object(
        bus, automation::kPlayerObjectPath, automation::interfaces::org_quorvale_QvPlayer_Player,
        automation::kPlayerInterface,
        {{"SubscribeLoop",
          [&](const Call& call) {
            // "&s" lends a pointer into the call's arguments instead of a copy, so the text is put
            // into a std::string while the arguments are still there.
            const gchar* ticket = nullptr;
            g_variant_get(call.args, "(&s)", &ticket);
            return note("SubscribeLoop(\"" + std::string(ticket) + "\")");
          }},
         {"ShowFrame", [&](const Call& call) { return note("ShowFrame" + two(call.args)); }},
         {"ShowComments", [&](const Call& call) { return note("ShowComments" + two(call.args)); }},
         {"ShowPlayer", [&](const Call&) { return note("ShowPlayer()"); }},
         {"ShowLoopOptionsAndMembers",
          [&](const Call& call) {
            guint32 id = 0;
            g_variant_get(call.args, "(u)", &id);
            return note("ShowLoopOptionsAndMembers(" + std::to_string(id) + ")");
          }},
         {"TerminatePlayer", [&](const Call&) { return note("TerminatePlayer()"); }},
         {"ShowScreenSaverDlg", [&](const Call&) { return note("ShowScreenSaverDlg()"); }}});
    if (!object.ok()) return 2;
    // TerminatePlayer only writes its line and doesn't end the process. The loop ends through this
    // last callback of the name owner.
    NameOwner owner(bus, automation::kPlayerBusName, nullptr, [loop] { g_main_loop_quit(loop); });
    g_main_loop_run(loop);
  }
  g_main_loop_unref(loop);
  return 0;
}
// The initializer runs before main, so a copy started by the bus serves as the player and never
// reaches the tests. _exit leaves at once, without static destructors or exit handlers. In the
// test run itself the variable is unset and this is just 0.
[[maybe_unused]] const int g_player =
    getenv("QV_TEST_PLAYER_CALLS") ? (_exit(ServeAsPlayer()), 0) : 0;

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(qvtest::ReadFile(file));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The bus is made in SetUp, where ASSERT can stop a test, and as a member of the derived class it
// is destroyed before the world it lives in.
class PlayerProxyTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
  }

  // The player's activation file: each start is noted in `starts`; the
  // first `failing` starts end at once, the others start the stand-in.
  void WriteServiceFile(int failing) {
    // readlink writes no terminating zero, so one byte is held back for it.
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const std::filesystem::path script = world.Root() / "start-player.sh";
    std::ostringstream text;
    text << "#!/bin/sh\n"
         << "echo start >> '" << starts.string() << "'\n"
         << "if [ $(wc -l < '" << starts.string() << "') -le " << failing << " ]; then exit 3; fi\n"
         << "exec /usr/bin/env QV_TEST_PLAYER_CALLS='" << calls.string() << "' '" << exe << "'\n";
    qvtest::WriteFile(script, text.str());
    std::ostringstream service;
    service << "[D-BUS Service]\nName=" << automation::kPlayerBusName << "\nExec=/bin/sh "
            << script.string() << "\n";
    qvtest::WriteFile(bus->ServiceDir() / "org.quorvale.QvPlayer.service", service.str());
  }

  // The policy's sleep only records the pause, so a retry costs no waiting and its length can be
  // checked. The lambda holds the fixture's address, so the proxy must not outlive the fixture.
  automation::PlayerProxy Proxy() {
    automation::ActivationPolicy policy;
    policy.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    return automation::PlayerProxy(BusConnection::ForAddress(bus->address()), policy);
  }

  std::optional<qvtest::PrivateBus> bus;
  std::filesystem::path starts = world.Root() / "starts";
  std::filesystem::path calls = world.Root() / "calls";
  std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(PlayerProxyTest, EveryMethodReachesTheStartedPlayerWithItsArguments) {
  WriteServiceFile(0);
  automation::PlayerProxy player = Proxy();
  EXPECT_EQ(player.SubscribeLoop("t1ck3t"), S_OK) << player.LastError().name;
  // A null ticket reaches the player as an empty string, as the second line below shows.
  EXPECT_EQ(player.SubscribeLoop(nullptr), S_OK);
  // 4000000000 doesn't fit a signed 32-bit number, so a signed conversion on the way would change
  // the noted line.
  EXPECT_EQ(player.ShowFrame(7, 4000000000u), S_OK);
  EXPECT_EQ(player.ShowComments(7, 0), S_OK);
  EXPECT_EQ(player.ShowPlayer(), S_OK);
  EXPECT_EQ(player.ShowLoopOptionsAndMembers(9), S_OK);
  EXPECT_EQ(player.ShowScreenSaverDlg(), S_OK);
  EXPECT_EQ(player.TerminatePlayer(), S_OK);
  EXPECT_EQ(Lines(calls),
            (std::vector<std::string>{"SubscribeLoop(\"t1ck3t\")", "SubscribeLoop(\"\")",
                                      "ShowFrame(7, 4000000000)", "ShowComments(7, 0)",
                                      "ShowPlayer()", "ShowLoopOptionsAndMembers(9)",
                                      "ShowScreenSaverDlg()", "TerminatePlayer()"}));
  // One start serves all eight calls, and no pause means that none of them needed the retry.
  EXPECT_EQ(Lines(starts).size(), 1u);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(PlayerProxyTest, AStartThatEndsAtOnceIsTriedOnceMoreAfterAPause) {
  WriteServiceFile(1);
  automation::PlayerProxy player = Proxy();
  EXPECT_EQ(player.ShowFrame(3, 2), S_OK)
      << player.LastError().name << ": " << player.LastError().message;
  EXPECT_EQ(Lines(starts).size(), 2u);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{500ms}));
  // The call arrives once although the player was started twice, because the first start ended
  // before it could take a call.
  EXPECT_EQ(Lines(calls), (std::vector<std::string>{"ShowFrame(3, 2)"}));
}

TEST_F(PlayerProxyTest, AStartThatEndsAtOnceTwiceFailsTheCall) {
  // 1000 is far above the starts a call can cause, so each one fails and the count below shows
  // where the proxy gives up.
  WriteServiceFile(1000);
  automation::PlayerProxy player = Proxy();
  EXPECT_EQ(player.ShowPlayer(), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(player.LastError().name, "org.freedesktop.DBus.Error.Spawn.ChildExited");
  EXPECT_EQ(Lines(starts).size(), 2u) << "one retry, no more";
  EXPECT_EQ(pauses.size(), 1u);
  EXPECT_TRUE(Lines(calls).empty());
}

// Without WriteServiceFile the bus knows no program for the name. The result code is the same as
// after two failed starts, so only LastError tells the two apart.
TEST_F(PlayerProxyTest, NoPlayerToStartIsAnExecFailureWithoutRetry) {
  automation::PlayerProxy player = Proxy();
  EXPECT_EQ(player.TerminatePlayer(), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(player.LastError().name, "org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_TRUE(pauses.empty());
}

}  // namespace
