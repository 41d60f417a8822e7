// A stand-in for libavisynth.so with the few C-interface functions the
// "synth" stage calls. Its "ScriptClip" records the script text and returns
// the clip's frame inverted (every sample x becomes 255 - x); a script that
// contains "Fail" gives an error value instead. The test reads what happened
// through the fake_avs_* functions.
#include "avsynth.h"

#include <cstring>
#include <map>
#include <string>

extern "C" {
// C-linkage declarations of functions defined further down, needed because avs_new_c_filter and
// InvertedFrame call them before their definitions.
AVS_Clip *avs_take_clip(AVS_Value value, AVS_ScriptEnvironment *env);
void avs_release_clip(AVS_Clip *clip);
AVS_VideoFrame *avs_get_frame(AVS_Clip *clip, int n);
}

namespace {

// Holds what avs_add_function registers, by name. avs_invoke looks names up here first, before its
// built-in ScriptClip.
struct TFakeEnvironment {
  int Version = 0;
  std::map<std::string, std::pair<AVS_ApplyFunc, void *>> Functions;
};

// Cast directly to and from AVS_Clip * (see ClipOf). References starts at 1, the reference held by
// whoever created the clip.
struct TFakeClip {
  AVS_FilterInfo Info{};
  int References = 1;
};

std::string LastScript;
int LastVersion = 0;
// Incremented when an environment, clip or frame is created and decremented when one is freed, so
// it returns to its earlier value once every object made has been released.
int LiveObjects = 0; // environments, clips and frames not yet released

TFakeClip *ClipOf(AVS_Clip *clip) {
  return reinterpret_cast<TFakeClip *>(clip);
}

// Builds an error value ('e') whose string points at text. Every caller passes a string literal,
// so the pointer stays valid after the return.
AVS_Value Error(const char *text) {
  AVS_Value v{};
  v.type = 'e';
  v.d.string = text;
  return v;
}

AVS_VideoFrame *InvertedFrame(AVS_FilterInfo *info, int n);
void ReleaseChild(AVS_FilterInfo *info);

} // namespace

extern "C" {

AVS_ScriptEnvironment *avs_create_script_environment(int version) {
  LastVersion = version;
  ++LiveObjects;
  auto *env = new TFakeEnvironment;
  env->Version = version;
  return reinterpret_cast<AVS_ScriptEnvironment *>(env);
}

void avs_delete_script_environment(AVS_ScriptEnvironment *env) {
  --LiveObjects;
  delete reinterpret_cast<TFakeEnvironment *>(env);
}

// Registering a name again replaces the earlier function and its user data. The return value is
// always 0.
int avs_add_function(AVS_ScriptEnvironment *env, const char *name, const char *, AVS_ApplyFunc apply,
                     void *userData) {
  reinterpret_cast<TFakeEnvironment *>(env)->Functions[name] = {apply, userData};
  return 0;
}

// When the child value is a clip, the new filter takes its own reference on it, which ReleaseChild
// later gives back. Otherwise child stays null. The caller owns the new clip's single reference.
AVS_Clip *avs_new_c_filter(AVS_ScriptEnvironment *env, AVS_FilterInfo **fi, AVS_Value child, int) {
  ++LiveObjects;
  auto *clip = new TFakeClip;
  clip->Info.env = env;
  clip->Info.child = child.type == 'c' ? avs_take_clip(child, env) : nullptr;
  *fi = &clip->Info;
  return reinterpret_cast<AVS_Clip *>(clip);
}

// Adds a reference to the existing clip. No new object is made, so LiveObjects is unchanged.
AVS_Clip *avs_take_clip(AVS_Value value, AVS_ScriptEnvironment *) {
  auto *clip = static_cast<TFakeClip *>(value.d.clip);
  ++clip->References;
  return reinterpret_cast<AVS_Clip *>(clip);
}

// The value gets a reference of its own, which avs_release_value gives back later.
void avs_set_to_clip(AVS_Value *value, AVS_Clip *clip) {
  ++ClipOf(clip)->References;
  *value = AVS_Value{};
  value->type = 'c';
  value->d.clip = clip;
}

// A null clip is ignored. At zero references, free_filter runs before the delete so that a filter
// can drop its child while its Info is still valid.
void avs_release_clip(AVS_Clip *clip) {
  TFakeClip *fake = ClipOf(clip);
  if (!fake || --fake->References > 0)
    return;
  if (fake->Info.free_filter)
    fake->Info.free_filter(&fake->Info);
  --LiveObjects;
  delete fake;
}

void avs_release_value(AVS_Value value) {
  if (value.type == 'c')
    avs_release_clip(static_cast<AVS_Clip *>(value.d.clip));
}

// Points into the clip's own Info, so the pointer is valid only while the clip lives.
const AVS_VideoInfo *avs_get_video_info(AVS_Clip *clip) {
  return &ClipOf(clip)->Info.vi;
}

// Dispatches to the clip's get_frame. Only clips whose Info has get_frame set can be asked for
// frames.
AVS_VideoFrame *avs_get_frame(AVS_Clip *clip, int n) {
  AVS_FilterInfo &info = ClipOf(clip)->Info;
  return info.get_frame(&info, n);
}

AVS_VideoFrame *avs_new_video_frame_a(AVS_ScriptEnvironment *, const AVS_VideoInfo *vi, int) {
  ++LiveObjects;
  // The width is rounded up to a multiple of 64, then 64 is added. For a 64x48 picture, pitch is
  // 128 and pitchUV is 64. With 24 chroma rows, data_size is 128*48 + 2*64*24 = 9216. Luma starts
  // at offset 0 because the frame is value-initialised.
  const int pitch = (vi->width + 63) / 64 * 64 + 64; // wider than the picture, as real frames are
  const int pitchUV = pitch / 2;
  const int chromaHeight = (vi->height + 1) / 2;
  auto *buffer = new AVS_VideoFrameBuffer{};
  buffer->data_size = pitch * vi->height + 2 * pitchUV * chromaHeight;
  buffer->data = new unsigned char[buffer->data_size];
  auto *frame = new AVS_VideoFrame{};
  frame->refcount = 1;
  frame->vfb = buffer;
  frame->pitch = pitch;
  frame->row_size = vi->width;
  frame->height = vi->height;
  frame->pitchUV = pitchUV;
  // I420 order: U before V.
  frame->offsetU = pitch * vi->height;
  frame->offsetV = frame->offsetU + pitchUV * chromaHeight;
  return frame;
}

// Frees the frame whatever its refcount is.
void avs_release_video_frame(AVS_VideoFrame *frame) {
  --LiveObjects;
  delete[] frame->vfb->data;
  delete frame->vfb;
  delete frame;
}

// Copies rowSize bytes per row, stepping each side by its own pitch, so frames with different
// pitches can be copied into one another.
void avs_bit_blt(AVS_ScriptEnvironment *, unsigned char *dst, int dstPitch, const unsigned char *src,
                 int srcPitch, int rowSize, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + y * dstPitch, src + y * srcPitch, static_cast<size_t>(rowSize));
}

