// Every kind of replication request, queued the way the table managers
// queue it, while the N-th service call of the client (N = 1, 2, 3) is
// dropped, answered busy (503) or answered 500. A dropped or busy call is
// tried again: the change reaches the service exactly once and the local
// copy matches the service without any further step. A 500 ends the
// request: the user is told ("Error"), nothing is on the service twice, and
// after the next synchronisation of the loop the client holds the same
// photos and comments as the service.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "data/ServiceException.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "foundation/NotificationNames.h"
#include "replication/tests/SecondMember.h"
#include "replication/tests/WorkersTestSupport.h"
#include "webservice/SessionExceptions.h"

namespace {

using S = rtest::ServiceState;

// Takes each kind of request through nine rounds, one for each entry of kFaults. A test hands
// Sweep a Kind: arrange builds the starting state while calls still succeed, act makes the change
// once the fault is set, and check looks at the outcome after the queue has drained and the faults
// are cleared. Where arrange named a loop, Sweep then compares the local tables with the service's
// state. What a round must remember sits in `arranged` under its number, and a fresh loop for each
// round keeps the rounds apart.
enum class Failure { kDrop, kBusy, kServerError };

// nth counts from 1: with 3, two calls pass and the third fails. A request that makes fewer calls
// than nth ends without meeting the fault.
struct Injected {
  Failure failure;
  int nth;
};

// Sweep numbers these rounds 1 to 9, and the number indexes `arranged` and the list of tickets.
// Both hold 16 entries, so more than 15 faults would run past their end.
const Injected kFaults[] = {
    {Failure::kDrop, 1},        {Failure::kDrop, 2},        {Failure::kDrop, 3},
    {Failure::kBusy, 1},        {Failure::kBusy, 2},        {Failure::kBusy, 3},
    {Failure::kServerError, 1}, {Failure::kServerError, 2}, {Failure::kServerError, 3},
};

// The enum value is the index into the names, so both must keep the same order. {kBusy, 2} gives
// "503 at call 2".
std::string Describe(const Injected& fault) {
  const char* names[] = {"dropped", "503", "500"};
  return std::string(names[static_cast<int>(fault.failure)]) + " at call " +
         std::to_string(fault.nth);
}

// One kind of request: what exists before (arranged without faults), the
// change queued while the fault waits, and what must hold afterwards.
struct Kind {
  // Returns the local id of the loop to compare (0: none).
  std::function<DWORD(int round)> arrange;
  // Called with the fault already waiting, so a service call this client makes here counts towards
  // nth just like the calls of the workers.
  std::function<void(int round)> act;
  // Whether the change is on the service; `retried` says the fault was
  // survived, so it must be there exactly once.
  std::function<void(int round, bool retried)> check;
  // Whether a request that fails for good tells the user.
  bool tellsUser = true;
};

class FaultSweepTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    // The faults count the client's calls: no poll may take one of them.
    rtest::PollOnlyWhenAsked();
    // A second member with a session and an agent of its own. It can make loops for this client to
    // join without using this client's session.
    owner = NewClient();
    // The agent is opened on this session, so the session has to be valid first; otherwise the
    // set-up ends here.
    ASSERT_EQ(owner->EnsureSession(), CSessionPolicy::kSessionValid);
    owner_agent = std::make_unique<CSessionAgent>(owner);
    owner_agent->OpenService(false);
    StartDataService();
    thumb = (world.Temp() / "thumb.jpg").string();
    zoom = (world.Temp() / "zoom.jpg").string();
    qvtest::WriteFile(thumb, devservice::MakeJpeg(3, 32, 24));
    qvtest::WriteFile(zoom, devservice::MakeJpeg(4, 96, 72));
  }
  void TearDown() override {
    // The owner's agent is released before the base class takes down the world it was talking to.
    owner_agent.reset();
    rtest::WorkersWorldTest::TearDown();
  }

  // Makes this client's nth signed call from now on fail. The notification
  // thread polls all along: its polls match a rule of their own first, so
  // they neither count nor take the fault meant for the request.
  void FailNth(const Injected& fault) {
    // A notification poll (a join asks for one) may still be under way: it
    // must not take the fault meant for the change.
    service.InjectFault(
        Fault("GET", CSessionAgent::client_path(client) + "/notifications", 0, 1000000));
    const std::string every = CSessionAgent::client_path(client) + "/*";
    service.InjectFault(
        Fault("GET", CSessionAgent::client_path(client) + "/notifications", 0, 1 << 30));
    // Lets the first nth - 1 calls through: the rule carries no failure and is used up after them.
    // For nth 1 it is left out, so the very first call meets the fault.
    if (fault.nth > 1) service.InjectFault(Fault("*", every, 0, fault.nth - 1));
    // Good for one call only, so that the next try of a dropped or busy call can succeed.
    devservice::FaultRule rule = Fault("*", every, 0, 1);
    switch (fault.failure) {
      case Failure::kDrop:
        rule.drop = true;
        break;
      case Failure::kBusy:
        rule.status = 503;
        rule.retryAfter = 1;
        break;
      case Failure::kServerError:
        rule.status = 500;
        rule.reason = "ERR_RQ_INTERNAL";
        break;
    }
    // Goes in last, behind the rules that let polls and earlier calls through. Placed before them,
    // it would hit the first call whatever nth says.
    service.InjectFault(rule);
  }

  // The loop's values, photos and comments as the client holds them.
  std::vector<std::string> Local(DWORD localLoop) {
    // The list starts with one element even when the loop has no row, so begin() + 1 below is a
    // valid position.
    std::vector<std::string> rows = {
        One("SELECT 'loop:' || LOOP_ID || '|' || CAPTION FROM QV_TAB_LOOP WHERE LOCAL_ID = " +
            std::to_string(localLoop))};
    for (const std::string& row : Rows("SELECT 'f:' || FRAME_ID || '|' || CAPTION FROM "
                                       "QV_TAB_FRAME WHERE LOOP_ID = " +
                                       std::to_string(localLoop)))
      rows.push_back(row);
    for (const std::string& row : Rows("SELECT 'c:' || COMMENT_ID || '|' || COMMENT_TEXT FROM "
                                       "QV_TAB_COMMENTS WHERE LOOP_ID = " +
                                       std::to_string(localLoop)))
      rows.push_back(row);
    // The loop's row stays first and the rest is sorted as text, so f:10 comes before f:9, here
    // and in Remote alike. While the ids differ, they alone decide the order, which is why Ids can
    // cut the texts off without sorting again.
    std::sort(rows.begin() + 1, rows.end());
    return rows;
  }
  // The same as the service stores it.
  std::vector<std::string> Remote(DWORD serviceLoop) {
    // Kept in a variable while the rows are built, because json_object_object_get_ex lends its
    // result without adding a reference.
    const rtest::ServiceState state = State();
    json_object* loop = state.Loop(serviceLoop);
    std::vector<std::string> rows = {"loop:" + std::to_string(serviceLoop) + "|" +
                                     S::Text(loop, "name")};
    json_object* frames = nullptr;
    json_object* comments = nullptr;
    json_object_object_get_ex(loop, "frames", &frames);
    json_object_object_get_ex(loop, "comments", &comments);
    // A loop without a list of photos leaves the pointer null and adds no rows; the same holds for
    // the comments below.
    for (size_t i = 0; frames && i < json_object_array_length(frames); ++i) {
      json_object* f = json_object_array_get_idx(frames, i);
      rows.push_back("f:" + std::to_string(S::Number(f, "id")) + "|" + S::Text(f, "caption"));
    }
    for (size_t i = 0; comments && i < json_object_array_length(comments); ++i) {
      json_object* c = json_object_array_get_idx(comments, i);
      rows.push_back("c:" + std::to_string(S::Number(c, "id")) + "|" + S::Text(c, "text"));
    }
    std::sort(rows.begin() + 1, rows.end());
    return rows;
  }
  // The rows without their texts.
  static std::vector<std::string> Ids(std::vector<std::string> rows) {
    // "f:12|Beach" becomes "f:12", so two lists compare equal when they hold the same ids under
    // different captions.
    for (std::string& row : rows)
      row = row.substr(0, row.find('|'));
    return rows;
  }
  DWORD ServiceIdOf(DWORD localLoop) {
    const std::string id =
        One("SELECT LOOP_ID FROM QV_TAB_LOOP WHERE LOCAL_ID = " + std::to_string(localLoop));
    // A missing row gives 0, and so does a row whose LOOP_ID is 0: callers cannot tell a loop that
    // is gone from one without a service id.
    return id.empty() ? 0 : static_cast<DWORD>(std::stoul(id));
  }

  // Runs one kind through all the faults. An assertion that fails in here leaves only this method,
  // so the test body goes on after the call.
  void Sweep(const Kind& kind) {
    // A test may sweep twice in the same world, as JoinAndLeave does; only the first sweep starts
    // replication.
    if (!started) StartReplication();
    started = true;
    ASSERT_TRUE(Settled());
    int round = 0;
    for (const Injected& fault : kFaults) {
      SCOPED_TRACE(Describe(fault));
      ++round;
      DWORD localLoop = 0;
      try {
        localLoop = kind.arrange(round);
      } catch (const CSessionException& e) {
        // Without a starting state the round means nothing, so this ends the sweep. Exceptions
        // from check are only noted, and the sweep carries on.
        FAIL() << "arrange threw session " << e.GetStatus() << " " << e.GetMessage();
      }
      // Emptied after arranging, so that the errors read below belong to the change.
      events->Clear();
      // The fault is set after arrange, whose own calls would otherwise use it up, and before act,
      // because the workers may start on the request at once.
      FailNth(fault);
      kind.act(round);
      ASSERT_TRUE(Drained());
      // Cleared before check and before the synchronisation, whose calls must succeed. A fault for
      // a third call that was never made would otherwise wait for the next round.
      service.ClearFaults();
      // The poll a join asks for runs after the join's request has ended;
      // left running, it would take the next round's failing call.
      ASSERT_TRUE(Settled());
      const bool retried = fault.failure != Failure::kServerError;
      try {
        kind.check(round, retried);
      } catch (const CServiceException& e) {
        ADD_FAILURE() << "check threw " << e.GetCode() << " " << e.GetMessage();
      } catch (const CSessionException& e) {
        ADD_FAILURE() << "check threw session " << e.GetStatus() << " " << e.GetMessage();
      }
      const std::vector<std::string> errors = events->Messages(QVEvent::Error);
      if (retried) {
        // The text after << is evaluated only when the expectation fails, and then errors has a
        // first element.
        EXPECT_TRUE(errors.empty()) << errors.front();
      } else if (fault.nth == 1 && kind.tellsUser) {
        // Asked only for the first call, which a request is sure to make. A 500 meant for call 2
        // or 3 may find no call to hit, and then there is nothing to tell.
        EXPECT_FALSE(errors.empty()) << "the user is told";
      }
      // Ends the round for kinds that compare in their own check, and for a loop that has no
      // service id to look up.
      if (localLoop == 0 || ServiceIdOf(localLoop) == 0) continue;
      if (!retried) {
        try {
          // Nothing tries a change again after a 500, so the two sides may differ until this call
          // brings them together. A retried round gets no such help: it must match already.
          CLoopManagerBase().SynchronizeLoop(localLoop, false);
        } catch (const CServiceException& e) {
          ADD_FAILURE() << "sync threw " << e.GetCode() << " " << e.GetMessage();
        }
      }
      if (retried) {
        EXPECT_EQ(Local(localLoop), Remote(ServiceIdOf(localLoop)));
      } else {
        // A change refused for good may stay on the user's own photo (the
        // user was told); the loop holds the same photos and comments.
        EXPECT_EQ(Ids(Local(localLoop)), Ids(Remote(ServiceIdOf(localLoop))));
      }
    }
  }

  // An own loop on the service with one photo and one comment, and its
  // local copy under `local`.
  struct Arranged {
    DWORD loop = 0;
    DWORD frame = 0;
    DWORD comment = 0;
  };
  // The service comes first because the local rows need the ids it hands out. Photo and comment
  // share the local id local * 10: loop 103 gets photo 1030 and comment 1030. The callers use 101
  // to 109 and 201 to 209, so two sweeps in one test do not collide.
  Arranged OwnLoop(DWORD local, int round) {
    Arranged made;
    made.loop = ServiceLoop(Agent(), "Loop " + std::to_string(round));
    made.frame = ServiceFrame(Agent(), made.loop, "photo");
    made.comment = ServiceComment(Agent(), made.loop, made.frame, "words");
    DropAgent();
    AddLoop(local, made.loop, "Loop " + std::to_string(round));
    AddFrame(local, local * 10, made.frame, "photo");
    AddComment(local * 10, made.comment, local, local * 10, "words");
    return made;
  }
  // Counts the matches instead of looking for one, so that a change repeated by a retry shows up
  // as 2.
  size_t FramesCaptioned(DWORD serviceLoop, const std::string& caption) {
    const rtest::ServiceState state = State();
    json_object* frames = nullptr;
    json_object_object_get_ex(state.Loop(serviceLoop), "frames", &frames);
    size_t count = 0;
    for (size_t i = 0; frames && i < json_object_array_length(frames); ++i)
      count += S::Text(json_object_array_get_idx(frames, i), "caption") == caption ? 1 : 0;
    return count;
  }
  size_t CommentsSaying(DWORD serviceLoop, const std::string& text) {
    const rtest::ServiceState state = State();
    json_object* comments = nullptr;
    json_object_object_get_ex(state.Loop(serviceLoop), "comments", &comments);
    size_t count = 0;
    for (size_t i = 0; comments && i < json_object_array_length(comments); ++i)
      count += S::Text(json_object_array_get_idx(comments, i), "text") == text ? 1 : 0;
    return count;
  }
  // Expects the change on the service once when it was retried, at most
  // once otherwise.
  static void Once(size_t count, bool retried) {
    if (retried) {
      EXPECT_EQ(count, 1u);
    } else {
      // Both 0 and 1 are right here: the 500 may have struck the change itself or a call made
      // after it was stored.
      EXPECT_LE(count, 1u);
    }
  }

  std::shared_ptr<CSessionPolicy> owner;
  std::unique_ptr<CSessionAgent> owner_agent;
  std::string thumb;
  std::string zoom;
  bool started = false;
  // Filled by a round's arrange or act and read by its check. A second sweep in the same test
  // overwrites the entries of the first.
  std::vector<Arranged> arranged = std::vector<Arranged>(16);
};

