/*
 * Pins down how JSON text from the web service becomes values and records. The plain getters are
 * lenient and fall back to a default, while the record readers are strict and throw a
 * CSessionException with status 666 and a fixed message. Readers that take text parse an answer
 * and reset a set of fields before filling them in; those that take a parsed value are used for
 * updates, and the loop reader then keeps what is absent. The tests preset fields with
 * recognisable values, so it shows which ones a read replaced, cleared or left alone.
 */
#include "webservice/json/JsonReaders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "platform/inet/BodyLimits.h"
#include "webservice/SessionExceptions.h"

namespace {

JsonPtr Parse(const std::string& text) {
  JsonPtr value;
  // A failed parse is reported here but does not stop the test, which then goes on with whatever
  // value holds.
  EXPECT_TRUE(ParseJsonText(text, &value)) << text;
  return value;
}

// The message of the CSessionException 666 that `action` throws.
std::string ParseFailure(const std::function<void()>& action) {
  // Other exception types are not caught and fail the test by themselves.
  try {
    action();
  } catch (const CSessionException& e) {
    EXPECT_EQ(e.GetStatus(), 666);
    return e.GetMessage();
  }
  // No reader produces this marker, so a call that wrongly succeeds cannot match an expected
  // message.
  return "<no exception>";
}

TEST(JsonGettersTest, OnlyTheirOwnTypeCounts) {
  JsonPtr object =
      Parse(R"({"int":5,"neg":-7,"big":4000000000,"huge":5000000000,"low":-3000000000,"real":1.5,)"
            R"("text":"t","flag":true,"nil":null,"obj":{},"list":[1]})");
  // In a row at most one getter meets its own type; the others must return the defaults passed in
  // the loop below: -1, "d" and false.
  struct Case {
    const char* key;
    // An int can hold 4000000000 only as -294967296, the same 32 bits, and a cast to unsigned
    // gives the identifier back. 5000000000 and -3000000000 do not fit into 32 bits at all, so
    // they yield the default.
    int as_int;
    std::string as_string;
    bool as_bool;
  } cases[] = {
      {"int", 5, "d", false},
      {"neg", -7, "d", false},
      // Identifiers above 2^31 keep their unsigned value.
      {"big", static_cast<int>(4000000000u), "d", false},
      {"huge", -1, "d", false},
      {"low", -1, "d", false},
      {"real", -1, "d", false},
      {"text", -1, "t", false},
      {"flag", -1, "d", true},
      {"nil", -1, "d", false},
      {"obj", -1, "d", false},
      {"list", -1, "d", false},
      {"missing", -1, "d", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonGetInt(c.key, object.get(), -1), c.as_int) << c.key;
    EXPECT_EQ(JsonGetString(c.key, object.get(), "d"), c.as_string) << c.key;
    EXPECT_EQ(JsonGetBool(c.key, object.get(), false), c.as_bool) << c.key;
  }
  JsonPtr list = Parse("[1,2]");
  // An array has no keys, so "0" is not taken as an index. A null object likewise gives the
  // default instead of failing.
  EXPECT_EQ(JsonGetInt("0", list.get(), 9), 9);
  EXPECT_EQ(JsonGetInt("int", nullptr, 9), 9);
}

TEST(JsonTextTest, WholeBoundedTextsOnly) {
  JsonPtr value;
  EXPECT_TRUE(ParseJsonText(" {\"a\":[1,2]} \n", &value));
  EXPECT_TRUE(ParseJsonText("42", &value));
  EXPECT_TRUE(ParseJsonText("null", &value));
  // JSON null counts as parsed and yields a null pointer, so only the return value tells success
  // from failure.
  EXPECT_EQ(value, nullptr);

  // The brackets are balanced, so it is the depth of 40 levels alone that gets this text refused.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // Two braces and the maximum less one in spaces make a text one byte over the limit. The last
  // check of this test takes one space fewer, lands exactly on the limit and is accepted.
  const std::string padded = "{}" + std::string(platform::kMaxJsonBodySize - 1, ' ');
  const std::string unterminated = "{\"a\":";
  // The length of 9 keeps the zero byte and the brace behind it. A parser that stopped at the zero
  // would see a complete object and wrongly accept the text.
  for (const std::string& text : {std::string(""), std::string("{}x"), std::string("{} {}"),
                                  std::string("{\"a\":1}\0{", 9), unterminated, deep, padded}) {
    EXPECT_FALSE(ParseJsonText(text, &value)) << text.substr(0, 20);
  }
  EXPECT_TRUE(ParseJsonText("{}" + std::string(platform::kMaxJsonBodySize - 2, ' '), &value));
}

TEST(TicketAndUpdateTypeTest, ReadAsTheServiceSendsThem) {
  EXPECT_EQ(ReadTicket(R"({"ticket":"T-123"})"), "T-123");
  // Text that parses but holds no string under "ticket" gives an empty ticket; only text that does
  // not parse throws.
  for (const char* text : {"{}", R"({"ticket":5})", "[]", "null", "7"}) {
    EXPECT_EQ(ReadTicket(text), "") << text;
  }
  EXPECT_EQ(ParseFailure([] { ReadTicket("ticket=T"); }),
            "A ticket was received with an incorrect parse structure.");

  EXPECT_EQ(ParseUpdateType("add"), kUpdateAdd);
  EXPECT_EQ(ParseUpdateType("update"), kUpdateUpdate);
  EXPECT_EQ(ParseUpdateType("delete"), kUpdateDelete);
  // The match is exact: a capital letter or a trailing space is enough for the type to be refused.
  for (const char* text : {"Update", "invalid", "", "add "}) {
    EXPECT_EQ(ParseFailure([&] { ParseUpdateType(text); }),
              "A notification was received without a valid update type.")
        << text;
  }
}

TEST(LoopReaderTest, AnswerFieldsAndTheirDefaults) {
  // The presets differ from what the answer brings, so a field that is not read would show its old
  // value.
  CLoopItem loop;
  loop.SetLocalId(3);
  loop.SetOwnerName("me");
  loop.SetType("standard");
  loop.SetMaxFrames(50);
  loop.SetCaption("old");
  // The flags public, collaborative and tatooable are sent as the opposite of their defaults;
  // otherwise a reader that skipped them would go unnoticed.
  ReadLoopText(R"({"id":9,"name":"Trip","description":"d","tags":"a b","creationdate":1000,)"
               R"("public":true,"collaborative":false,"shareable":false,"commentable":false,)"
               R"("tatooable":false,"maxframes":120,"owner":"ann","type":"public"})",
               loop);
  // The local id is not part of an answer and has to survive it.
  EXPECT_EQ(loop.GetLocalId(), 3u);
  EXPECT_EQ(loop.GetLoopId(), 9u);
  EXPECT_EQ(loop.GetCaption(), "Trip");
  EXPECT_EQ(loop.GetDescription(), "d");
  EXPECT_EQ(loop.GetKeywords(), "a b");
  EXPECT_EQ(loop.GetCreationDate(), 1000);
  EXPECT_TRUE(loop.IsPublic());
  EXPECT_FALSE(loop.IsCollaborative());
  EXPECT_FALSE(loop.IsShareable());
  EXPECT_FALSE(loop.IsCommentable());
  EXPECT_FALSE(loop.IsTatooable());
  EXPECT_EQ(loop.GetMaxFrames(), 120);
  EXPECT_EQ(loop.GetOwnerName(), "ann");
  EXPECT_EQ(loop.GetType(), "public");

  // What an answer leaves out takes the answer defaults, except the owner
  // and the type, which keep their values.
  loop.SetMaxFrames(50);
  ReadLoopText(R"({"id":10})", loop);
  // An answer without a frame limit means 200, which replaces the 50 set just before; the object
  // read further down leaves that same 50 alone.
  EXPECT_EQ(loop.GetMaxFrames(), 200);
  EXPECT_EQ(loop.GetCaption(), "");
  EXPECT_FALSE(loop.IsPublic());
  EXPECT_TRUE(loop.IsCollaborative());
  EXPECT_TRUE(loop.IsTatooable());
  EXPECT_EQ(loop.GetOwnerName(), "ann");
  EXPECT_EQ(loop.GetType(), "public");

  // An object read keeps what the object leaves out (or gives as null).
  loop.SetMaxFrames(50);
  ReadLoopObject(Parse(R"({"name":"New","owner":null})").get(), loop);
  EXPECT_EQ(loop.GetMaxFrames(), 50);
  EXPECT_EQ(loop.GetCaption(), "New");
  EXPECT_EQ(loop.GetOwnerName(), "ann");
}

TEST(FrameReaderTest, AnswerFieldsAndTheirDefaults) {
  CFrameItem frame;
  frame.SetLocalId(4);
  frame.SetLoopId(2);
  frame.SetOrderNum(6);
  frame.SetRotation(90);
  frame.SetThumbImagePath("/cache/2/4_lr");
  // Several keys feed members of another name: click becomes the URL, posteddate the creation
  // date, saveflag the saveable flag and image the zoom image URL.
  ReadFrameObject(Parse(R"({"id":31,"order":7,"rotation":180,"caption":"Sea",)"
                        R"("click":"qv://OpenZoomView?x","saveflag":false,"expiration":50,)"
                        R"("posteddate":40,"myframe":true,"author":"bo","thumb":"http://t",)"
                        R"("image":"http://i","zoomadimage":"http://z"})")
                      .get(),
                  frame);
  EXPECT_EQ(frame.GetLocalId(), 4u);
  // The loop id and the path of the cached thumbnail are local knowledge that the answer does not
  // mention, so both stay.
  EXPECT_EQ(frame.GetLoopId(), 2u);
  EXPECT_EQ(frame.GetFrameId(), 31u);
  EXPECT_EQ(frame.GetOrderNum(), 7u);
  EXPECT_EQ(frame.GetRotation(), 180);
  EXPECT_EQ(frame.GetCaption(), "Sea");
  EXPECT_EQ(frame.GetUrl(), "qv://OpenZoomView?x");
  EXPECT_FALSE(frame.IsSaveable());
  EXPECT_EQ(frame.GetExpirationDate(), 50);
  EXPECT_EQ(frame.GetCreationDate(), 40);
  EXPECT_TRUE(frame.IsMyFrame());
  EXPECT_EQ(frame.GetAuthorName(), "bo");
  EXPECT_EQ(frame.GetThumbImageUrl(), "http://t");
  EXPECT_EQ(frame.GetZoomImageUrl(), "http://i");
  EXPECT_EQ(frame.GetZoomAdUrl(), "http://z");
  EXPECT_EQ(frame.GetThumbImagePath(), "/cache/2/4_lr");

  // A creation answer clears what it must supply, and keeps the rest.
  ReadFrameText(R"({"id":32})", frame);
  EXPECT_EQ(frame.GetFrameId(), 32u);
  EXPECT_EQ(frame.GetOrderNum(), 0u);
  EXPECT_EQ(frame.GetRotation(), 0);
  EXPECT_EQ(frame.GetCaption(), "");
  EXPECT_EQ(frame.GetUrl(), "");
  EXPECT_FALSE(frame.IsMyFrame());
  EXPECT_EQ(frame.GetCreationDate(), 0);
  // Author and expiration still come from the previous read, although the creation date next to
  // them was reset to 0.
  EXPECT_EQ(frame.GetAuthorName(), "bo");
  EXPECT_EQ(frame.GetExpirationDate(), 50);
}

// A value the record cannot hold is a malformed answer, never a default
// or a wrapped number: the item is left as it was.
TEST(RecordFieldTest, WrongTypesAndOutOfRangeNumbersAreRefused) {
  const std::string loop_text = "A loop was received with a value of the wrong type or range.";
  const std::string frame_text = "A frame was received with a value of the wrong type or range.";
  const std::string comment_text =
      "A comment was received with a value of the wrong type or range.";
  const std::string subscriber_text =
      "A subscriber notification was received with a value of the wrong type or range.";
  struct Case {
    const char* kind;
    const char* json;
    // Points to one of the strings above, which outlive the table.
    const std::string* text;
  };
  // The numbers sit at or beyond an edge: 4294967296 is one more than the largest 32-bit id, and
  // rotation takes 180 but neither 40000 nor 180.0, which is a real number despite its whole
  // value. Zero and one do not pass for booleans, nor does text for numbers.
  const Case cases[] = {
      {"loop", R"({"id":1.5})", &loop_text},
      {"loop", R"({"id":-1})", &loop_text},
      {"loop", R"({"id":4294967296})", &loop_text},
      {"loop", R"({"id":"7"})", &loop_text},
      {"loop", R"({"maxframes":1000000000000000000000000000000})", &loop_text},
      {"loop", R"({"maxframes":-5})", &loop_text},
      {"loop", R"({"maxframes":"many"})", &loop_text},
      {"loop", R"({"name":7})", &loop_text},
      {"loop", R"({"public":1})", &loop_text},
      {"loop", R"({"creationdate":5000000000})", &loop_text},
      {"frame", R"({"id":"7","name":7})", &frame_text},
      {"frame", R"({"order":"7"})", &frame_text},
      {"frame", R"({"rotation":180.0})", &frame_text},
      {"frame", R"({"rotation":40000})", &frame_text},
      {"frame", R"({"caption":["Sea"]})", &frame_text},
      {"frame", R"({"myframe":"yes"})", &frame_text},
      {"comment", R"({"id":-3})", &comment_text},
      {"comment", R"({"text":{}})", &comment_text},
      {"subscriber", R"({"date":1e10})", &subscriber_text},
      {"subscriber", R"({"name":false})", &subscriber_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // As a std::string the kind is compared by its characters; two char pointers would be compared
    // by address.
    const std::string kind = c.kind;
    // All four records are made afresh for each row with distinct ids, so the checks at the end
    // can tell whether any of them was touched.
    CLoopItem loop;
    loop.SetLoopId(4);
    CFrameItem frame;
    frame.SetFrameId(5);
    CCommentItem comment;
    comment.SetCommentId(6);
    CSubscriber subscriber;
    subscriber.SetSubscriberId(8);
    // The text itself is valid JSON, so the refusal has to come from the record reader and not
    // from the parser.
    JsonPtr value = Parse(c.json);
    const std::string message = ParseFailure([&] {
      if (kind == "loop") ReadLoopObject(value.get(), loop);
      if (kind == "frame") ReadFrameObject(value.get(), frame);
      if (kind == "comment") ReadCommentObject(value.get(), comment);
      if (kind == "subscriber") ReadSubscriberObject(value.get(), subscriber);
    });
    EXPECT_EQ(message, *c.text);
    EXPECT_EQ(loop.GetLoopId(), 4u);
    EXPECT_EQ(frame.GetFrameId(), 5u);
    EXPECT_EQ(comment.GetCommentId(), 6u);
    EXPECT_EQ(subscriber.GetSubscriberId(), 8u);
  }
  // Too large even for a real number: refused, whether as text or as value.
  CLoopItem huge;
  EXPECT_NE(ParseFailure([&] { ReadLoopText(R"({"id":1e400})", huge); }), "<no exception>");

  // The edges themselves are values.
  CLoopItem loop;
  // 4294967295 is the largest 32-bit id, and a limit of 0 frames is allowed. A date may be
  // negative, whereas an id of -1 is refused above.
  ReadLoopObject(Parse(R"({"id":4294967295,"maxframes":0,"creationdate":-1})").get(), loop);
  EXPECT_EQ(loop.GetLoopId(), 4294967295u);
  EXPECT_EQ(loop.GetMaxFrames(), 0);
}

TEST(CommentAndSubscriberReaderTest, FixedDefaultsAndKeptIds) {
  CCommentItem comment;
  comment.SetLocalId(8);
  comment.SetLoopId(2);
  comment.SetAuthorName("previous");
  comment.SetCommentId(77);
  // The backslashes are JSON escapes inside a raw string, so the stored text must hold real quotes
  // and a real line feed.
  ReadCommentText(R"({"id":15,"text":"Nice \"one\"\n","date":99})", comment);
  EXPECT_EQ(comment.GetLocalId(), 8u);
  EXPECT_EQ(comment.GetLoopId(), 2u);
  EXPECT_EQ(comment.GetCommentId(), 15u);
  EXPECT_EQ(comment.GetFrameId(), 0u);
  EXPECT_EQ(comment.GetCommentText(), "Nice \"one\"\n");
  // The answer names no author, so the earlier name is cleared, not kept as it is for a loop's
  // owner.
  EXPECT_EQ(comment.GetAuthorName(), "");
  EXPECT_EQ(comment.GetCreationDate(), 99);

  CSubscriber member;
  member.SetLocalId(5);
  member.SetLoopId(2);
  member.SetName("kept");
  member.SetJoiningDate(10);
  // A null date counts as absent: the joining date of 10 stays, as does the name.
  ReadSubscriberObject(Parse(R"({"id":44,"date":null})").get(), member);
  EXPECT_EQ(member.GetSubscriberId(), 44u);
  EXPECT_EQ(member.GetJoiningDate(), 10);
  EXPECT_EQ(member.GetName(), "kept");
  // Unlike the comment reader, this one resets the local id and the loop id, so a caller has to
  // set both after the read.
  EXPECT_EQ(member.GetLocalId(), 0u);
  EXPECT_EQ(member.GetLoopId(), 0u);
}

TEST(ReaderFailureTest, FixedTextsAndNothingHalfRead) {
  CLoopItem loop;
  loop.SetCaption("keep");
  CFrameItem frame;
  frame.SetCaption("keep");
  CCommentItem comment;
  comment.SetCommentText("keep");
  CSubscriber member;
  member.SetName("keep");
  // The closures share the four records above, so a row that changed one would show in the checks
  // after the loop.
  struct Case {
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {[&] { ReadLoopText("{\"name\":", loop); },
       "A loop was received with an incorrect parse structure."},
      {[&] { ReadLoopObject(Parse("[]").get(), loop); },
       "A loop was received without an object type."},
      {[&] { ReadLoopObject(nullptr, loop); }, "A loop was received without an object type."},
      {[&] { ReadFrameText("<html>", frame); },
       "A frame was received with an incorrect parse structure."},
      {[&] { ReadFrameObject(Parse("\"frame\"").get(), frame); },
       "A frame was received without an object type."},
      {[&] { ReadCommentText("", comment); },
       "A comment was received with an incorrect parse structure."},
      {[&] { ReadCommentText("null", comment); }, "A comment was received without an object type."},
      {[&] { ReadSubscriberObject(Parse("3").get(), member); },
       "A subscriber notification was received without an object type."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseFailure(c.read), c.message);
  // Text that does not parse fails before any field is reset, which is why the caption outlives
  // the broken answer in the first row.
  EXPECT_EQ(loop.GetCaption(), "keep");
  EXPECT_EQ(frame.GetCaption(), "keep");
  // The comment's text survives even the answer "null", which parses but is no object; a loop's
  // caption is lost in the like case below.
  EXPECT_EQ(comment.GetCommentText(), "keep");
  EXPECT_EQ(member.GetName(), "keep");

  // A creation answer that parses but is no object has already cleared the
  // fields it would have supplied.
  EXPECT_EQ(ParseFailure([&] { ReadLoopText("[1]", loop); }),
            "A loop was received without an object type.");
  EXPECT_EQ(loop.GetCaption(), "");
}

}  // namespace
