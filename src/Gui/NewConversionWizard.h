// The new-conversion wizard: two pages, the source, category, profile and
// output path first, then the video filters with a live preview. On Finish
// it hands the caller a new job description.
#pragma once

#include "ConversionSettings.h"

#include <QString>

#include <memory>

class QWidget;
class TTaskContext;

// Shows the wizard modally with fileName (may be empty) in the source field.
// Returns the settings on Finish, nothing on Cancel; the caller owns them.
std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString &fileName, QWidget *parent = nullptr);

// The task context whose store supplies the category picker's tree. Without
// one (nullptr, the default) the picker offers only the default category.
// The context must outlive every wizard run.
void SetWizardTaskContext(TTaskContext *context);