TEST_F(FaultSweepTest, CreateLoop) {
  // There is no loop to compare yet, so arrange returns 0 and Sweep stops after the errors. The
  // comparison is made in check, with the local id noted after CreateLoop.
  Sweep({[&](int) { return 0u; },
         [&](int round) {
           auto loop = std::make_shared<CLoopItem>();
           loop->SetCaption("New " + std::to_string(round));
           loop->SetLoopType(1);
           CLoopManagerBase().CreateLoop(loop, true);
           arranged[round].loop = loop->GetLocalId();
         },
         [&](int round, bool retried) {
           const std::string name = "New " + std::to_string(round);
           Once(State().LoopsNamed(name), retried);
           const DWORD local = arranged[round].loop;
           if (retried) {
             EXPECT_NE(ServiceIdOf(local), 0u);
             EXPECT_EQ(Local(local), Remote(ServiceIdOf(local)));
           } else if (State().LoopsNamed(name) == 0) {
             // If the 500 struck after the loop was stored, the service does hold it and neither
             // branch applies; then Once alone limits the count to 1.
             EXPECT_EQ(ServiceIdOf(local), 0u) << "no service id for a loop it does not hold";
           }
         }});
}

TEST_F(FaultSweepTest, UpdateLoop) {
  Sweep({[&](int round) {
           arranged[round] = OwnLoop(100 + round, round);
           return static_cast<DWORD>(100 + round);
         },
         [&](int round) {
           // Starts from the row as it stands and changes only the caption, so the other values go
           // out unchanged.
           CLoopItem loop = LoopItem(100 + round);
           loop.SetCaption("Renamed " + std::to_string(round));
           CLoopManagerBase().UpdateLoop(std::make_shared<CLoopItem>(loop), true);
         },
         [&](int round, bool retried) {
           // After a 500 the new name may or may not be on the service, depending on the call that
           // was struck, so it is checked only for retried faults.
           if (retried) {
             EXPECT_EQ(S::Text(State().Loop(arranged[round].loop), "name"),
                       "Renamed " + std::to_string(round));
           }
         }});
}

