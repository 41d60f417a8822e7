/*
 * Turns parsed filter nodes into stock libavfilter steps. TranslateNode dispatches by kind. Logo,
 * drawbox, rotate, drawtext and subtitles nodes are rewritten into TStockStep values with renamed,
 * added and checked options. Stock nodes pass through option by option, and watermark and synth
 * nodes yield no step. A bad colour, missing font or unreadable file throws EFilterChainError
 * through Refuse, naming the filter, option and value. PlacedTextStep rewrites a drawtext step's x
 * and y from a placement string, and LoadLogoPicture decodes the logo PNG into one shared frame.
 */
#include "LegacyFilters.h"

#include "FilterChain.h"
#include "FontLookup.h"
#include "NativeName.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace {

[[noreturn]] void Refuse(const QString &filter, const QString &option, const QString &value,
                         const QString &why) {
  throw EFilterChainError(
      QStringLiteral("Filter '%1': option '%2' refused value '%3' (%4)").arg(filter, option, value, why));
}

// "0xRRGGBBAA" or "0x%x00" (the subtitle colour, unpadded).
quint32 HexColour(const QString &filter, const QString &option, const QString &value) {
  // "0xFF000080" gives 0xFF000080. "red", a bare "0x" and more than eight digits are refused. The
  // colour's low byte is its alpha.
  QString digits = value.trimmed();
  if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    digits = digits.mid(2);
  bool ok = false;
  const quint32 result = digits.toUInt(&ok, 16);
  if (!ok || digits.isEmpty() || digits.size() > 8)
    Refuse(filter, option, value, QStringLiteral("a colour 0xRRGGBBAA is expected"));
  return result;
}

QString ColourName(const QString &name) {
  // The sixteen standard colours of the box dialog, by their exact values.
  static const struct {
    const char *Name;
    const char *Value;
  } Colours[] = {
      {"Black", "0x000000"},  {"Maroon", "0x800000"},  {"Green", "0x008000"}, {"Olive", "0x808000"},
      {"Navy", "0x000080"},   {"Purple", "0x800080"},  {"Teal", "0x008080"},  {"Gray", "0x808080"},
      {"Silver", "0xC0C0C0"}, {"Red", "0xFF0000"},     {"Lime", "0x00FF00"},  {"Yellow", "0xFFFF00"},
      {"Blue", "0x0000FF"},   {"Fuchsia", "0xFF00FF"}, {"Aqua", "0x00FFFF"},  {"White", "0xFFFFFF"}};
  // Names are compared case-insensitively, so "navy" and "Navy" give the same value.
  for (const auto &colour : Colours)
    if (name.compare(QLatin1String(colour.Name), Qt::CaseInsensitive) == 0)
      return QLatin1String(colour.Value);
  return name; // libavfilter knows many more names
}

std::vector<TStockStep> DrawBox(const TFilterNode &node) {
  TStockStep step{node.Name, QStringLiteral("drawbox"), {}, nullptr};
  static const char *const Keys[] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i)
    step.Options.push_back({QLatin1String(Keys[i]), node.Options[size_t(i)].Value, QLatin1String(Keys[i])});
  step.Options.push_back(
      {QStringLiteral("color"), ColourName(node.Options[4].Value), QStringLiteral("color")});
  // The old filter filled the box; the stock one draws an outline unless told.
  step.Options.push_back({QStringLiteral("t"), QStringLiteral("fill"), QString()});
  return {step};
}

