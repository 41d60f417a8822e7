/*
 * Checks TAVConvertOptions and its sub-option objects: their defaults, the order of their stored
 * properties (which fixes the XML layout), Assign copying every stored property into objects the
 * target keeps owning, validation of pass numbers and quantiser matrices reported through
 * TRecordingMessages, and codec option replacement. The helpers walk the Qt meta-object:
 * StoredNames lists properties declared below QObject, FillNonDefault writes a distinct value into
 * each property recursively, and ExpectSameProperties compares two object trees property by
 * property.
 */
#include "AVConvertOptions.h"
#include "AVException.h"
#include "RecordingMessages.h"

#include <QMetaProperty>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Starting at QObject's property count skips objectName, so only the class's own properties are
// listed, in declaration order.
QStringList StoredNames(const QObject &object) {
  QStringList names;
  const QMetaObject *meta = object.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
    names << QString::fromLatin1(meta->property(i).name());
  return names;
}

// Matrix(n) holds "1" to "n"; a non-empty odd replaces index 10, so it needs at least 11 lines.
// Matrix(64, "x") is 1..10, x, 12..64.
QStringList Matrix(int lines, const QString &odd = {}) {
  QStringList result;
  for (int i = 0; i < lines; ++i)
    result << QString::number(i + 1);
  if (!odd.isEmpty())
    result[10] = odd;
  return result;
}

TEST(AVConvertOptionsTest, Defaults) {
  TAVConvertOptions options;
  // The recording time defaults to the largest qint64.
  EXPECT_EQ(options.GetRecordingTime(), std::numeric_limits<qint64>::max());
  EXPECT_EQ(options.GetStartTime(), 0);
  EXPECT_EQ(options.GetThreadCount(), 1);
  const TAudioOptions &audio = *options.GetAudioOptions();
  EXPECT_EQ(audio.GetAudioVolume(), 256);
  EXPECT_EQ(audio.GetAudioQScale(), -99999.0f);
  EXPECT_FLOAT_EQ(audio.GetAudioDriftThreshold(), 0.1f);
  EXPECT_EQ(audio.GetMaxFrames(), 2147483647);
  EXPECT_EQ(audio.GetAudioSampleFmt(), sfAuto);
  const TVideoOptions &video = *options.GetVideoOptions();
  EXPECT_EQ(video.GetMaxFrames(), 2147483647);
  EXPECT_EQ(video.GetIntraDcPrecision(), 8);
  EXPECT_EQ(video.GetVideoSyncMethod(), -1);
  EXPECT_EQ(video.GetTopFieldFirst(), -1);
  EXPECT_EQ(video.GetFrameRate()->GetNum(), 25);
  EXPECT_EQ(video.GetFrameRate()->GetDen(), 1);
  EXPECT_EQ(video.GetFramePixelFormat(), -1);
  // With no intra matrix set, no parsed values exist.
  EXPECT_EQ(video.IntraMatrixValues(), nullptr);
  EXPECT_FLOAT_EQ(options.GetMuxerOptions()->GetMuxPreload(), 0.5f);
  EXPECT_FLOAT_EQ(options.GetMuxerOptions()->GetMuxMaxDelay(), 0.7f);
  EXPECT_EQ(options.EngineSettings().DtsDeltaThreshold, 50.0);
  EXPECT_EQ(options.EngineSettings().ScalerFlags, 4);
}

