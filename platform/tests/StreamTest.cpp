/*
 * Checks the in-memory IStream: reading, writing and seeking around one shared position, and the
 * reference count that decides its lifetime. Short reads and refused seeks are told apart by their
 * result codes.
 */
#include "platform/com/Stream.h"

#include <gtest/gtest.h>

#include "testsupport/PrivateWorld.h"

namespace {

class MemoryStreamTest : public qvtest::PrivateWorldTest {};

LARGE_INTEGER Move(LONGLONG by) {
  return LARGE_INTEGER{by};
}

TEST_F(MemoryStreamTest, WritesSeeksAndReadsBack) {
  auto stream = platform::MemoryStream::Create();
  ULONG written = 0;
  ASSERT_EQ(stream->Write("hello", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  ULARGE_INTEGER position{};
  // Position 1 plus a read of 3 gives "ell"; one back from the end of 5 bytes is position 4.
  ASSERT_EQ(stream->Seek(Move(1), STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 1u);
  char buffer[4] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(buffer, 3, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "ell");
  ASSERT_EQ(stream->Seek(Move(-1), STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 4u);

  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(stream->Seek(Move(2), STREAM_SEEK_END, nullptr), S_OK);
  ASSERT_EQ(stream->Write("!", 1, nullptr), S_OK);
  EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0, 0, '!'}));
}

TEST_F(MemoryStreamTest, ReadingPastTheEndIsShortNotAnError) {
  auto stream = platform::MemoryStream::Create({1, 2, 3});
  uint8_t buffer[8];
  // Starts at 99 so that the count of 3 has to come from the call.
  ULONG read = 99;
  EXPECT_EQ(stream->Read(buffer, 8, &read), S_FALSE);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(stream->Read(buffer, 1, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(nullptr, 1, &read), STG_E_INVALIDPOINTER);
}

TEST_F(MemoryStreamTest, SeekingOutsideTheStreamIsRefused) {
  auto stream = platform::MemoryStream::Create({1, 2, 3});
  EXPECT_EQ(stream->Seek(Move(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Seek(Move(-4), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
  // Adding this offset to the size 3 would overflow a signed 64-bit position, so it must be
  // refused and not wrap round.
  EXPECT_EQ(stream->Seek(Move(INT64_MAX), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Seek(Move(0), 7, nullptr), STG_E_INVALIDFUNCTION);
  // None of the refused seeks may have moved the position.
  EXPECT_EQ(stream->Position(), 0u);
}

TEST_F(MemoryStreamTest, LastReleaseDeletesTheStream) {
  IStream* raw = nullptr;
  ASSERT_EQ(platform::CreateMemoryStream(&raw), S_OK);
  // The new stream starts with one reference held by raw, so the count goes 2, 1, 0, and raw must
  // not be used after that.
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(raw->Release(), 0u);  // the leak checker of the sanitizer build sees the rest
}

}  // namespace