std::vector<TStockStep> Rotate(const TFilterNode &node) {
  // The double modulo maps any integer to 0..359: -90 gives 270 (a counter-clockwise transpose),
  // and 450 gives 90.
  const int degrees = ((node.Options[0].Value.toInt() % 360) + 360) % 360;
  auto step = [&](const char *filter) { return TStockStep{node.Name, QLatin1String(filter), {}, nullptr}; };
  // Quarter turns are exact with transpose/flips; positive angles turn clockwise.
  switch (degrees) {
  case 0:
    return {};
  case 90: {
    TStockStep s = step("transpose");
    s.Options.push_back({QStringLiteral("dir"), QStringLiteral("clock"), QString()});
    return {s};
  }
  case 180:
    return {step("hflip"), step("vflip")};
  case 270: {
    TStockStep s = step("transpose");
    s.Options.push_back({QStringLiteral("dir"), QStringLiteral("cclock"), QString()});
    return {s};
  }
  default: {
    // Seventeen significant digits keep the full double, so the angle, rotw and roth all use the
    // same value. For 45 degrees the output is widened to hold the turned corners, which are
    // filled black.
    const QString angle = QString::number(degrees * M_PI / 180.0, 'g', 17);
    TStockStep s = step("rotate");
    s.Options.push_back({QStringLiteral("a"), angle, QString()});
    s.Options.push_back({QStringLiteral("ow"), QStringLiteral("rotw(%1)").arg(angle), QString()});
    s.Options.push_back({QStringLiteral("oh"), QStringLiteral("roth(%1)").arg(angle), QString()});
    s.Options.push_back({QStringLiteral("c"), QStringLiteral("black"), QString()});
    return {s};
  }
  }
}

std::vector<TStockStep> Logo(const TFilterNode &node) {
  TStockStep step{QStringLiteral("overlay"), QStringLiteral("overlay"), {}, nullptr};
  // MakeLogo always puts filename first, so Find cannot return nullptr for a logo node.
  step.Logo = LoadLogoPicture(*node.Find(QStringLiteral("filename")));
  for (const TFilterOption &option : node.Options)
    if (option.Name != QLatin1String("filename"))
      step.Options.push_back({option.Name, option.Value, option.Name});
  return {step};
}

std::vector<TStockStep> DrawText(const TFilterNode &node) {
  const QString name = node.Name;
  TStockStep step{name, QStringLiteral("drawtext"), {}, nullptr};
  bool hasText = false;
  for (const TFilterOption &option : node.Options) {
    const QString &key = option.Name;
    const QString &value = option.Value;
    if (key == QLatin1String("fontfile")) {
      const QString file = FindFontFile(value);
      if (file.isEmpty())
        Refuse(name, key, value, QStringLiteral("no such font"));
      // A name that is no file is looked up as a family; a file must be a
      // font, or the text would come out in some other one.
      if (file == value && FontFamily(file).isEmpty())
        Refuse(name, key, value, QStringLiteral("not a font file"));
      step.Options.push_back({QStringLiteral("fontfile"), file, key});
    } else if (key == QLatin1String("text")) {
      // Only the last text option counts; an empty text falls back to the metadata text below.
      hasText = !value.isEmpty();
      if (hasText) {
        step.Options.push_back({QStringLiteral("text"), value, key});
        // With expansion off, a '%' in the user's text is drawn as written.
        step.Options.push_back({QStringLiteral("expansion"), QStringLiteral("none"), QString()});
      }
    } else if (key == QLatin1String("x") || key == QLatin1String("y") || key == QLatin1String("fontsize")) {
      step.Options.push_back({key, value, key});
    } else if (key == QLatin1String("fgcolor")) {
      // HexColour only validates here; the value is passed on as written, trimmed.
      HexColour(name, key, value);
      step.Options.push_back({QStringLiteral("fontcolor"), value.trimmed(), key});
    } else if (key == QLatin1String("bgcolor")) {
      // Alpha 00 is a transparent background: no box at all.
      if ((HexColour(name, key, value) & 0xFF) != 0) {
        step.Options.push_back({QStringLiteral("box"), QStringLiteral("1"), QString()});
        step.Options.push_back({QStringLiteral("boxcolor"), value.trimmed(), key});
      }
    }
  }
  // The watermark keys tie this step to the detecting stage's per-frame metadata.
  if (!hasText) {
    // No text of its own: draw what the detecting watermark stage supplies
    // for this picture, nothing when it supplies nothing.
    step.Options.push_back({QStringLiteral("text"),
                            QStringLiteral("%{metadata:%1}").arg(QLatin1String(WatermarkTextMetadataKey)),
                            QString()});
    step.Options.push_back({QStringLiteral("expansion"), QStringLiteral("normal"), QString()});
    step.OnlyWithMetadata = QLatin1String(WatermarkTextMetadataKey);
    step.PlacementMetadata = QLatin1String(WatermarkPlacementMetadataKey);
  }
  return {step};
}