// The XML form lists the properties in this order, so it is part of the
// stored format.
TEST(AVConvertOptionsTest, StoredPropertyOrder) {
  TAVConvertOptions options;
  EXPECT_EQ(StoredNames(options).join(','),
            "AudioOptions,SubtitleOptions,VideoOptions,MuxerOptions,GrabOptions,FilterOptions,MetaData,"
            "CodecOptions,OutputFormat,InputFormat,StartTime,RecordingTime,ThreadCount,StreamMaps");
  EXPECT_EQ(StoredNames(*options.GetAudioOptions()).join(','),
            "AudioChannels,AudioSampleRate,AudioVolume,AudioSyncMethod,AudioDisable,AudioSampleFmt,"
            "AudioStreamCopy,EncoderAudioCodecName,DecoderAudioCodecName,AudioCodecTag,AudioLanguage,"
            "AudioQScale,AudioDriftThreshold,Bitrate,MaxFrames");
  EXPECT_EQ(StoredNames(*options.GetVideoOptions()).join(','),
            "FrameWidth,FrameHeight,EncoderVideoCodecName,DecoderVideoCodecName,VideoDisable,"
            "VideoStreamCopy,VideoCodecTag,VideoLanguage,VideoGlobalHeader,IntraOnly,VideoQscale,"
            "SameQuality,VideoRcOverrideString,IntraDcPrecision,VideoSyncMethod,TopFieldFirst,ForceFPS,"
            "IntraMatrix,InterMatrix,FrameRate,FrameRateSet,FrameAspectRatio,MeThreshold,Deinterlace,Pass,"
            "MaxFrames,Bitrate,ForceKeyFrames");
  EXPECT_EQ(StoredNames(*options.GetSubtitleOptions()).join(','),
            "SubtitleLanguage,SubtitleCodecName,SubtitleDisable,SubtitleStreamCopy,SubtitleCodecTag");
  EXPECT_EQ(StoredNames(*options.GetMuxerOptions()).join(','),
            "MuxPreload,MuxMaxDelay,AudioBitstreamFilters,SubtitleBitstreamFilters,VideoBitstreamFilters");
  EXPECT_EQ(StoredNames(*options.GetGrabOptions()).join(','), "VideoChannel,VideoStandard,InputSync");
  EXPECT_EQ(StoredNames(*options.GetFilterOptions()).join(','), "VideoFilters");
  EXPECT_EQ(StoredNames(*options.GetVideoOptions()->GetFrameRate()).join(','), "num,den");
  // AudioSampleFmt is an enum property whose keys are the enumerator names.
  const QMetaProperty sampleFmt = options.GetAudioOptions()->metaObject()->property(
      options.GetAudioOptions()->metaObject()->indexOfProperty("AudioSampleFmt"));
  ASSERT_TRUE(sampleFmt.isEnumType());
  EXPECT_STREQ(sampleFmt.enumerator().valueToKey(sfS16), "sfS16");
}

// Sets every stored property of an object tree to a value unlike its default.
void FillNonDefault(QObject &object, int seed) {
  // Each object in the tree is filled with values seeded from its own index path.
  const QMetaObject *meta = object.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    const QVariant current = p.read(&object);
    // Sub-objects are filled recursively with seed + i, so nested values differ from their
    // parent's.
    if (auto *child = current.value<QObject *>()) {
      FillNonDefault(*child, seed + i);
      continue;
    }
    const QString name = QString::fromLatin1(p.name());
    QVariant value;
    // Special cases come first: Pass only accepts 0 to 2, the sample format gets a concrete value
    // since an automatic one is not copied over a concrete one, and matrices need exactly 64
    // integers.
    if (name == "Pass")
      value = 2;
    else if (name == "AudioSampleFmt")
      value = QVariant::fromValue(sfFLT);
    else if (name.endsWith("Matrix"))
      value = Matrix(64);
    else if (p.isEnumType() || p.metaType().id() == QMetaType::Int)
      value = seed + i;
    else if (p.metaType().id() == QMetaType::Bool)
      value = !current.toBool();
    else if (p.metaType().id() == QMetaType::Float)
      value = float(seed + i) + 0.25f;
    else if (p.metaType().id() == QMetaType::LongLong)
      value = qint64(seed + i) * 1000000000LL;
    else if (p.metaType().id() == QMetaType::QString)
      value = QStringLiteral("text %1").arg(seed + i);
    else if (p.metaType().id() == QMetaType::QStringList)
      value = QStringList{QStringLiteral("a=%1").arg(seed + i), QStringLiteral("b=2")};
    // A property of a type not handled above fails here, so a new property type needs its own
    // case.
    ASSERT_TRUE(value.isValid()) << name.toStdString();
    ASSERT_TRUE(p.write(&object, value)) << name.toStdString();
    // Reading back catches setters that reject or alter the value.
    ASSERT_EQ(p.read(&object), value) << name.toStdString();
  }
}

