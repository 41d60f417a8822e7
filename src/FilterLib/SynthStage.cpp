/*
 * Runs each picture through an AviSynth script. The constructor keeps the script with '|' turned
 * into ','; Configure creates a script environment per stage and registers FfmpegSource there with
 * the stage as user data. ProcessFrame makes the picture current in FCurrent and invokes
 * FfmpegSource, whose clip's SourceFrame copies that picture into an AviSynth frame. It then
 * invokes ScriptClip on the clip and the script, checks that the result keeps the size and 8-bit
 * 4:2:0 format, and copies its frame 0 back into the same picture. CreateNativeStage at the end
 * picks this stage or the watermark stage by node kind.
 */
#include "SynthStage.h"

#include "WatermarkStage.h"
#include "avlib.h"
#include "avsynth.h"

#include <array>

namespace {

// Values the library hands out are released once, on every path.
class TAvsValue {
public:
  explicit TAvsValue(AVS_Value value) : FValue(value) {}
  // Every AVS_Value the library returns from avs_invoke is released here, also when Fail throws
  // between the call and the end of scope.
  ~TAvsValue() { AVS.avs_release_value(FValue); }
  TAvsValue(const TAvsValue &) = delete;
  TAvsValue &operator=(const TAvsValue &) = delete;
  const AVS_Value &operator*() const { return FValue; }
  // AviSynth marks a failed call by the value type 'e'; its string then holds the message, or is
  // null.
  bool IsError() const { return FValue.type == 'e'; }
  QString ErrorText() const {
    return FValue.d.string ? QString::fromUtf8(FValue.d.string) : QStringLiteral("the script failed");
  }

private:
  AVS_Value FValue;
};

AVS_Value IntValue(int value) {
  AVS_Value v{};
  v.type = 'i';
  v.d.integer = value;
  return v;
}

AVS_Value StringValue(const char *text) {
  AVS_Value v{};
  v.type = 's';
  v.d.string = text;
  return v;
}

AVS_Value ArrayValue(const AVS_Value *values, int count) {
  AVS_Value v{};
  v.type = 'a';
  // The callers here pass 1 or 2 values, so the narrowing to short cannot overflow.
  v.array_size = static_cast<short>(count);
  v.d.array = values;
  return v;
}

// The clip the stage makes has no parent, so it answers every call itself.
int NoParity(AVS_FilterInfo *, int) {
  return 0;
}
int NoAudio(AVS_FilterInfo *, void *, int64_t, int64_t) {
  return 0;
}
int NoCacheHints(AVS_FilterInfo *, int, int) {
  return 0;
}
void NothingToFree(AVS_FilterInfo *) {}

// Rounds up the division by 2^shift via an arithmetic shift of the negated size: size 1921, shift
// 1 gives -(-1921 >> 1) = -(-961) = 961, so an odd picture's last chroma column is kept.
int ChromaSize(int size, int shift) {
  return -((-size) >> shift);
}

struct TPlane {
  unsigned char *Data;
  int Pitch;
};

// The three planes of an AviSynth frame, Y U V.
std::array<TPlane, 3> PlanesOf(const AVS_VideoFrame *frame) {
  unsigned char *base = frame->vfb->data;
  return {{{base + frame->offset, frame->pitch},
           {base + frame->offsetU, frame->pitchUV},
           {base + frame->offsetV, frame->pitchUV}}};
}

} // namespace

TSynthStage::TSynthStage(const TFilterNode &node) {
  if (!node.Options.empty())
    FScript = node.Options.front().Value;
  if (FScript.trimmed().isEmpty())
    throw EFilterChainError(QStringLiteral("Filter 'synth': the script is missing"));
  // Done before FScriptText is made, so the UTF-8 text AviSynth parses has the commas.
  FScript.replace('|', ',');
  FScriptText = FScript.toUtf8();
}

TSynthStage::~TSynthStage() {
  if (FEnvironment && AVS.avs_delete_script_environment)
    AVS.avs_delete_script_environment(FEnvironment);
}

void TSynthStage::Fail(const QString &what) const {
  throw EFilterChainError(QStringLiteral("Filter 'synth': %1").arg(what));
}

void TSynthStage::Configure(const TPictureParams &input) {
  if (!AVSynthLibrary())
    Fail(QStringLiteral("the AviSynth library (libavisynth.so) is not available: %1")
             .arg(AVSynthLibraryError()));
  const AVPixFmtDescriptor *format = AV.av_pix_fmt_desc_get(input.Format);
  if (!format)
    Fail(QStringLiteral("unknown picture format"));
  FInput = input;
  FChromaShiftW = format->log2_chroma_w;
  FChromaShiftH = format->log2_chroma_h;
  // A second Configure drops the old environment, and with it the FfmpegSource registered there,
  // before a new one is made.
  if (FEnvironment)
    AVS.avs_delete_script_environment(FEnvironment);
  FEnvironment = AVS.avs_create_script_environment(AvsInterfaceVersion);
  if (!FEnvironment)
    Fail(QStringLiteral("the AviSynth library could not create a script environment"));
  // Signature "i" takes one integer; passing this lets the static callback reach the stage's size
  // and current picture.
  AVS.avs_add_function(FEnvironment, "FfmpegSource", "i", FfmpegSource, this);
}

