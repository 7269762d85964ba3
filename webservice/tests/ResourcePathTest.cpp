/*
 * Checks the parsing of notification resource paths into a numeric code and ids, together with the
 * strict number conversion and the exception types that go with it. The code comes from the path's
 * words and the update type taken together. A path with the wrong structure raises a session
 * exception that names the missing part, while an id that is no valid number raises a Boost
 * conversion error, so the two failures have to be caught separately.
 */
#include "webservice/ResourcePath.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include "webservice/SessionExceptions.h"
#include "webservice/StringToULong.h"

namespace {

TEST(ResourcePathTest, EveryFormParsesToItsCodeAndIds) {
  struct Case {
    const char* path;
    EUpdateType type;
    // The same path can give several codes: "loops/9/frames" is 10 when added, 11 when deleted and
    // 12 when updated. Other forms ignore the type: a frame's "image" is 13 for both add and
    // update.
    int code;
    DWORD loop;
    // Zero stands for an id the path does not give. The trailing ids of "subscriptions/12" and
    // "subscribers/5" are not returned in either field.
    DWORD frame;
  } cases[] = {
      {"clients/7", kUpdateAdd, 0, 0, 0},
      {"/clients/7/", kUpdateDelete, 0, 0, 0},
      {"//clients//7", kUpdateUpdate, 0, 0, 0},
      {"/clients/7/messages", kUpdateAdd, 1, 0, 0},
      {"/clients/7/settings", kUpdateUpdate, 2, 0, 0},
      {"/clients/7/subscriptions", kUpdateAdd, 3, 0, 0},
      {"/clients/7/subscriptions", kUpdateUpdate, 4, 0, 0},
      {"/clients/7/subscriptions/12", kUpdateDelete, 4, 0, 0},
      {"/clients/7/loops/9/info", kUpdateUpdate, 5, 9, 0},
      {"/clients/7/loops/9/comments", kUpdateAdd, 6, 9, 0},
      {"/clients/7/loops/9/comments", kUpdateDelete, 7, 9, 0},
      {"/clients/7/loops/9/subscribers", kUpdateAdd, 8, 9, 0},
      {"/clients/7/loops/9/subscribers/5", kUpdateUpdate, 9, 9, 0},
      {"clients/7/loops/9/frames", kUpdateAdd, 10, 9, 0},
      {"clients/7/loops/9/frames", kUpdateDelete, 11, 9, 0},
      {"clients/7/loops/9/frames", kUpdateUpdate, 12, 9, 0},
      {"clients/7/loops/9/frames/3/image", kUpdateUpdate, 13, 9, 3},
      {"clients/7/loops/9/frames/3/thumb/extra", kUpdateAdd, 14, 9, 3},
      {"/clients/7/ownerships", kUpdateAdd, 15, 0, 0},
      {"/clients/4294967295/loops/4000000000/frames/1/image", kUpdateAdd, 13, 4000000000u, 1},
  };
  for (const Case& c : cases) {
    // Empty segments are skipped, so leading, doubled and trailing slashes make no difference, and
    // the segment after "thumb" is ignored.
    const CResourcePath parsed = ParseResourcePath(c.path, c.type);
    EXPECT_EQ(parsed.code, c.code) << c.path;
    EXPECT_EQ(parsed.loop_id, c.loop) << c.path;
    EXPECT_EQ(parsed.frame_id, c.frame) << c.path;
    // The rows use client 7 except the one that tests the largest 32-bit id, which is recognised
    // by its text.
    EXPECT_EQ(parsed.client_id,
              std::string(c.path).find("4294967295") == std::string::npos ? 7u : 4294967295u)
        << c.path;
  }
}

TEST(ResourcePathTest, MalformedPathsNameWhatIsMissing) {
  struct Case {
    const char* path;
    // The message tells how far parsing got before it failed. Words are matched with their case,
    // so "Clients" fails as a prefix and "Loops" as a client suffix.
    const char* message;
  } cases[] = {
      {"", "A notification was received that is empty."},
      {"///", "A notification was received that is empty."},
      {"/client/7", "A notification was received without a clients prefix."},
      {"/Clients/7", "A notification was received without a clients prefix."},
      {"/clients", "A notification was received without a clients suffix."},
      {"/clients/7/loop", "A notification was received without a client suffix."},
      {"/clients/7/Loops/9", "A notification was received without a client suffix."},
      {"/clients/7/loops", "A notification was received without a loops suffix."},
      {"/clients/7/loops/9", "A notification was received without a loop suffix."},
      {"/clients/7/loops/9/photos", "A notification was received without a valid loop suffix."},
      {"/clients/7/loops/9/frames/3", "A notification was received without a frame suffix."},
      {"/clients/7/loops/9/frames/3/zoom",
       "A notification was received without a valid frame suffix."},
  };
  for (const Case& c : cases) {
    // EXPECT_THROW checks the type alone; catching the exception here lets the status and message
    // be compared too.
    try {
      ParseResourcePath(c.path, kUpdateAdd);
      ADD_FAILURE() << c.path << " parsed";
    } catch (const CSessionException& e) {
      EXPECT_EQ(e.GetStatus(), 666) << c.path;
      EXPECT_EQ(e.GetMessage(), c.message) << c.path;
    }
  }
  // The structure of these paths is right but an id is not: letters, a minus sign, a plus sign,
  // and a number above 4294967295.
  for (const char* path : {"/clients/x", "/clients/7/loops/-1/info",
                           "/clients/7/loops/9/frames/+3/image", "/clients/99999999999"}) {
    EXPECT_THROW(ParseResourcePath(path, kUpdateAdd), boost::bad_lexical_cast) << path;
  }
}

// Blanks around the number are dropped, but not those inside it. Signs need a check of their own,
// because a plain boost::lexical_cast to an unsigned type accepts "-1" and wraps it round to a
// large value.
TEST(StringToULongTest, WholeDecimalTextOnly) {
  EXPECT_EQ(StringToULong("0"), 0u);
  EXPECT_EQ(StringToULong(" 120\t"), 120u);
  EXPECT_EQ(StringToULong("4294967295"), 4294967295u);
  for (const char* text : {"", "  ", "-1", "+5", "12a", "1 2", "0x10", "4294967296", "1.5"}) {
    EXPECT_THROW(StringToULong(text), boost::bad_lexical_cast) << "'" << text << "'";
  }
}

TEST(SessionExceptionTest, CaughtByBaseTypeWithEveryFieldKept) {
  try {
    // Caught by reference to the base, the derived exception is not cut down, and one handler can
    // serve every kind of session failure.
    throw CAuthException("1a2b", 409, "Conflict");
  } catch (const CSessionException& e) {
    EXPECT_EQ(e.GetStatus(), 409);
    EXPECT_EQ(e.GetMessage(), "Conflict");
  }
  try {
    throw CAuthException("1a2b", 409, "Conflict");
  } catch (const CAuthException& e) {
    EXPECT_EQ(e.GetSerialNumber(), "1a2b");
  }
  const CSessionErrorException original(404, "Not Found", 12, "ERR_RQ_DELETED_LOOP", "loop 9");
  // A copy must keep the fields, since C++ may copy an exception object while throwing it.
  const CSessionErrorException copy = original;
  EXPECT_EQ(copy.GetStatus(), 404);
  EXPECT_EQ(copy.GetMessage(), "Not Found");
  EXPECT_EQ(copy.GetCode(), 12);
  EXPECT_EQ(copy.GetReason(), "ERR_RQ_DELETED_LOOP");
  EXPECT_EQ(copy.GetDetail(), "loop 9");
  // The seconds come first and the HTTP status second, two integers that are easily swapped.
  const CRetryException retry(120, 503, "Service Unavailable");
  EXPECT_EQ(retry.GetRetrySeconds(), 120);
  const CNotifRetryException notify(15, 503, "Service Unavailable");
  EXPECT_EQ(notify.GetRetrySeconds(), 15);
}

}  // namespace
