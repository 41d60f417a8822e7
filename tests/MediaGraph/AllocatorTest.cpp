/*
 * Exercises the sample allocator: SetProperties sizes the pool, Commit makes it usable, GetBuffer
 * blocks while every buffer is out, and Decommit wakes waiters with an error. It checks that
 * samples reset their time, length, media type and discontinuity flag each time they are reused.
 * It also checks the picture and PCM sizes that MakeVideoType and MakePcmType derive.
 */
#include "MediaGraph.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

// SetProperties has to come before Commit, since a committed allocator refuses new properties
// (VFW_E_ALREADY_COMMITTED below).
std::shared_ptr<TMemAllocator> Committed(int buffers, int size) {
  auto allocator = TMemAllocator::Create();
  TAllocatorProperties wanted{buffers, size, 1, 0}, actual;
  EXPECT_EQ(S_OK, allocator->SetProperties(wanted, actual));
  EXPECT_EQ(S_OK, allocator->Commit());
  return allocator;
}

// A full allocator blocks GetBuffer until a sample comes back; decommitting
// releases a waiter with an error, and samples still held then are freed
// when they come back rather than returning to the pool.
TEST(AllocatorTest, GetBufferWaitsForAFreeBufferAndDecommitReleasesWaiters) {
  auto allocator = Committed(1, 64);
  IMediaSamplePtr first;
  ASSERT_EQ(S_OK, allocator->GetBuffer(first));
  EXPECT_EQ(64, first->GetActualDataLength()) << "a fresh buffer counts as full";

  IMediaSamplePtr none;
  // The non-blocking form returns S_FALSE and leaves the pointer empty while the only buffer is
  // out.
  EXPECT_EQ(S_FALSE, allocator->GetBuffer(none, false));
  EXPECT_FALSE(none);

  auto waiter = std::async(std::launch::async, [&] {
    IMediaSamplePtr second;
    return allocator->GetBuffer(second);
  });
  // Dropping the last reference returns the sample to the pool, which wakes the thread blocked in
  // GetBuffer.
  first.reset(); // back to the pool: the waiter gets it
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(S_OK, waiter.get());

  IMediaSamplePtr held;
  ASSERT_EQ(S_OK, allocator->GetBuffer(held));
  auto blocked = std::async(std::launch::async, [&] {
    IMediaSamplePtr sample;
    return allocator->GetBuffer(sample);
  });
  EXPECT_EQ(S_OK, allocator->Decommit());
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(VFW_E_NOT_COMMITTED, blocked.get());

  TAllocatorProperties props{2, 128, 1, 0}, actual;
  // Once decommitted, the allocator can be resized even though held is still out.
  EXPECT_EQ(S_OK, allocator->SetProperties(props, actual)) << "a held sample does not block resizing";
  EXPECT_EQ(1, allocator->AllocatedCount());
  held.reset();
  // Released after the decommit, the sample is freed rather than pooled, so the count drops to 0
  // and the next Commit builds 128-byte buffers.
  EXPECT_EQ(0, allocator->AllocatedCount());
  EXPECT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator->SetProperties(props, actual));
  IMediaSamplePtr resized;
  ASSERT_EQ(S_OK, allocator->GetBuffer(resized));
  EXPECT_EQ(128, resized->GetSize());
}

TEST(AllocatorTest, SampleTimesAndLengthsFollowTheirRules) {
  auto allocator = Committed(1, 16);
  IMediaSamplePtr sample;
  ASSERT_EQ(S_OK, allocator->GetBuffer(sample));
  TReferenceTime start = 0, stop = 0;
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
  TReferenceTime s = 100, e = 200;
  sample->SetTime(&s, &e);
  EXPECT_EQ(S_OK, sample->GetTime(&start, &stop));
  EXPECT_EQ(100, start);
  EXPECT_EQ(200, stop);
  sample->SetTime(&s, nullptr);
  // With only a start set, GetTime returns S_FALSE and reports stop as start + 1, so 100 gives
  // 101.
  EXPECT_EQ(S_FALSE, sample->GetTime(&start, &stop));
  EXPECT_EQ(101, stop);
  // The length must lie between 0 and GetSize: 17 overflows the 16-byte buffer, and -1 is invalid.
  EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(17));
  EXPECT_EQ(E_INVALIDARG, sample->SetActualDataLength(-1));
  EXPECT_EQ(S_OK, sample->SetActualDataLength(5));

  TMediaType attached = MakeVideoType(MEDIASUBTYPE_RGB32, 4, 2);
  sample->SetMediaType(&attached);
  sample->SetDiscontinuity(true);
  sample.reset();
  // A reused sample starts clean.
  ASSERT_EQ(S_OK, allocator->GetBuffer(sample));
  EXPECT_EQ(nullptr, sample->GetMediaType());
  EXPECT_FALSE(sample->IsDiscontinuity());
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
  // The reused sample's length is back to the full 16 bytes, not the 5 set before.
  EXPECT_EQ(16, sample->GetActualDataLength());
}

TEST(MediaTypeTest, PictureSizesAndStrides) {
  const TMediaType yv12 = MakeVideoType(MEDIASUBTYPE_YV12, 320, 240);
  ASSERT_NE(nullptr, yv12.VideoInfo());
  // YV12 takes 12 bits a pixel: 320*240*3/2 = 115200 bytes, with a stride equal to the width.
  EXPECT_EQ(320u * 240 * 3 / 2, yv12.VideoInfo()->Header.SizeImage);
  EXPECT_EQ(320, GetBitmapStride(yv12.VideoInfo()->Header));
  const TMediaType rgb = MakeVideoType(MEDIASUBTYPE_RGB32, 7, -3);
  // A negative height counts by its size: 7 pixels * 4 bytes = 28 a row, times 3 rows = 84.
  EXPECT_EQ(28u * 3, rgb.VideoInfo()->Header.SizeImage);
  EXPECT_EQ(nullptr, rgb.WaveFormat());
  const TMediaType pcm = MakePcmType(2, 44100);
  ASSERT_NE(nullptr, pcm.WaveFormat());
  // Two channels of 2 bytes give 4 bytes a frame, and 4 * 44100 = 176400 bytes a second.
  EXPECT_EQ(4, pcm.WaveFormat()->BlockAlign);
  EXPECT_EQ(176400u, pcm.WaveFormat()->AvgBytesPerSec);
  EXPECT_EQ(nullptr, pcm.VideoInfo());
}

} // namespace