// path builds names such as ".VideoOptions.FrameRate.num" for failure messages.
void ExpectSameProperties(const QObject &a, const QObject &b, const QString &path = {}) {
  const QMetaObject *meta = a.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    const QVariant va = p.read(&a), vb = p.read(&b);
    const QString name = path + "." + p.name();
    if (auto *childA = va.value<QObject *>()) {
      auto *childB = vb.value<QObject *>();
      ASSERT_NE(childB, nullptr);
      // Sub-objects must be distinct objects, so Assign copies and does not share them.
      EXPECT_NE(childA, childB) << "sub-object shared: " << name.toStdString();
      ExpectSameProperties(*childA, *childB, name);
    } else {
      EXPECT_EQ(va, vb) << name.toStdString();
    }
  }
}

TEST(AVConvertOptionsTest, AssignCopiesEveryStoredProperty) {
  TRecordingMessages messages;
  TAVConvertOptions source, target;
  FillNonDefault(source, 3);
  // These three values are set outside the property walk; the test expects the pixel format to be
  // copied but not the discard level or the counter.
  source.GetVideoOptions()->SetFramePixelFormat(7);
  source.GetVideoOptions()->SetVideoDiscard(48);
  source.AddAudioBytesEncoded(100);
  TVideoOptions *ownedVideo = target.GetVideoOptions();
  target.Assign(source);
  ExpectSameProperties(source, target);
  // Assign copies into the video object the target already owns.
  EXPECT_EQ(target.GetVideoOptions(), ownedVideo);
  EXPECT_EQ(target.GetVideoOptions()->GetFramePixelFormat(), 7);
  EXPECT_EQ(target.GetVideoOptions()->GetVideoDiscard(), 0) << "the discard level is not copied";
  EXPECT_EQ(target.GetAudioBytesEncoded(), 0) << "counters are not copied";
  ASSERT_NE(target.GetVideoOptions()->IntraMatrixValues(), nullptr);
  EXPECT_EQ(target.GetVideoOptions()->IntraMatrixValues()[63], 64);
  EXPECT_TRUE(messages.Errors().isEmpty());
}

// The XML reader writes sub-objects through their pointer properties; the
// parent must copy and keep its own object.
TEST(AVConvertOptionsTest, SubObjectPropertyCopiesInsteadOfTaking) {
  TAVConvertOptions options;
  TAudioOptions loose;
  loose.SetAudioChannels(6);
  TAudioOptions *owned = options.GetAudioOptions();
  const int index = options.metaObject()->indexOfProperty("AudioOptions");
  // The pointer property is written as the XML reader does; the parent copies the values and keeps
  // its own object and its parent link.
  ASSERT_TRUE(options.metaObject()->property(index).write(&options, QVariant::fromValue(&loose)));
  EXPECT_EQ(options.GetAudioOptions(), owned);
  EXPECT_EQ(owned->GetAudioChannels(), 6);
  EXPECT_EQ(owned->parent(), &options);

  TVideoOptions wrongClass;
  // Assign from an object of another class, or from null, throws EConvertError.
  EXPECT_THROW(options.GetAudioOptions()->Assign(static_cast<const QObject *>(&wrongClass)), EConvertError);
  EXPECT_THROW(options.GetAudioOptions()->Assign(static_cast<const QObject *>(nullptr)), EConvertError);
}