// A registered function wins over the built-in. ScriptClip needs a two-element array: element 0 is
// the clip and element 1 is the script string.
AVS_Value avs_invoke(AVS_ScriptEnvironment *env, const char *name, AVS_Value args, const char **) {
  auto *fake = reinterpret_cast<TFakeEnvironment *>(env);
  if (auto it = fake->Functions.find(name); it != fake->Functions.end())
    return it->second.first(env, args, it->second.second);
  if (std::strcmp(name, "ScriptClip") != 0 || args.type != 'a' || args.array_size != 2)
    return Error("no such function");
  // The script is recorded before the "Fail" check, so fake_avs_last_script also reports a script
  // that fails.
  LastScript = args.d.array[1].d.string;
  if (LastScript.find("Fail") != std::string::npos)
    return Error("Script error: Fail() does not exist");
  AVS_FilterInfo *info = nullptr;
  AVS_Clip *clip = avs_new_c_filter(env, &info, args.d.array[0], 1);
  info->vi = *avs_get_video_info(info->child);
  info->get_frame = InvertedFrame;
  info->free_filter = ReleaseChild;
  AVS_Value result{};
  // The result takes a second reference to the new clip. Releasing the creator's reference then
  // leaves the returned value as the clip's only owner.
  avs_set_to_clip(&result, clip);
  avs_release_clip(clip);
  return result;
}

const char *fake_avs_last_script() {
  return LastScript.c_str();
}
int fake_avs_last_version() {
  return LastVersion;
}
int fake_avs_live_objects() {
  return LiveObjects;
}

} // extern "C"

namespace {

// Inverts the child's frame in place and returns that same frame, not a copy. Chroma planes have
// half the rows and half the width, rounded up, so a 64x48 frame inverts 48 rows of 64 luma
// samples and 24 rows of 32 samples in each chroma plane.
AVS_VideoFrame *InvertedFrame(AVS_FilterInfo *info, int n) {
  AVS_VideoFrame *frame = avs_get_frame(info->child, n);
  const int rows[] = {frame->height, (frame->height + 1) / 2, (frame->height + 1) / 2};
  const int widths[] = {frame->row_size, (frame->row_size + 1) / 2, (frame->row_size + 1) / 2};
  const int offsets[] = {frame->offset, frame->offsetU, frame->offsetV};
  const int pitches[] = {frame->pitch, frame->pitchUV, frame->pitchUV};
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < rows[p]; ++y)
      for (int x = 0; x < widths[p]; ++x) {
        unsigned char &sample = frame->vfb->data[offsets[p] + y * pitches[p] + x];
        sample = static_cast<unsigned char>(255 - sample);
      }
  return frame;
}

// Gives back the child reference taken in avs_new_c_filter.
void ReleaseChild(AVS_FilterInfo *info) {
  avs_release_clip(info->child);
}

} // namespace
