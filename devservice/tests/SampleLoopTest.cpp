// The sample loop as a client that joins it sees it, its photos, and its
// place in a state that is started again.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <cstddef>
#include <cstdio>

#include <csetjmp>
#include <set>
#include <string>
#include <vector>

#include "devservice/SampleLoop.h"
#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

// The default values are also the answer for bytes that do not decode.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  // Distinct values of the decoded samples: a flat picture has few.
  size_t distinctSamples = 0;
};

// The manager has to stay the first member: libjpeg hands back only a pointer to it, and the error
// handler casts that pointer to the whole struct to reach jump.
struct JpegFailure {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

Decoded DecodeJpeg(const std::string& bytes) {
  Decoded result;
  jpeg_decompress_struct cinfo;
  JpegFailure failure;
  // Set before the decompressor is created, because creating it can already report an error
  // through this manager.
  cinfo.err = jpeg_std_error(&failure.manager);
  // libjpeg's own error_exit ends the process, and a replacement must not return to the library;
  // the jump turns a bad image into a failed expectation.
  failure.manager.error_exit = [](j_common_ptr info) {
    longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
  };
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Decoded{};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output width and component count are settled by jpeg_start_decompress, so the row is sized
  // after it.
  std::vector<unsigned char> row(cinfo.output_width * cinfo.output_components);
  std::set<unsigned> colours;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    // Each call moves output_scanline on, which is what ends the loop.
    jpeg_read_scanlines(&cinfo, rows, 1);
    // Takes one pixel in 16, at three bytes a pixel. A row 1024 wide has 3072 bytes and gives 64
    // samples, enough to tell a scene from a flat fill. Each sample is packed into one number so
    // that the set counts distinct colours.
    for (size_t x = 0; x + 2 < row.size(); x += 3 * 16)
      colours.insert(row[x] << 16 | row[x + 1] << 8 | row[x + 2]);
  }
  result.width = static_cast<int>(cinfo.output_width);
  result.height = static_cast<int>(cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  result.ok = true;
  result.distinctSamples = colours.size();
  return result;
}

devservice::Options WithSample() {
  devservice::Options options;
  options.sampleLoop = true;
  return options;
}

class SampleLoopTest : public qvtest::PrivateWorldTest {
 protected:
  // Joins the sample loop as a new client; its loop id.
  uint32_t JoinSample(qvtest::LocalService& at, ServiceClient& client) {
    // Joining gives the client the id and key that the path and the signature below need.
    client.Join();
    std::optional<std::string> ticket = at.SampleTicket();
    // An EXPECT, since a function that returns a value cannot use ASSERT. A missing ticket is then
    // sent as an empty one and the returned loop id tells the caller.
    EXPECT_TRUE(ticket);
    HttpResult joined = client.SignedJson("POST", client.Path("/subscriptions/incoming"),
                                          "{\"ticket\":\"" + ticket.value_or("") + "\"}");
    EXPECT_EQ(joined.status, 201) << joined.body;
    // stoul throws on an empty text, so an answer without the header is read as "0". Callers can
    // take loop 0 as a join that failed.
    return static_cast<uint32_t>(
        std::stoul(joined.Header("x-qv-lid").empty() ? "0" : joined.Header("x-qv-lid")));
  }
  // The frames' images (or thumbnails) as the member fetches them, in the
  // loop's order.
  std::vector<std::string> Images(ServiceClient& client, uint32_t loop, const char* leaf) {
    // The leaf is the last part of each frame's path, "image" or "thumb".
    std::string loopPath = client.Path("/loops/" + std::to_string(loop));
    HttpResult frames = client.Signed("GET", loopPath + "/frames");
    EXPECT_EQ(frames.status, 200);
    std::vector<std::string> images;
    json_object* list = json_tokener_parse(frames.body.c_str());
    // With a null list nothing is fetched, and the size checks in the tests fail.
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
      uint32_t id = JsonId(json_object_to_json_string(json_object_array_get_idx(list, i)));
      HttpResult image =
          client.Signed("GET", loopPath + "/frames/" + std::to_string(id) + "/" + leaf);
      EXPECT_EQ(image.status, 200);
      EXPECT_EQ(image.Header("content-type"), "image/jpeg");
      images.push_back(image.body);
    }
    // Frees the list with its elements, which were only borrowed in the loop.
    json_object_put(list);
    return images;
  }
};