TEST_F(FaultSweepTest, CreateFrameWithItsImage) {
  Sweep({[&](int round) {
           arranged[round] = OwnLoop(100 + round, round);
           return static_cast<DWORD>(100 + round);
         },
         [&](int round) {
           auto frame = std::make_shared<CFrameItem>();
           frame->SetLoopId(100 + round);
           frame->SetCaption("added");
           frame->SetAuthorName("me");
           EXPECT_TRUE(
               CFrameManagerBase().AddFrameToLoop(frame, thumb.c_str(), zoom.c_str(), true));
         },
         [&](int round, bool retried) {
           // The arranged photo is called "photo" and the new one "added", so the count covers
           // only what this round added.
           Once(FramesCaptioned(arranged[round].loop, "added"), retried);
         }});
}

TEST_F(FaultSweepTest, UpdateFrame) {
  Sweep({[&](int round) {
           arranged[round] = OwnLoop(100 + round, round);
           return static_cast<DWORD>(100 + round);
         },
         [&](int round) {
           const DWORD local = 100 + round;
           auto frame = std::make_shared<CFrameItem>(FrameItem(local, local * 10));
           frame->SetCaption("captioned");
           CFrameManagerBase().UpdateFrame(frame, true);
         },
         [&](int round, bool retried) {
           if (retried) {
             // Exactly one: the arranged photo now bears the new caption, and no second photo with
             // it has appeared.
             EXPECT_EQ(FramesCaptioned(arranged[round].loop, "captioned"), 1u);
           }
         }});
}

