// The AviSynth C interface, as far as the "synth" filter uses it.
//
// libavisynth.so (AviSynth+, not packaged by Debian) is optional: avlib tries
// it once per load cycle and, when it opens and exports every function below,
// fills AVS. The declarations follow the library's C interface and must keep
// its layout: the structures cross the library boundary as they are.
#pragma once

#include <cstdint>
#include <type_traits>

extern "C" {

struct AVS_Clip;
struct AVS_ScriptEnvironment;

struct AVS_VideoInfo {
  int width, height;
  unsigned fps_numerator, fps_denominator;
  int num_frames;
  int pixel_type;
  int audio_samples_per_second;
  int sample_type;
  int64_t num_audio_samples;
  int nchannels;
  int image_type;
};

struct AVS_VideoFrameBuffer {
  unsigned char *data;
  int data_size;
  volatile long sequence_number;
  volatile long refcount;
};

// A window into a frame buffer; the plane offsets count from vfb->data.
struct AVS_VideoFrame {
  volatile long refcount;
  AVS_VideoFrameBuffer *vfb;
  int offset, pitch, row_size, height;
  int offsetU, offsetV;
  int pitchUV;
};

// 'c'lip, 'i'nt, 's'tring, 'a'rray, 'e'rror, 'v'oid ...
struct AVS_Value {
  short type;
  short array_size;
  union {
    void *clip;
    char boolean;
    int integer;
    float floating_pt;
    const char *string;
    const AVS_Value *array;
  } d;
};

using AVS_ApplyFunc = AVS_Value (*)(AVS_ScriptEnvironment *env, AVS_Value args, void *user_data);

struct AVS_FilterInfo {
  AVS_Clip *child;
  AVS_VideoInfo vi;
  AVS_ScriptEnvironment *env;
  AVS_VideoFrame *(*get_frame)(AVS_FilterInfo *, int n);
  int (*get_parity)(AVS_FilterInfo *, int n);
  int (*get_audio)(AVS_FilterInfo *, void *buf, int64_t start, int64_t count);
  int (*set_cache_hints)(AVS_FilterInfo *, int cachehints, int frame_range);
  void (*free_filter)(AVS_FilterInfo *);
  const char *error;
  void *user_data;
};

} // extern "C"

// Pixel types: 8-bit planar 4:2:0 with the U plane first (I420) or V first (YV12).
constexpr int AvsPixelTypeI420 = static_cast<int>(0xA0000010u);
constexpr int AvsPixelTypeYV12 = static_cast<int>(0xA0000008u);
// The interface version the filter asks for.
constexpr int AvsInterfaceVersion = 2;

#define VELARIX_AVSYNTH_ENTRIES(X)                                                                           \
  X(avs_create_script_environment, AVS_ScriptEnvironment *(*)(int version))                                  \
  X(avs_delete_script_environment, void (*)(AVS_ScriptEnvironment *))                                        \
  X(avs_add_function, int (*)(AVS_ScriptEnvironment *, const char *name, const char *params,                 \
                              AVS_ApplyFunc apply, void *user_data))                                         \
  X(avs_invoke,                                                                                              \
    AVS_Value (*)(AVS_ScriptEnvironment *, const char *name, AVS_Value args, const char **arg_names))        \
  X(avs_release_value, void (*)(AVS_Value))                                                                  \
  X(avs_take_clip, AVS_Clip *(*)(AVS_Value, AVS_ScriptEnvironment *))                                        \
  X(avs_set_to_clip, void (*)(AVS_Value *, AVS_Clip *))                                                      \
  X(avs_release_clip, void (*)(AVS_Clip *))                                                                  \
  X(avs_get_video_info, const AVS_VideoInfo *(*)(AVS_Clip *))                                                \
  X(avs_get_frame, AVS_VideoFrame *(*)(AVS_Clip *, int n))                                                   \
  X(avs_release_video_frame, void (*)(AVS_VideoFrame *))                                                     \
  X(avs_new_video_frame_a, AVS_VideoFrame *(*)(AVS_ScriptEnvironment *, const AVS_VideoInfo *, int align))   \
  X(avs_new_c_filter,                                                                                        \
    AVS_Clip *(*)(AVS_ScriptEnvironment *, AVS_FilterInfo * *fi, AVS_Value child, int store_child))          \
  X(avs_bit_blt, void (*)(AVS_ScriptEnvironment *, unsigned char *dstp, int dst_pitch,                       \
                          const unsigned char *srcp, int src_pitch, int row_size, int height))

struct TAVSEntryPoints {
#define VELARIX_DECLARE_AVS_ENTRY(name, type) std::type_identity_t<type> name = nullptr;
  VELARIX_AVSYNTH_ENTRIES(VELARIX_DECLARE_AVS_ENTRY)
#undef VELARIX_DECLARE_AVS_ENTRY
};

// Filled while the AviSynth library is loaded (see AVSynthLibrary()).
extern TAVSEntryPoints AVS;

// Resolves AVS from an opened library; on a missing function empties AVS,
// names the function in *missing and returns false.
bool ResolveAVSynth(void *handle, const char **missing);
void ClearAVSynth();