TEST_F(SampleLoopTest, AMemberJoiningWithTheTicketFindsTheOwnersCollaborativeLoopOfTwelve) {
  qvtest::LocalService service{world, WithSample()};
  ServiceClient member{service};
  const uint32_t loop = JoinSample(service, member);
  ASSERT_NE(loop, 0u);
  const std::string loopPath = member.Path("/loops/" + std::to_string(loop));

  HttpResult info = member.Signed("GET", loopPath + "/info");
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(JsonText(info.body, "name"), "Sample Loop");
  EXPECT_EQ(JsonText(info.body, "owner"), "Sample Owner");
  // JsonText gives each value as text, so a JSON true is compared as "true".
  EXPECT_EQ(JsonText(info.body, "collaborative"), "true");
  // Two subscribers are the owner and the member who has just joined. The count comes in a header
  // because HEAD has no body.
  EXPECT_EQ(member.Signed("HEAD", loopPath + "/subscribers").Header("x-qv-subscribers"), "2");

  HttpResult frames = member.Signed("GET", loopPath + "/frames");
  ASSERT_EQ(frames.status, 200);
  json_object* list = json_tokener_parse(frames.body.c_str());
  ASSERT_TRUE(list);
  std::vector<std::string> captions, authors, mine;
  for (size_t i = 0; i < json_object_array_length(list); ++i) {
    // JsonText parses text, so each element is written out again before its fields are read.
    std::string frame = json_object_to_json_string(json_object_array_get_idx(list, i));
    captions.push_back(JsonText(frame, "caption"));
    authors.push_back(JsonText(frame, "author"));
    mine.push_back(JsonText(frame, "myframe"));
  }
  json_object_put(list);
  std::vector<std::string> expected;
  for (int n = 1; n <= 12; ++n)
    expected.push_back("Sample photo " + std::to_string(n));
  // Comparing whole vectors checks the order and the count as well as the captions.
  EXPECT_EQ(captions, expected);
  EXPECT_EQ(authors, std::vector<std::string>(12, "Sample Owner"));
  // The photos belong to the owner, so none is the joining member's own.
  EXPECT_EQ(mine, std::vector<std::string>(12, "false"));

  // Collaborative: the member may add a thirteenth.
  HttpResult added =
      member.Signed("POST", loopPath + "/frames/incoming",
                    FrameUpload("{\"caption\":\"mine\"}", devservice::DrawSamplePhoto(1, 64, 48)),
                    {{"Content-type", UploadType()}});
  // The upload is a small drawn photo of 64 by 48, so the photo's size is not tied to that of the
  // samples.
  EXPECT_EQ(added.status, 201) << added.body;
}

TEST_F(SampleLoopTest, PhotosAreDistinctLandscapesWithTheSameBytesInEveryRun) {
  qvtest::LocalService service{world, WithSample()};
  ServiceClient member{service};
  const uint32_t loop = JoinSample(service, member);
  const std::vector<std::string> images = Images(member, loop, "image");
  const std::vector<std::string> thumbs = Images(member, loop, "thumb");
  ASSERT_EQ(images.size(), 12u);
  ASSERT_EQ(thumbs.size(), 12u);

  // Drawn again here, apart from what the service drew and keeps.
  const std::vector<devservice::SamplePhoto> again = devservice::DrawSamplePhotos();
  // An ASSERT, because the loop below indexes images and thumbs by the size of this vector.
  ASSERT_EQ(again.size(), 12u);
  for (size_t i = 0; i < again.size(); ++i) {
    SCOPED_TRACE(i);
    // Not EXPECT_EQ, which would print whole JPEGs on a mismatch.
    EXPECT_TRUE(again[i].image == images[i]) << "the same bytes in every run";
    EXPECT_TRUE(again[i].thumb == thumbs[i]);
    Decoded photo = DecodeJpeg(images[i]);
    ASSERT_TRUE(photo.ok);
    EXPECT_EQ(photo.width, 1024);
    EXPECT_EQ(photo.height, 768);
    EXPECT_GT(photo.distinctSamples, 100u) << "a drawn scene, not a flat fill";
    Decoded thumb = DecodeJpeg(thumbs[i]);
    ASSERT_TRUE(thumb.ok);
    // The thumbnail is the photo at 3/16 of its size: 1024 * 3 / 16 = 192 and 768 * 3 / 16 = 144,
    // so the shape is kept.
    EXPECT_EQ(thumb.width, 192);
    EXPECT_EQ(thumb.height, 144);
  }
  // A set drops duplicates, so twelve remain only when no two photos are equal.
  EXPECT_EQ(std::set<std::string>(images.begin(), images.end()).size(), 12u)
      << "every photo differs from the others";
}

TEST_F(SampleLoopTest, AServiceStartedAgainOnItsStateKeepsTheOneSampleLoop) {
  std::string ticket;
  {
    // The inner scope ends the first service before the second one starts on the same world; only
    // the ticket text outlives it.
    qvtest::LocalService service{world, WithSample()};
    ticket = service.SampleTicket().value_or("");
    // Also stops the test when there was no ticket, as two missing tickets would otherwise compare
    // as equal.
    ASSERT_EQ(ticket.size(), 32u);
    EXPECT_EQ(service.Service().SeedSampleLoop(), ticket) << "seeding again changes nothing";
  }
  qvtest::LocalService again{world, WithSample()};
  EXPECT_EQ(again.SampleTicket(), ticket);
  ServiceClient member{again};
  const uint32_t loop = JoinSample(again, member);
  // Still twelve: the second start with the option set did not draw the photos into the loop once
  // more.
  EXPECT_EQ(Images(member, loop, "thumb").size(), 12u);
}

TEST_F(SampleLoopTest, WithoutTheOptionThereIsNoSampleLoopUntilOneIsSeeded) {
  qvtest::LocalService service{world};
  EXPECT_FALSE(service.SampleTicket());
  // Seeding works on a running service, and the ticket can be used at once without a restart.
  const std::string ticket = service.Service().SeedSampleLoop();
  EXPECT_EQ(service.SampleTicket(), ticket);
  ServiceClient member{service};
  const uint32_t loop = JoinSample(service, member);
  EXPECT_EQ(Images(member, loop, "image").size(), 12u);
}

}  // namespace
}  // namespace devtest