TEST_F(FaultSweepTest, FrameImages) {
  for (EFrameImageRequest image :
       {EFrameImageRequest::kZoomImage, EFrameImageRequest::kThumbnailImage}) {
    // Both images are swept in one world, so the zoom image takes loops 101 to 109 and the
    // thumbnail 201 to 209.
    const bool isZoom = image == EFrameImageRequest::kZoomImage;
    SCOPED_TRACE(isZoom ? "zoom image" : "thumbnail");
    std::string path;
    Sweep({[&](int round) {
             arranged[round] = OwnLoop((isZoom ? 100 : 200) + round, round);
             return static_cast<DWORD>((isZoom ? 100 : 200) + round);
           },
           [&](int round) {
             const DWORD local = (isZoom ? 100 : 200) + round;
             // The path is kept outside the lambdas because check measures this same file once the
             // request has ended.
             path = CacheImage(isZoom ? GetZoomImageCache() : GetThumbnailImageCache(), local,
                               local * 10, 40 + round);
             Manager()->AddFrameImageRequest(image, local, local * 10, path);
           },
           [&](int round, bool retried) {
             if (!retried) return;
             const rtest::ServiceState state = State();
             json_object* frame = state.Frame(arranged[round].loop, arranged[round].frame);
             // The service keeps a byte count for each image. It has to equal the size of the file
             // queued in this round, which shows that the whole file arrived.
             EXPECT_EQ(S::Number(frame, isZoom ? "imageBytes" : "thumbBytes"),
                       static_cast<int64_t>(std::filesystem::file_size(path)));
           }});
  }
}