TEST(AVConvertOptionsTest, AutoSampleFormatKeepsConcreteOne) {
  TAudioOptions source, target;
  target.SetAudioSampleFmt(sfS16);
  ASSERT_EQ(source.GetAudioSampleFmt(), sfAuto);
  target.Assign(source);
  EXPECT_EQ(target.GetAudioSampleFmt(), sfS16);
  EXPECT_EQ(AVSampleFormatValue(sfS16), 1);
}

TEST(AVConvertOptionsTest, PassAcceptsOnlyZeroToTwo) {
  struct TCase {
    int Value;
    int Expected;
    bool Rejected;
  };
  // Each case starts from pass 1; a rejected value leaves 1 and reports the message.
  for (const TCase &c : {TCase{3, 1, true}, TCase{-1, 1, true}, TCase{2, 2, false}, TCase{0, 0, false}}) {
    TRecordingMessages messages;
    TVideoOptions video;
    video.SetPass(1);
    video.SetPass(c.Value);
    EXPECT_EQ(video.GetPass(), c.Expected) << c.Value;
    EXPECT_EQ(messages.Errors(),
              c.Rejected ? QStringList{"pass number can be only 0, 1 or 2"} : QStringList{})
        << c.Value;
  }
}

TEST(AVConvertOptionsTest, MatrixValidation) {
  struct TCase {
    QStringList Lines;
    QString Error;
  };
  // 63 or 65 elements fail the count check; "1.5", "12." and "x" fail as elements.
  const QList<TCase> cases = {
      {Matrix(63), "matrix element count should be equal 64"},
      {Matrix(65), "matrix element count should be equal 64"},
      {Matrix(64, "1.5"), "Invalid matrix element"},
      {Matrix(64, "12."), "Invalid matrix element"},
      {Matrix(64, "x"), "Invalid matrix element"},
  };
  for (const TCase &c : cases) {
    TRecordingMessages messages;
    TVideoOptions video;
    video.SetInterMatrix(Matrix(64));
    const QStringList before = video.GetInterMatrix();
    video.SetInterMatrix(c.Lines);
    EXPECT_EQ(messages.Errors(), QStringList{c.Error}) << c.Lines.join(' ').toStdString();
    // A rejected set keeps both the previous lines and their parsed values.
    EXPECT_EQ(video.GetInterMatrix(), before);
    ASSERT_NE(video.InterMatrixValues(), nullptr);
    EXPECT_EQ(video.InterMatrixValues()[10], 11) << "the parsed matrix must stay as well";
  }

  TRecordingMessages messages;
  TVideoOptions video;
  QStringList lines = Matrix(64);
  // Surrounding spaces are accepted, kept in the stored lines, and the element is parsed as 99.
  lines[0] = " 99 ";
  video.SetIntraMatrix(lines);
  EXPECT_TRUE(messages.Errors().isEmpty());
  EXPECT_EQ(video.GetIntraMatrix(), lines);
  ASSERT_NE(video.IntraMatrixValues(), nullptr);
  EXPECT_EQ(video.IntraMatrixValues()[0], 99);
  EXPECT_EQ(video.IntraMatrixValues()[63], 64);
  // An empty list clears the matrix and its parsed values.
  video.SetIntraMatrix({});
  EXPECT_TRUE(video.GetIntraMatrix().isEmpty());
  EXPECT_EQ(video.IntraMatrixValues(), nullptr);
  EXPECT_TRUE(messages.Errors().isEmpty());
}

TEST(AVConvertOptionsTest, SetCodecOptionReplacesByName) {
  TAVConvertOptions options;
  options.SetCodecOptions({"g=12", "flags=+loop"});
  options.SetCodecOption("bf", "2");
  options.SetCodecOption("g", "250");
  options.SetCodecOption("bf", "3");
  // An existing name is replaced in place and a new name is appended, so "g" stays first and "bf"
  // goes last.
  EXPECT_EQ(options.GetCodecOptions(), (QStringList{"g=250", "flags=+loop", "bf=3"}));
}

} // namespace
