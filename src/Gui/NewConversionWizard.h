// The new-conversion wizard: two pages, the source, category, profile and
// output path first, then the video filters with a live preview. On Finish
// it hands the caller a new job description. The wizard itself is
// TFormNewConversion (FormNewConversion.h).
#pragma once

#include "ConversionSettings.h"

#include <QString>

#include <memory>

class QWidget;
class TAVProfileList;
class TTaskContext;

// Shows the wizard modally with fileName (may be empty) in the source field.
// Returns the settings on Finish, nothing on Cancel; the caller owns them.
std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString &fileName, QWidget *parent = nullptr);

// The task context whose store supplies the category picker's tree, and
// whose configuration gives the output folder and thread count. Without one
// (nullptr, the default) the picker offers only the default category and the
// process-wide configuration is used. It must outlive every wizard run.
void SetWizardTaskContext(TTaskContext *context);
// The live profile list the wizard offers and the profile editor changes.
// Without one (nullptr, the default) the wizard keeps its own: the built-in
// profiles with the user's profile file. It must outlive every wizard run.
void SetWizardProfileList(TAVProfileList *profiles);