std::vector<TStockStep> Subtitles(const TFilterNode &node) {
  const QString name = node.Name;
  TStockStep step{name, QStringLiteral("subtitles"), {}, nullptr};
  const QString *file = node.Find(QStringLiteral("filename"));
  if (!file || file->isEmpty())
    throw EFilterChainError(QStringLiteral("Filter '%1': option 'filename' is missing").arg(name));
  if (!IsRegularFile(*file))
    Refuse(name, QStringLiteral("filename"), *file, QStringLiteral("no such file"));
  // An absolute path can never be taken for a protocol name ("a:b.srt").
  step.Options.push_back(
      {QStringLiteral("filename"), QFileInfo(*file).absoluteFilePath(), QStringLiteral("filename")});
  QStringList style;
  if (const QString *font = node.Find(QStringLiteral("font")); font && !font->isEmpty()) {
    const QString fontFile = FindFontFile(*font);
    const QString family = fontFile.isEmpty() ? QString() : FontFamily(fontFile);
    if (family.isEmpty())
      Refuse(name, QStringLiteral("font"), *font, QStringLiteral("not a font file"));
    style << QStringLiteral("FontName=%1").arg(family);
    // libass finds the family through fontconfig; a font outside its folders
    // needs the folder named, which libass then scans whole.
    if (FontFamily(MatchFontFamily(family)) != family)
      step.Options.push_back(
          {QStringLiteral("fontsdir"), QFileInfo(fontFile).absolutePath(), QStringLiteral("font")});
  }
  if (const QString *colour = node.Find(QStringLiteral("color")); colour && !colour->isEmpty()) {
    // Shifting by 8 drops the alpha: 0xFF800000 gives RGB 0xFF8000, and the swap below gives
    // 0x0080FF.
    const quint32 rgb = HexColour(name, QStringLiteral("color"), *colour) >> 8;
    // ASS colours are &HAABBGGRR with alpha 00 for opaque.
    const quint32 bgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    style << QStringLiteral("PrimaryColour=&H00%1").arg(bgr, 6, 16, QLatin1Char('0')).toUpper();
  }
  if (!style.isEmpty())
    step.Options.push_back({QStringLiteral("force_style"), style.join(','), QString()});
  if (const QString *codepage = node.Find(QStringLiteral("codepage")); codepage && !codepage->isEmpty())
    step.Options.push_back({QStringLiteral("charenc"), *codepage, QStringLiteral("codepage")});
  return {step};
}

} // namespace

TStockStep PlacedTextStep(const TStockStep &step, const QString &placement) {
  // The placement holds four edges (left, right, top, bottom) and a mirror flag 0 or 1. Any other
  // shape, an edge that is not finite, or an edge of 100 or more in size leaves the step
  // unchanged.
  const QStringList parts = placement.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  double edge[4];
  bool ok = parts.size() == 5;
  for (int i = 0; ok && i < 4; ++i) {
    edge[i] = parts[i].toDouble(&ok);
    ok = ok && std::isfinite(edge[i]) && std::fabs(edge[i]) < 100;
  }
  if (!ok || (parts[4] != QLatin1String("0") && parts[4] != QLatin1String("1")))
    return step;
  const bool mirrored = parts[4] == QLatin1String("1");
  const auto [left, right, top, bottom] = edge;
  TStockStep placed = step;
  QString x = QStringLiteral("0"), y = QStringLiteral("0"); // drawtext's own defaults
  placed.Options.clear();
  // x and y are pulled out so they can be rebuilt; every other option is kept in order.
  for (const TStepOption &option : step.Options) {
    if (option.Key == QLatin1String("x"))
      x = option.Value;
    else if (option.Key == QLatin1String("y"))
      y = option.Value;
    else
      placed.Options.push_back(option);
  }
  auto number = [](double v) { return QString::number(v, 'g', 9); };
  // The offsets asked for are offsets in the marked picture, whose width and
  // height here are (right - left) W and (bottom - top) H. Mirrored, its left
  // edge shows on the right, and so does the text, right-aligned there.
  const QString scaleX = number(right - left), scaleY = number(bottom - top);
  // With placement "0.25 0.75 0.1 0.9 0" and x=10, the result is max((10),0.25*W+0.5*(10)).
  // Mirrored, it is min(W-tw-(10),0.75*W-0.5*(10)-tw).
  const QString placedX = mirrored
                              ? QStringLiteral("min(W-tw-(%1),%2*W-%3*(%1)-tw)").arg(x, number(right), scaleX)
                              : QStringLiteral("max((%1),%2*W+%3*(%1))").arg(x, number(left), scaleX);
  const QString placedY = QStringLiteral("max((%1),%2*H+%3*(%1))").arg(y, number(top), scaleY);
  placed.Options.push_back({QStringLiteral("x"), placedX, QStringLiteral("x")});
  placed.Options.push_back({QStringLiteral("y"), placedY, QStringLiteral("y")});
  return placed;
}