TEST_F(FaultSweepTest, ViewCount) {
  Sweep({[&](int round) {
           arranged[round] = OwnLoop(100 + round, round);
           return static_cast<DWORD>(100 + round);
         },
         [&](int round) {
           const DWORD local = 100 + round;
           Manager()->AddIncrementViewCountRequest(local, local * 10, 1);
         },
         [&](int round, bool retried) {
           // The photo is new in each round, so its count shows this round alone; an increment
           // sent again after it had been counted would give 2.
           const int64_t views =
               S::Number(State().Frame(arranged[round].loop, arranged[round].frame), "views");
           if (retried) {
             EXPECT_EQ(views, 1) << "one view counted once";
           } else {
             EXPECT_LE(views, 1);
           }
         },
         false});
}

TEST_F(FaultSweepTest, CreateComment) {
  Sweep({[&](int round) {
           arranged[round] = OwnLoop(100 + round, round);
           return static_cast<DWORD>(100 + round);
         },
         [&](int round) {
           auto comment = std::make_shared<CCommentItem>();
           comment->SetLoopId(100 + round);
           comment->SetFrameId((100 + round) * 10);
           comment->SetCommentText("said");
           comment->SetAuthorName("me");
           CCommentManagerBase().CreateComment(comment, true);
         },
         [&](int round, bool retried) {
           // The arranged comment says "words", so only the new one is counted.
           Once(CommentsSaying(arranged[round].loop, "said"), retried);
         }});
}

