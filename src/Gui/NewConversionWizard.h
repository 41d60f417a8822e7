// The new conversion wizard: turns a source file, a category, a profile and
// a filter list into the settings of a new task.
#pragma once

#include "ConversionSettings.h"

#include <QString>

#include <memory>

class QWidget;

// Runs the wizard, with fileName as the source when not empty. Empty on Cancel.
std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString &fileName, QWidget *parent = nullptr);
