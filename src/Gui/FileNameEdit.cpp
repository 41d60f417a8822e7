/*
 * Builds file name fields from a line edit, or an editable combo box's line edit, plus a browse
 * button; every text change is forwarded as FileNameChanged. The font variant fills its combo box
 * once per process from fontconfig's list of installed .ttf and .otf files. Each font is shown as
 * family and style, and its item data holds the file path that choosing it writes into the field.
 */
#include "FileNameEdit.h"

#include "StandardDialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace {

// Characters a file name field shows without scrolling: a font's whole path.
constexpr int FileNameLength = 48;

// Fonts are browsed for TrueType files; OpenType files draw just as well.
const QString FontFilter = QStringLiteral("Font File(*.ttf;*.otf)|*.ttf;*.otf");

// Reads the first value of a string property; a missing property gives an empty string.
QString FcText(FcPattern *pattern, const char *object) {
  FcChar8 *value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
    return QString();
  return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

QList<TInstalledFont> ListFonts() {
  QList<TInstalledFont> fonts;
  // An empty pattern matches every font, and the object set limits the results to family, style
  // and file.
  FcInit();
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
  FcFontSet *set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; set && i < set->nfont; ++i) {
    const QString file = FcText(set->fonts[i], FC_FILE);
    const QString suffix = QFileInfo(file).suffix().toLower();
    // The suffix is compared in lower case, so FONT.TTF counts too.
    if (suffix != QLatin1String("ttf") && suffix != QLatin1String("otf"))
      continue;
    // A family may list several names ("DejaVu Sans,DejaVu Sans Condensed").
    fonts.append({FcText(set->fonts[i], FC_FAMILY).section(QLatin1Char(','), 0, 0),
                  FcText(set->fonts[i], FC_STYLE).section(QLatin1Char(','), 0, 0), file});
  }
  // Freed in reverse order of creation. Each is checked for null, since its creation may have
  // failed.
  if (set)
    FcFontSetDestroy(set);
  if (objects)
    FcObjectSetDestroy(objects);
  if (pattern)
    FcPatternDestroy(pattern);
  // Case-insensitive, family first, then style: "Arial Bold" sorts before "arial Italic".
  std::sort(fonts.begin(), fonts.end(), [](const TInstalledFont &a, const TInstalledFont &b) {
    const int family = a.Family.compare(b.Family, Qt::CaseInsensitive);
    return family != 0 ? family < 0 : a.Style.compare(b.Style, Qt::CaseInsensitive) < 0;
  });
  return fonts;
}

} // namespace

TFileNameEdit::TFileNameEdit(const QString &filter, QWidget *parent)
    : QWidget(parent), FFilter(filter), FEdit(new QLineEdit(this)) {
  // Wide enough for about 48 average characters.
  FEdit->setMinimumWidth(FEdit->fontMetrics().averageCharWidth() * FileNameLength);
  Build(FEdit);
}

TFileNameEdit::TFileNameEdit(const QString &filter, QComboBox *combo, QWidget *parent)
    : QWidget(parent), FFilter(filter), FEdit(combo->lineEdit()) {
  combo->setParent(this);
  Build(combo);
}

void TFileNameEdit::Build(QWidget *field) {
  FBrowse = new QToolButton(this);
  FBrowse->setText(QStringLiteral("..."));
  FBrowse->setToolTip(QStringLiteral("Browse"));
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(field, 1);
  layout->addWidget(FBrowse);
  // Focus given to the whole widget goes to the text field.
  setFocusProxy(field);
  connect(FBrowse, &QToolButton::clicked, this, &TFileNameEdit::Browse);
  // Fires for typing and for SetFileName alike, so dialogs also hear of browsed and chosen files.
  connect(FEdit, &QLineEdit::textChanged, this, &TFileNameEdit::FileNameChanged);
}

QString TFileNameEdit::FileName() const {
  return FEdit->text();
}

void TFileNameEdit::SetFileName(const QString &fileName) {
  FEdit->setText(fileName);
}

void TFileNameEdit::Browse() {
  const QString chosen = StandardDialogs().GetOpenFileName(this, FFilter, FileName());
  // An empty result (the dialog was cancelled) keeps the current name.
  if (!chosen.isEmpty())
    SetFileName(chosen);
}

const QList<TInstalledFont> &InstalledFonts() {
  // A static initialised on first use, so fontconfig is queried only once per process.
  static const QList<TInstalledFont> fonts = ListFonts();
  return fonts;
}

namespace {

QComboBox *MakeFontList() {
  auto *combo = new QComboBox;
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  // Typing is for paths: completing to a font's name would put a name that
  // is no file into the field.
  combo->setCompleter(nullptr);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(FileNameLength);
  for (const TInstalledFont &font : InstalledFonts()) {
    combo->addItem(font.Style.isEmpty() ? font.Family : font.Family + QLatin1Char(' ') + font.Style,
                   font.File);
    combo->setItemData(combo->count() - 1, font.File, Qt::ToolTipRole);
  }
  // No font is preselected, so the field starts empty instead of showing the first font's name.
  combo->setCurrentIndex(-1);
  combo->lineEdit()->clear();
  return combo;
}

} // namespace

TFontFileEdit::TFontFileEdit(QWidget *parent) : TFileNameEdit(FontFilter, MakeFontList(), parent) {
  // Finds the list passed to the base constructor, which reparented it to this widget. activated
  // below fires only on a user's choice, not when the code changes the index.
  FFonts = findChild<QComboBox *>();
  // Choosing an installed font puts its file into the field.
  connect(FFonts, &QComboBox::activated, this,
          [this](int index) { SetFileName(FFonts->itemData(index).toString()); });
}
