/*
 * A combo box of the sixteen standard colours, optionally followed by a "Custom..." entry that
 * opens the colour dialog. A picked colour goes into one reusable entry just before "Custom...".
 * Item data holds each colour as 0x00BBGGRR, and FPrevious remembers the last real choice so a
 * cancelled dialog can restore it.
 */
#include "ColorBox.h"

#include "StandardDialogs.h"

#include <QPainter>
#include <QPixmap>

namespace {

QColor ToQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor &color) {
  return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8 |
         static_cast<TColor>(color.blue()) << 16;
}

QIcon Swatch(TColor color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(ToQColor(color));
  QPainter painter(&pixmap);
  painter.setPen(Qt::gray);
  painter.drawRect(0, 0, 15, 15);
  return QIcon(pixmap);
}

constexpr int ColorRole = Qt::UserRole;
constexpr int CustomRole = Qt::UserRole + 1; // the entry that opens the picker

} // namespace

const QList<TNamedColor> &StandardColors() {
  static const QList<TNamedColor> colors{
      {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
      {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
      {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
      {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF}};
  return colors;
}

TColorBox::TColorBox(bool anyColor, QWidget *parent) : QComboBox(parent), FAnyColor(anyColor) {
  for (const TNamedColor &named : StandardColors())
    addItem(Swatch(named.Color), QString::fromLatin1(named.Name), named.Color);
  if (anyColor) {
    addItem(QStringLiteral("Custom..."));
    setItemData(count() - 1, true, CustomRole);
  }
  connect(this, &QComboBox::activated, this, &TColorBox::Activated);
  // Choosing "Custom..." also changes the index, and that change is held back. ColorChanged fires
  // when the picked colour, or the restored previous entry, becomes current.
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (!itemData(currentIndex(), CustomRole).toBool())
      emit ColorChanged();
  });
}

TColor TColorBox::Color() const {
  return currentData(ColorRole).toUInt();
}

void TColorBox::SetColor(TColor color) {
  // The high byte is dropped so a flagged value still matches a stored entry. For example,
  // 0xFF0000FF selects Red.
  color &= 0xFFFFFF;
  for (int i = 0; i < count(); ++i)
    if (!itemData(i, CustomRole).toBool() && itemData(i, ColorRole).isValid() &&
        itemData(i, ColorRole).toUInt() == color) {
      setCurrentIndex(i);
      FPrevious = i;
      return;
    }
  const int index = CustomIndex(color);
  setCurrentIndex(index);
  FPrevious = index;
}

bool TColorBox::SetColorName(const QString &name) {
  const int index = findText(name, Qt::MatchFixedString);
  if (index < 0 || itemData(index, CustomRole).toBool())
    return false;
  setCurrentIndex(index);
  FPrevious = index;
  return true;
}

int TColorBox::CustomIndex(TColor color) {
  // One custom entry, just before "Custom...", reused for every colour
  // picked.
  const int picker = count() - 1;
  const int custom = StandardColors().size();
  const QString name = ToQColor(color).name().toUpper();
  // With the picker present, the first call sees 17 items, so picker is 16 and equals custom; it
  // inserts at 16. Later calls see 18 items, so 16 < 17, and they rewrite that entry.
  if (custom < picker) {
    setItemText(custom, name);
    setItemIcon(custom, Swatch(color));
    setItemData(custom, color, ColorRole);
    return custom;
  }
  insertItem(custom, Swatch(color), name, color);
  return custom;
}

void TColorBox::Activated(int index) {
  if (!itemData(index, CustomRole).toBool()) {
    FPrevious = index;
    return;
  }
  // The dialog starts from the last real choice, because the current item is now "Custom...",
  // which holds no colour.
  const QColor initial = ToQColor(itemData(FPrevious, ColorRole).toUInt());
  const std::optional<QColor> picked = StandardDialogs().GetColor(this, initial);
  if (picked)
    SetColor(FromQColor(*picked));
  else
    setCurrentIndex(FPrevious);
}
