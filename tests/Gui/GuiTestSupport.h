// Helpers for the widget tests: clips made with the ffmpeg program, answers
// for the file and colour pickers and the message boxes, modal dialogs
// driven from a timer, and pictures read back from a video widget.
#pragma once

#include "RecordingMessages.h"
#include "StandardDialogs.h"
#include "TestSupport.h"
#include "VideoWidget.h"

#include <QImage>
#include <QStringList>

#include <functional>

class TFramePlayer;

// Handles events until the condition holds; false after the time is up.
bool WaitUntil(const std::function<bool()> &condition, int milliseconds = 15000);

// Runs action on the next modal dialog once it shows (for code that calls
// exec()); the action must close it.
void WhenModal(const std::function<void(QWidget *dialog)> &action);

// 2 s, 160x90, 25 fps, MPEG-4 with every frame a key frame; frame n is a flat
// grey of luma 16 + 4n (full range).
QString LumaClip();
// The luma of frame n in the decoded (limited range) pictures.
double ExpectedLuma(int frame);
// A TrueType font that is always installed.
QString FontFile();
// An existing file of the given name in a fresh test folder.
QString ExistingFile(const QString &name);

// Mean of the Y plane of the picture the widget holds; -1 without one.
double MeanLuma(const TVideoWidget &widget);

// Answers for the pickers; installed while it lives.
class TFakeStandardDialogs : public IStandardDialogs {
public:
  TFakeStandardDialogs() { SetStandardDialogs(this); }
  ~TFakeStandardDialogs() override { SetStandardDialogs(nullptr); }
  QString GetOpenFileName(QWidget *, const QString &filter, const QString &) override {
    Filters << filter;
    return OpenAnswer;
  }
  QString GetSaveFileName(QWidget *, const QString &filter, const QString &suffix) override {
    Filters << filter;
    Suffixes << suffix;
    return SaveAnswer;
  }
  std::optional<QColor> GetColor(QWidget *, const QColor &) override { return ColorAnswer; }

  QString OpenAnswer, SaveAnswer;
  std::optional<QColor> ColorAnswer;
  QStringList Filters, Suffixes;
};

// Records errors and answers questions with Answer.
class TAnsweringMessages : public TRecordingMessages {
public:
  bool AskYesNo(const QString &text) override {
    Questions << text;
    return Answer;
  }
  bool Answer = true;
  QStringList Questions;
};

// How many pixels of two pictures of one size differ by more than a little.
int DifferingPixels(const QImage &a, const QImage &b);

// Checks of both drawing paths, shared by the offscreen and X programs.
// Solid YV12 and BGRA pictures come out in their colours, inside black bars
// that keep their shape.
void CheckVideoWidgetColours(TVideoWidget::TOutput output);
// A text filter set with ChangeVideoFilters changes what the preview shows.
void CheckFilterChangesPreview(TVideoWidget::TOutput output);