AVS_Value TSynthStage::FfmpegSource(AVS_ScriptEnvironment *env, AVS_Value, void *userData) {
  auto *stage = static_cast<TSynthStage *>(userData);
  AVS_FilterInfo *info = nullptr;
  AVS_Value none{};
  none.type = 'v';
  // The void child gives a filter without a parent clip, which is why every callback below is
  // supplied.
  AVS_Clip *clip = AVS.avs_new_c_filter(env, &info, none, 0);
  AVS_Value result{};
  if (!clip || !info) {
    result.type = 'e';
    result.d.string = "FfmpegSource: no clip";
    return result;
  }
  info->vi = AVS_VideoInfo{};
  info->vi.width = stage->FInput.Width;
  info->vi.height = stage->FInput.Height;
  // A single frame at a fixed 24/1 rate: only frame 0 is ever asked for.
  info->vi.fps_numerator = 24;
  info->vi.fps_denominator = 1;
  info->vi.num_frames = 1;
  info->vi.pixel_type = AvsPixelTypeI420;
  info->user_data = stage;
  info->get_frame = SourceFrame;
  info->get_parity = NoParity;
  info->get_audio = NoAudio;
  info->set_cache_hints = NoCacheHints;
  info->free_filter = NothingToFree;
  AVS.avs_set_to_clip(&result, clip);
  // The result value holds the clip from here on, so the handle from avs_new_c_filter is released.
  AVS.avs_release_clip(clip);
  return result;
}

AVS_VideoFrame *TSynthStage::SourceFrame(AVS_FilterInfo *info, int) {
  const auto *stage = static_cast<const TSynthStage *>(info->user_data);
  const AVFrame *picture = stage->FCurrent;
  AVS_VideoFrame *frame = AVS.avs_new_video_frame_a(info->env, &info->vi, 64);
  // Outside ProcessFrame there is no current picture and the new frame goes back uncopied.
  if (!frame || !picture)
    return frame;
  const std::array<TPlane, 3> planes = PlanesOf(frame);
  for (int p = 0; p < 3; ++p) {
    // Plane 0 is luma at full size; planes 1 and 2 use the input format's chroma shifts.
    const int shiftW = p ? stage->FChromaShiftW : 0;
    const int shiftH = p ? stage->FChromaShiftH : 0;
    AVS.avs_bit_blt(info->env, planes[p].Data, planes[p].Pitch, picture->data[p], picture->linesize[p],
                    ChromaSize(info->vi.width, shiftW), ChromaSize(info->vi.height, shiftH));
  }
  return frame;
}

void TSynthStage::ProcessFrame(AVFrame *frame) {
  // The clip's size was fixed from the Configure parameters; another size would make the copies
  // read or write past the planes.
  if (frame->width != FInput.Width || frame->height != FInput.Height)
    Fail(QStringLiteral("the picture changed its size"));
  FCurrent = frame;
  // Clears FCurrent on every way out, including a thrown EFilterChainError, so SourceFrame never
  // sees a picture that is gone.
  struct TClearCurrent {
    const AVFrame *&Current;
    ~TClearCurrent() { Current = nullptr; }
  } clearCurrent{FCurrent};

  // The integer argument only satisfies the "i" signature; FfmpegSource ignores it.
  const AVS_Value sourceArgs[] = {IntValue(0)};
  const TAvsValue source(AVS.avs_invoke(FEnvironment, "FfmpegSource", ArrayValue(sourceArgs, 1), nullptr));
  if (source.IsError())
    Fail(source.ErrorText());
  const AVS_Value scriptArgs[] = {*source, StringValue(FScriptText.constData())};
  const TAvsValue result(AVS.avs_invoke(FEnvironment, "ScriptClip", ArrayValue(scriptArgs, 2), nullptr));
  if (result.IsError())
    Fail(result.ErrorText());
  // Type 'c' is a clip; any other value (an integer, a string) cannot be read as pictures.
  if ((*result).type != 'c')
    Fail(QStringLiteral("the script gave no clip"));

  // The taken clip is a reference of its own, released by TReleaseClip below after the frame is
  // released.
  AVS_Clip *clip = AVS.avs_take_clip(*result, FEnvironment);
  struct TReleaseClip {
    AVS_Clip *Clip;
    ~TReleaseClip() { AVS.avs_release_clip(Clip); }
  } releaseClip{clip};
  const AVS_VideoInfo *info = AVS.avs_get_video_info(clip);
  // I420 and YV12 differ only in the order of the chroma planes, which PlanesOf takes from the
  // frame's own offsets.
  if (!info || info->width != FInput.Width || info->height != FInput.Height ||
      (info->pixel_type != AvsPixelTypeI420 && info->pixel_type != AvsPixelTypeYV12))
    Fail(QStringLiteral("the script must keep the picture's size and its 8-bit 4:2:0 format"));
  AVS_VideoFrame *result0 = AVS.avs_get_frame(clip, 0);
  if (!result0)
    Fail(QStringLiteral("the script gave no picture"));
  struct TReleaseFrame {
    AVS_VideoFrame *Frame;
    ~TReleaseFrame() { AVS.avs_release_video_frame(Frame); }
  } releaseFrame{result0};
  const std::array<TPlane, 3> planes = PlanesOf(result0);
  for (int p = 0; p < 3; ++p) {
    const int shiftW = p ? FChromaShiftW : 0;
    const int shiftH = p ? FChromaShiftH : 0;
    // Written straight into the input picture, which the chain hands over writable; the copy sizes
    // come from the Configure format.
    AV.av_image_copy_plane(frame->data[p], frame->linesize[p], planes[p].Data, planes[p].Pitch,
                           ChromaSize(FInput.Width, shiftW), ChromaSize(FInput.Height, shiftH));
  }
}

std::unique_ptr<TNativeStage> CreateNativeStage(const TFilterNode &node) {
  if (node.Kind == TFilterKind::Watermark)
    return std::make_unique<TWatermarkStage>(node);
  if (node.Kind == TFilterKind::Synth)
    return std::make_unique<TSynthStage>(node);
  // Any other kind is not a native stage; the caller gets nullptr.
  return nullptr;
}