TEST_F(FaultSweepTest, RemoveFrameAndComment) {
  for (bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "photo" : "comment");
    // The photo sweep uses loops 101 to 109 and the comment sweep 201 to 209, since both run in
    // the same world.
    Sweep({[&](int round) {
             const DWORD local = (frame ? 100 : 200) + round;
             arranged[round] = OwnLoop(local, round);
             return local;
           },
           [&](int round) {
             const DWORD local = (frame ? 100 : 200) + round;
             if (frame) {
               CFrameManagerBase().RemoveFrame(local, local * 10, true);
             } else {
               CCommentManagerBase().RemoveComment(local * 10, true);
             }
           },
           [&](int round, bool retried) {
             const rtest::ServiceState state = State();
             // A refused removal may leave the item on the service. Sweep then synchronises and
             // expects the same ids on both sides, whether the item stayed or not.
             if (!retried) return;
             if (frame) {
               EXPECT_EQ(state.Frame(arranged[round].loop, arranged[round].frame), nullptr);
             } else {
               EXPECT_EQ(state.Comment(arranged[round].loop, arranged[round].comment), nullptr);
             }
           }});
  }
}

TEST_F(FaultSweepTest, InvitationAndAbuseReport) {
  for (bool invitation : {true, false}) {
    SCOPED_TRACE(invitation ? "invitation" : "abuse report");
    size_t before = 0;
    const char* list = invitation ? "invitations" : "abuseReports";
    Sweep({[&](int round) {
             const DWORD local = (invitation ? 100 : 200) + round;
             arranged[round] = OwnLoop(local, round);
             // The list grows over the rounds, so its length is noted before the change and check
             // looks at the difference: 4 before and 5 after counts as one.
             before = State().Count(list);
             return local;
           },
           [&](int round) {
             const DWORD local = (invitation ? 100 : 200) + round;
             if (invitation) {
               CLoopManagerBase().SendInvitation(local, "Ann", "Lee", "a@example.test", "hi",
                                                 {"b@example.test"});
             } else {
               // Given the loop and photo ids of the service, while the invitation above starts
               // from the local loop id.
               Manager()->AddReportAbuseRequest(arranged[round].loop, arranged[round].frame, true,
                                                false, false, false, "why");
             }
           },
           [&](int, bool retried) { Once(State().Count(list) - before, retried); },
           // An abuse report that fails for good is dropped without a word.
           invitation});
  }
}