std::shared_ptr<AVFrame> LoadLogoPicture(const QString &fileName) {
  auto refuse = [&](const QString &why) {
    Refuse(QStringLiteral("movie"), QStringLiteral("filename"), fileName, why);
  };
  QFile file;
  // The whole file is read into memory, and its first eight bytes must equal the PNG signature, so
  // another format is refused before any decoding.
  if (!OpenNative(file, fileName, QIODevice::ReadOnly))
    refuse(QStringLiteral("can not read the file"));
  const QByteArray data = file.readAll();
  static const char Signature[] = "\x89PNG\r\n\x1a\n";
  if (data.size() < 8 || std::memcmp(data.constData(), Signature, 8) != 0)
    refuse(QStringLiteral("not a PNG picture"));
  const AVCodec *codec = AV.avcodec_find_decoder(AV_CODEC_ID_PNG);
  if (!codec)
    refuse(QStringLiteral("no PNG decoder"));
  TCodecContextPtr context(AV.avcodec_alloc_context3(codec));
  if (!context || AV.avcodec_open2(context.get(), codec, nullptr) < 0)
    refuse(QStringLiteral("can not open the PNG decoder"));
  TPacketPtr packet = MakePacket();
  if (AV.av_new_packet(packet.get(), int(data.size())) < 0)
    refuse(QStringLiteral("out of memory"));
  std::memcpy(packet->data, data.constData(), size_t(data.size()));
  TFramePtr frame = MakeFrame();
  // The single packet is followed by a null packet to flush the decoder, so that it gives out the
  // one frame.
  if (AV.avcodec_send_packet(context.get(), packet.get()) < 0 ||
      AV.avcodec_send_packet(context.get(), nullptr) < 0 ||
      AV.avcodec_receive_frame(context.get(), frame.get()) < 0)
    refuse(QStringLiteral("the PNG picture is damaged"));
  // The frame is shared with FrameDeleter and freed when the last copy of the step goes.
  return std::shared_ptr<AVFrame>(frame.release(), avptr::FrameDeleter());
}

std::vector<TStockStep> TranslateNode(const TFilterNode &node) {
  switch (node.Kind) {
  case TFilterKind::Logo:
    return Logo(node);
  case TFilterKind::DrawBox:
    return DrawBox(node);
  case TFilterKind::Rotate:
    return Rotate(node);
  case TFilterKind::DrawText:
    return DrawText(node);
  case TFilterKind::Subtitles:
    return Subtitles(node);
  case TFilterKind::Stock: {
    // Options go through unchanged; positional values keep their empty key.
    TStockStep step{node.Name, node.Name, {}, nullptr};
    for (const TFilterOption &option : node.Options)
      step.Options.push_back({option.Name, option.Value, option.Name});
    return {step};
  }
  case TFilterKind::Watermark:
  case TFilterKind::Synth:
    // Watermark and synth nodes give an empty step list.
    break;
  }
  return {};
}
