// Owning wrappers for FFmpeg objects. Every FFmpeg object Velarix allocates
// lives in one of these, so that every path out of a function, exceptions
// included, releases it. The deleters call through the entry-point table.
#pragma once

#include "avlib.h"

#include <memory>

namespace avptr {

struct FrameDeleter {
  void operator()(AVFrame *p) const { AV.av_frame_free(&p); }
};
struct PacketDeleter {
  void operator()(AVPacket *p) const { AV.av_packet_free(&p); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext *p) const { AV.avcodec_free_context(&p); }
};
struct CodecParametersDeleter {
  void operator()(AVCodecParameters *p) const { AV.avcodec_parameters_free(&p); }
};
// An opened input: closes the demuxer and its I/O (also a byte stream's).
struct InputFormatDeleter {
  void operator()(AVFormatContext *p) const;
};
// An output or a bare context: closes the I/O the caller opened, then frees.
struct OutputFormatDeleter {
  void operator()(AVFormatContext *p) const;
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph *p) const { AV.avfilter_graph_free(&p); }
};
struct FilterInOutDeleter {
  void operator()(AVFilterInOut *p) const { AV.avfilter_inout_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext *p) const { AV.sws_freeContext(p); }
};
struct SwrDeleter {
  void operator()(SwrContext *p) const { AV.swr_free(&p); }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo *p) const { AV.av_audio_fifo_free(p); }
};
struct BsfDeleter {
  void operator()(AVBSFContext *p) const { AV.av_bsf_free(&p); }
};
struct DictionaryDeleter {
  void operator()(AVDictionary *p) const { AV.av_dict_free(&p); }
};
struct MemoryDeleter {
  void operator()(void *p) const { AV.av_free(p); }
};
struct BufferRefDeleter {
  void operator()(AVBufferRef *p) const { AV.av_buffer_unref(&p); }
};
// The pool goes once its last buffer has come back.
struct BufferPoolDeleter {
  void operator()(AVBufferPool *p) const { AV.av_buffer_pool_uninit(&p); }
};

} // namespace avptr

using TFramePtr = std::unique_ptr<AVFrame, avptr::FrameDeleter>;
using TPacketPtr = std::unique_ptr<AVPacket, avptr::PacketDeleter>;
using TCodecContextPtr = std::unique_ptr<AVCodecContext, avptr::CodecContextDeleter>;
using TCodecParametersPtr = std::unique_ptr<AVCodecParameters, avptr::CodecParametersDeleter>;
using TInputFormatPtr = std::unique_ptr<AVFormatContext, avptr::InputFormatDeleter>;
using TOutputFormatPtr = std::unique_ptr<AVFormatContext, avptr::OutputFormatDeleter>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, avptr::FilterGraphDeleter>;
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, avptr::FilterInOutDeleter>;
using TSwsPtr = std::unique_ptr<SwsContext, avptr::SwsDeleter>;
using TSwrPtr = std::unique_ptr<SwrContext, avptr::SwrDeleter>;
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, avptr::AudioFifoDeleter>;
using TBsfPtr = std::unique_ptr<AVBSFContext, avptr::BsfDeleter>;
using TDictionaryPtr = std::unique_ptr<AVDictionary, avptr::DictionaryDeleter>;
template <typename T> using TAVMemoryPtr = std::unique_ptr<T, avptr::MemoryDeleter>;
using TBufferRefPtr = std::unique_ptr<AVBufferRef, avptr::BufferRefDeleter>;

// Allocation helpers that turn an out-of-memory result into an exception.
TFramePtr MakeFrame();
TPacketPtr MakePacket();

// Drops what a reused frame or packet refers to when the scope ends; the
// struct itself stays for the next use.
class TUnrefOnExit {
public:
  explicit TUnrefOnExit(AVFrame *frame) : FFrame(frame) {}
  explicit TUnrefOnExit(AVPacket *packet) : FPacket(packet) {}
  ~TUnrefOnExit() {
    if (FFrame)
      AV.av_frame_unref(FFrame);
    if (FPacket)
      AV.av_packet_unref(FPacket);
  }
  TUnrefOnExit(const TUnrefOnExit &) = delete;
  TUnrefOnExit &operator=(const TUnrefOnExit &) = delete;

private:
  AVFrame *FFrame = nullptr;
  AVPacket *FPacket = nullptr;
};

// Buffers of at least a given size that go back to a pool when their last
// reference goes, so that a stream of equal blocks allocates nothing once it
// runs. Asked for more than its buffers hold, the pool starts over with
// larger ones; buffers still out stay valid. Get is for one thread; the
// buffers may be released on any.
class TAVBufferPool {
public:
  TBufferRefPtr Get(int size);

private:
  std::unique_ptr<AVBufferPool, avptr::BufferPoolDeleter> FPool;
  int FSize = 0;
};
