// Bounded time on the wire: an answer dripped slowly enough to dodge the
// time-out on silence still ends at the request's deadline, and a
// canceller ends a request in flight at once, from another thread.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/inet/Internet.h"
#include "testsupport/DrippingServer.h"
#include "testsupport/PrivateWorld.h"

namespace {

using platform::HttpRequest;
using platform::InternetAccess;
using platform::InternetConnection;
using platform::InternetSession;
using platform::RequestCanceller;
using Clock = std::chrono::steady_clock;

struct Outcome {
  bool sent = false;
  // Whether the whole answer arrived; else the error of Send or of the read
  // that needed the missing bytes.
  bool whole = false;
  DWORD error = 0;
  std::chrono::milliseconds took{0};
};

Outcome Get(InternetConnection& connection) {
  auto request = HttpRequest::Open(connection, "GET", "/drip", "HTTP/1.1", {});
  const auto start = Clock::now();
  Outcome outcome;
  outcome.sent = outcome.whole = request->Send(nullptr, 0);
  char buffer[256];
  size_t read = 0;
  while (outcome.whole && (outcome.whole = request->Read(buffer, sizeof(buffer), &read)) &&
         read > 0) {
  }
  outcome.error = outcome.whole ? 0 : GetLastError();
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return outcome;
}

class RequestDeadlineTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    world.ClearProxies();
    session_ = InternetSession::Open("Agent/1.0", InternetAccess::kDirect, "");
    ASSERT_NE(session_, nullptr);
  }

  std::unique_ptr<InternetConnection> Connect(int port) {
    return InternetConnection::Connect(session_, "127.0.0.1", static_cast<uint16_t>(port));
  }

  std::shared_ptr<InternetSession> session_;
};

TEST_F(RequestDeadlineTest, ADrippedAnswerEndsAtTheDeadline) {
  // 50 bytes a second: far above the floor on silence, far below any
  // sensible average.
  qvtest::DrippingServer server({1, std::chrono::milliseconds(20)});
  ASSERT_TRUE(session_->SetConnectTimeout(200));
  ASSERT_TRUE(session_->SetReceiveTimeout(1000));
  // The deadline: both time-outs and the largest answer at this rate.
  ASSERT_TRUE(session_->SetMinimumRate(1u << 30));
  auto connection = Connect(server.Port());
  const Outcome got = Get(*connection);
  EXPECT_FALSE(got.whole);
  EXPECT_EQ(got.error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  EXPECT_GE(got.took, std::chrono::milliseconds(1000));
  EXPECT_LT(got.took, std::chrono::milliseconds(5000));
  EXPECT_GT(server.Written(), 10u) << "the answer was under way";
}

TEST_F(RequestDeadlineTest, TheRateIsAnAverageNotAFloor) {
  // 2,000 bytes in pieces of 100 every 50 ms take longer than both
  // time-outs together, and well inside a deadline that fits the bound.
  qvtest::DrippingServer server({100, std::chrono::milliseconds(50), 2000});
  ASSERT_TRUE(session_->SetConnectTimeout(200));
  ASSERT_TRUE(session_->SetReceiveTimeout(200));
  ASSERT_TRUE(session_->SetMinimumRate(1000));
  auto connection = Connect(server.Port());
  auto request = HttpRequest::Open(*connection, "GET", "/drip", "HTTP/1.1", {});
  request->SetMaxBodySize(4000);
  ASSERT_TRUE(request->Send(nullptr, 0)) << GetLastError();
  std::string body(5000, '\0');
  size_t read = 0;
  ASSERT_TRUE(request->Read(body.data(), body.size(), &read));
  EXPECT_EQ(read, 2000u);
}

TEST_F(RequestDeadlineTest, ACancellerEndsARequestInFlightWithinASecond) {
  qvtest::DrippingServer server({1, std::chrono::milliseconds(20)});
  auto canceller = std::make_shared<RequestCanceller>();
  session_->SetCanceller(canceller);
  auto connection = Connect(server.Port());
  // Default time-outs: only the canceller can end it in time.
  auto sending = std::async(std::launch::async, [&] { return Get(*connection); });
  ASSERT_TRUE(qvtest::WaitFor([&] { return server.Written() > 0; }));
  const auto cancelled = Clock::now();
  canceller->Cancel();
  ASSERT_EQ(sending.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_LT(Clock::now() - cancelled, std::chrono::milliseconds(1500));
  const Outcome got = sending.get();
  EXPECT_FALSE(got.sent) << "the answer had begun, and is still not acted on";
  EXPECT_EQ(got.error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));

  // Once set, no further request leaves.
  const int started = server.Started();
  const Outcome again = Get(*connection);
  EXPECT_FALSE(again.whole);
  EXPECT_EQ(again.error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
  EXPECT_EQ(server.Started(), started);
}

}  // namespace
