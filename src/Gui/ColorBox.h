// Colour choosers of the filter dialogs: a drop-down list of named colours
// with their swatches, plus (where the dialog allows any colour) an entry
// that opens the platform's colour picker.
#pragma once

#include "CFilters.h"

#include <QComboBox>

struct TNamedColor {
  const char *Name;
  TColor Color;
};
// The sixteen standard colours, Black ... White, in the order users know.
const QList<TNamedColor> &StandardColors();

class TColorBox : public QComboBox {
  Q_OBJECT
public:
  // With anyColor, a last entry "Custom..." opens the colour picker.
  explicit TColorBox(bool anyColor, QWidget *parent = nullptr);

  // The selected colour; a system colour keeps only its low three bytes.
  TColor Color() const;
  // Selects the named entry of that colour, or a custom entry made for it.
  void SetColor(TColor color);
  // The selected entry's name ("Red"; "#RRGGBB" for a custom colour).
  QString ColorName() const { return currentText(); }
  // Selects the entry with that name (case ignored); false when none.
  bool SetColorName(const QString &name);

signals:
  void ColorChanged();

private:
  void Activated(int index);
  int CustomIndex(TColor color);

  bool FAnyColor;
  int FPrevious = 0;
};