TEST_F(FaultSweepTest, JoinAndLeave) {
  // The owner's loops, which this client joins by ticket and leaves again.
  auto ownersLoop = [&](int round) {
    CLoopItem loop;
    loop.SetCaption("Shared " + std::to_string(round));
    owner_agent->CreateLoop(loop);
    const std::string jpeg = devservice::MakeJpeg(round, 16, 16);
    CFrameItem frame;
    frame.SetLoopId(loop.GetLoopId());
    frame.SetCaption("theirs");
    owner_agent->CreateFrame(frame, jpeg.data(), static_cast<DWORD>(jpeg.size()));
    CCommentItem comment;
    comment.SetLoopId(loop.GetLoopId());
    comment.SetCommentText("hello");
    owner_agent->CreateComment(comment);
    return loop.GetLoopId();
  };
  std::vector<std::string> tickets(16);
  {
    SCOPED_TRACE("join");
    Sweep({[&](int round) {
             arranged[round].loop = ownersLoop(round);
             tickets[round] = owner_agent->GetLoopTicket(arranged[round].loop);
             // The local id is not known before the join, so Sweep is given no loop, and check
             // looks it up and compares by itself.
             return 0u;
           },
           [&](int round) { CLoopManagerBase().SubscribeLoop(tickets[round]); },
           [&](int round, bool retried) {
             const DWORD loop = arranged[round].loop;
             // Membership is read from the service and the copy from the local tables. A refused
             // join may leave a member without a copy, but a copy without membership is an error.
             const bool member = State().MemberId(loop, client) != 0;
             if (retried) {
               EXPECT_TRUE(member);
             }
             DWORD local = 0;
             try {
               // Throws when the loop is not held. After a refused join that is an allowed
               // outcome, so it is turned into 0 and judged below.
               CLoopManagerBase::GetLocalIdForLoopId(loop, local);
             } catch (const CServiceException&) {
               local = 0;  // not held
             }
             if (local == 0) {
               EXPECT_FALSE(retried) << "a joined loop is held locally";
               return;
             }
             EXPECT_TRUE(member) << "no local copy of a loop the client has not joined";
             if (!retried) CLoopManagerBase().SynchronizeLoop(local, false);
             // Compares captions and texts as well as ids, even after a 500: the client changed
             // nothing in this loop, so no refused change of its own can remain.
             EXPECT_EQ(Local(local), Remote(loop));
           }});
  }
  {
    SCOPED_TRACE("leave");
    Sweep({[&](int round) {
             const DWORD loop = ownersLoop(round);
             arranged[round].loop = loop;
             // Makes this client a member on the service's side, without a join request from the
             // client. The local row is added by hand to match.
             EXPECT_TRUE(service.Service().SubscribeFromWeb(client, loop));
             AddLoop(300 + round, loop, "Shared " + std::to_string(round), 2);
             return 0u;
           },
           [&](int round) { CLoopManagerBase().DeleteLoop(300 + round, true); },
           [&](int round, bool retried) {
             // A refused leave may keep the membership, so only a retried one must have ended it.
             // The local row has to be gone either way.
             const bool member = State().MemberId(arranged[round].loop, client) != 0;
             if (retried) {
               EXPECT_FALSE(member) << "left once asked";
             }
             EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = " +
                           std::to_string(300 + round)),
                       "0");
           },
           false});
  }
}

}  // namespace
