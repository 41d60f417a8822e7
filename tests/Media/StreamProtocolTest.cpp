// "stream:N.ext" paths: the registry, the I/O context over a byte stream and
// a whole container read back from memory.
#include "StreamProtocol.h"
#include "AVException.h"
#include "AVPtr.h"
#include "MediaPath.h"
#include "MemoryByteStream.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string S(const QString &text) {
  return text.toStdString();
}

// Loads the AV libraries for each test, and in TearDown unregisters every number registered
// through Register, so numbers do not stay registered for later tests.
class StreamProtocolTest : public testing::Test {
protected:
  void SetUp() override { LoadAVLibraries(); }
  void TearDown() override {
    for (int64_t number : FRegistered)
      ByteStreams().Unregister(number);
  }
  // Wraps data in a memory stream and registers it under number; the returned pointer lets a test
  // inspect the written bytes or the reference count.
  std::shared_ptr<TMemoryByteStream> Register(int64_t number, const QByteArray &data = {}) {
    auto stream = std::make_shared<TMemoryByteStream>(data);
    ByteStreams().Register(number, stream);
    FRegistered.push_back(number);
    return stream;
  }

private:
  std::vector<int64_t> FRegistered;
};

} // namespace

// Only a non-negative decimal number with no extension or a single one is accepted; "12.tar.gz",
// an empty number, the 19-digit number and other protocols give no value.
TEST_F(StreamProtocolTest, UrlNumbers) {
  const struct {
    QString Url;
    std::optional<int64_t> Number;
  } cases[] = {
      {"stream:1234.avi", 1234},
      {"stream:0.mkv", 0},
      {"stream:7", 7},
      {"stream:12.tar.gz", std::nullopt},
      {"stream:-1.mkv", std::nullopt},
      {"stream:x.mkv", std::nullopt},
      {"stream:.mkv", std::nullopt},
      {"stream:1234567890123456789.mkv", std::nullopt},
      {"file:1.mkv", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(StreamNumber(c.Url), c.Number) << S(c.Url);
}

TEST_F(StreamProtocolTest, UnknownOrMalformedNumbersFailWithAMessage) {
  Register(5);
  // A registered number resolves, in contrast to the unregistered 7 below.
  EXPECT_TRUE(ResolveMediaLocation(QStringLiteral("stream:5.mkv"), TMediaAccess::Read).IsByteStream());
  const struct {
    QString Url;
    QString Message;
  } cases[] = {
      {"stream:7.mkv", "stream:7.mkv: no byte stream is registered under number 7"},
      {"stream:abc.mkv", "stream:abc.mkv names no byte stream: write stream:NUMBER.EXTENSION"},
  };
  for (const auto &c : cases)
    for (const TMediaAccess access : {TMediaAccess::Read, TMediaAccess::Write}) {
      try {
        ResolveMediaLocation(c.Url, access);
        ADD_FAILURE() << S(c.Url) << " was opened";
      } catch (const EAVError &e) {
        EXPECT_TRUE(e.Message().startsWith(c.Message)) << S(e.Message());
      }
      // For both bad URLs, opening the I/O context directly fails with ENOENT and leaves pb null,
      // so there is nothing to close.
      AVIOContext *pb = nullptr;
      EXPECT_EQ(OpenStreamIo(&pb, c.Url.toUtf8(), access == TMediaAccess::Write), AVERROR(ENOENT));
      EXPECT_EQ(pb, nullptr);
    }
}

// Add takes any free number; once first is unregistered, the next Add reuses it. These numbers
// bypass the fixture's Register, so the test unregisters them itself.
TEST_F(StreamProtocolTest, RegistryHandsOutTheLowestFreeNumber) {
  const int64_t first = ByteStreams().Add(std::make_shared<TMemoryByteStream>());
  const int64_t second = ByteStreams().Add(std::make_shared<TMemoryByteStream>());
  EXPECT_NE(first, second);
  ByteStreams().Unregister(first);
  EXPECT_EQ(ByteStreams().Add(std::make_shared<TMemoryByteStream>()), first);
  ByteStreams().Unregister(first);
  ByteStreams().Unregister(second);
}

TEST_F(StreamProtocolTest, ReadSeekAndSizeQuery) {
  QByteArray data(100000, '\0');
  for (int i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);
  auto stream = Register(1234, data);
  AVIOContext *pb = nullptr;
  ASSERT_EQ(OpenStreamIo(&pb, "stream:1234.avi", false), 0);
  EXPECT_TRUE(IsStreamIo(pb));
  // The registry may let go: the open context holds its own reference.
  ByteStreams().Unregister(1234);
  EXPECT_EQ(AV.avio_size(pb), data.size());
  // AVSEEK_SIZE asks the seek callback for the total size, 100000 here, without moving.
  EXPECT_EQ(pb->seek(pb->opaque, 0, AVSEEK_SIZE), data.size());
  // A seek mode the stream does not know is an error, not an abort.
  EXPECT_EQ(pb->seek(pb->opaque, 0, 0x7), AVERROR(EINVAL));
  // SEEK_END combined with AVSEEK_FORCE is refused with EINVAL as well.
  EXPECT_EQ(pb->seek(pb->opaque, 0, SEEK_END | AVSEEK_FORCE), AVERROR(EINVAL));

  QByteArray read(data.size(), '\0');
  EXPECT_EQ(AV.avio_read(pb, reinterpret_cast<unsigned char *>(read.data()), static_cast<int>(read.size())),
            data.size());
  EXPECT_EQ(read, data);
  // With all 100000 bytes read, a further read returns AVERROR_EOF rather than 0.
  EXPECT_EQ(AV.avio_read(pb, reinterpret_cast<unsigned char *>(read.data()), 10), AVERROR_EOF);
  EXPECT_EQ(AV.avio_seek(pb, 99990, SEEK_SET), 99990);
  // From offset 99990 only 10 bytes remain, so asking for 100 gives 10, and they equal the last 10
  // of data.
  EXPECT_EQ(AV.avio_read(pb, reinterpret_cast<unsigned char *>(read.data()), 100), 10);
  EXPECT_EQ(read.left(10), data.right(10));
  // CloseStreamIo nulls pb; the registry entry is already gone, so the test's own pointer is then
  // the only reference.
  EXPECT_EQ(CloseStreamIo(&pb), 0);
  EXPECT_EQ(pb, nullptr);
  EXPECT_EQ(stream.use_count(), 1); // the context let go of its reference
}

TEST_F(StreamProtocolTest, WritesGoThroughSeeksBack) {
  auto stream = Register(3);
  AVIOContext *pb = nullptr;
  ASSERT_EQ(OpenStreamIo(&pb, "stream:3.bin", true), 0);
  const QByteArray block(50000, 'a');
  AV.avio_write(pb, reinterpret_cast<const unsigned char *>(block.constData()),
                static_cast<int>(block.size()));
  // Muxers go back to fill in sizes once the data is written.
  EXPECT_EQ(AV.avio_seek(pb, 10, SEEK_SET), 10);
  AV.avio_write(pb, reinterpret_cast<const unsigned char *>("XYZ"), 3);
  // Closing has to flush the buffered "XYZ", so that Data holds the 50000 'a' bytes with positions
  // 10 to 12 overwritten.
  EXPECT_EQ(CloseMediaIo(&pb), 0);
  QByteArray expected = block;
  expected.replace(10, 3, "XYZ");
  EXPECT_EQ(stream->Data, expected);
}

TEST_F(StreamProtocolTest, AContainerOpensFromMemoryAndClosesItsIo) {
  const QString clip = TestDir(QStringLiteral("stream-protocol")) + QStringLiteral("/tone.wav");
  // Makes a one-second 8 kHz stereo sine WAV on disk; its bytes go into stream 42, so the
  // container is read from memory and not from the file.
  ASSERT_TRUE(MakeClip(clip, {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1", "-ac", "2"}));
  auto stream = Register(42, ReadFileBytes(clip));
  const TMediaLocation location = ResolveMediaLocation(QStringLiteral("stream:42.wav"), TMediaAccess::Read);
  AVFormatContext *raw = nullptr;
  ASSERT_EQ(OpenMediaInput(&raw, location, nullptr, nullptr), 0);
  // The guard owns the opened input, so reset closes it; the use count then shows the I/O
  // context's reference is gone.
  TInputFormatPtr input(raw);
  ASSERT_EQ(AV.avformat_find_stream_info(raw, nullptr), 0);
  EXPECT_STREQ(raw->iformat->name, "wav");
  ASSERT_EQ(raw->nb_streams, 1u);
  EXPECT_EQ(raw->streams[0]->codecpar->sample_rate, 8000);
  EXPECT_EQ(raw->streams[0]->codecpar->ch_layout.nb_channels, 2);
  EXPECT_NEAR(static_cast<double>(raw->duration) / AV_TIME_BASE, 1.0, 0.01);
  input.reset();
  EXPECT_EQ(stream.use_count(), 2); // the test's and the registry's

  // Bytes that are no media fail to open and leave nothing behind.
  auto junk = Register(43, QByteArray(64, 'j'));
  raw = nullptr;
  EXPECT_LT(OpenMediaInput(&raw, ResolveMediaLocation(QStringLiteral("stream:43.wav"), TMediaAccess::Read),
                           nullptr, nullptr),
            0);
  EXPECT_EQ(raw, nullptr);
  // Only the test and the registry still hold junk, so the failed open kept no reference to the
  // stream.
  EXPECT_EQ(junk.use_count(), 2);
}
