#include "AVNodes.h"

#include "AVConverter.h"
#include "AVException.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "MediaPath.h"
#include "TaskContext.h"
#include "TaskStore.h"
#include "TaskTexts.h"
#include "UiServices.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString ModuleName = QStringLiteral("Tasks/AVTask");

TRunClock::TClock::time_point Now() {
  return TRunClock::TClock::now();
}

// A figure that is not known.
QString NoFigure() {
  return QStringLiteral("\u2014");
}

} // namespace

// TAVTask

TAVTask::TAVTask(TTaskContext &context, std::unique_ptr<TConversionSettings> settings)
    : TNodeObject(context), FSettings(std::move(settings)) {}

TAVTask::TAVTask(TTaskContext &context, const QString &settingsText)
    : TNodeObject(context), FSettingsText(settingsText) {}

TAVTask::TAVTask(TTaskContext &context, int storedId)
    : TNodeObject(context), FContentInStore(true), FID(storedId) {}

TAVTask::~TAVTask() {
  // Log lines already on their way to the UI thread find the task detached.
  FDetached = true;
  Context().Unwatch(this);
  if (LogView() && LogView()->ShownTask() == this)
    LogView()->ShowLog(nullptr, {});
  // While every member is still there: the converter may still deliver a
  // hand-off that is waiting (the context makes sure its worker has ended).
  FConverter.reset();
}

void TAVTask::ReadStoredContent() const {
  if (!FContentInStore)
    return;
  FContentInStore = false;
  try {
    const TTaskRecord record = Context().Store().LoadTask(FID);
    FSettingsText = record.SettingsText;
    FLog = record.Log;
  } catch (const EAVError &e) {
    FSettingsError = e.Message();
  }
}

QStringList TAVTask::GetLog() const {
  ReadStoredContent();
  return FLog;
}

void TAVTask::SetLog(const QStringList &value) {
  ReadStoredContent();
  FLog = value;
}

TConversionSettings &TAVTask::Settings() const {
  ReadStoredContent();
  if (!FSettings) {
    if (!FSettingsError.isEmpty())
      throw EAVError(FSettingsError);
    auto settings = std::make_unique<TConversionSettings>();
    try {
      settings->LoadFromText(FSettingsText);
    } catch (const EAVError &e) {
      FSettingsError = QStringLiteral("The settings of task %1 cannot be read: %2").arg(FID).arg(e.Message());
      throw EAVError(FSettingsError);
    }
    FSettings = std::move(settings);
    FSettingsText.clear();
  }
  return *FSettings;
}

QString TAVTask::SettingsText() const {
  ReadStoredContent();
  return FSettings ? FSettings->SaveToText() : FSettingsText;
}

TAVConverter &TAVTask::Converter() const {
  if (!FConverter) {
    FConverter = std::make_unique<TAVConverter>();
    auto *self = const_cast<TAVTask *>(this);
    FConverter->SetOnLog([self](TAVConverter *sender, int level, const QString &line) {
      self->HandleLog(sender, level, line);
    });
    FConverter->SetOnProgress([self](TAVConverter *sender) { self->HandleProgress(sender); });
    FConverter->SetOnComplete([self](TAVConverter *sender) { self->HandleComplete(sender); });
  }
  return *FConverter;
}

// Running

bool TAVTask::Start() {
  if (FDetached || FStatus != stError)
    return false;
  Settings(); // an unreadable record fails here, before anything changes
  FStatus = stRunning;
  ClearLog();
  if (Converter().WorkerEnded()) {
    Launch();
  } else {
    // The previous run still winds down; the new one starts when it has ended.
    FStartPending = true;
    Context().Watch(this);
  }
  RepaintRow();
  return true;
}

void TAVTask::Launch() {
  FStartPending = false;
  ++FRunNumber;
  TAVConverter &converter = Converter();
  const TConversionSettings &settings = Settings();
  // Only this job's files: entries of an earlier run go.
  converter.SetInputFiles({settings.GetSourceFile()});
  converter.SetOutputFiles({settings.GetTargetFile()});
  converter.SetConvertOptions(settings.GetConvertOptions());
  FProgressSeen = false;
  FHasRun = true;
  // A run that leaves its target renames a new file over the name.
  FTargetAtStart = FileIdentity(settings.GetTargetFile());
  FClock = TRunClock();
  // The log says what the run did even when the libraries had nothing to
  // warn about.
  AddLogLine(QStringLiteral("Converting %1 to %2 with the profile \"%3\"")
                 .arg(settings.GetSourceFile(), settings.GetTargetFile(), settings.GetProfile()));
  if (!converter.Start()) {
    FStartPending = true;
  } else {
    FRunActive = true;
  }
  // Until the run reaches its packet loop: a run that fails before it ends
  // without any report.
  Context().Watch(this);
}

void TAVTask::Pause() {
  if (FStatus != stRunning)
    return;
  FStatus = stPaused;
  FClock.Pause(Now());
  RepaintRow();
}

void TAVTask::Resume() {
  if (FStatus != stPaused)
    return;
  FStatus = stRunning;
  FClock.Resume(Now());
  RepaintRow();
}

void TAVTask::Stop() {
  if (FStatus != stRunning && FStatus != stPaused)
    return;
  FStatus = stError;
  FClock.Stop(Now());
  // A start still waiting for the previous run is called off as well.
  FStartPending = false;
  RepaintRow();
}

void TAVTask::StopRun() {
  if (FConverter)
    FConverter->Discard();
}

void TAVTask::EndRun() {
  if (FRunActive && !FDetached && FConverter) {
    FClock.Stop(Now());
    RecordStop(true);
  }
  Detach();
}

void TAVTask::SetStoredRun(int progress, bool targetWritten) {
  FStoredProgress = progress;
  FTargetWritten = targetWritten;
}

bool TAVTask::RunLeftTarget() const {
  if (!FHasRun || !FSettings)
    return false;
  const std::optional<TFileIdentity> now = FileIdentity(FSettings->GetTargetFile());
  return now && (!FTargetAtStart || !(*now == *FTargetAtStart));
}

double TAVTask::DoneFraction() const {
  const TAVConverter &converter = Converter();
  const double coarse = converter.GetProgress() / 100.0;
  const double duration = converter.GetDuration();
  if (duration <= 0)
    return coarse;
  // Finer than whole percents where the two agree (they do unless the
  // options limit the run).
  const double fine = std::clamp(converter.GetConvertedDuration() / duration, 0.0, 1.0);
  return std::abs(fine - coarse) <= 0.01 ? fine : coarse;
}

void TAVTask::RecordStop(bool storeOnly) {
  TConversionSettings &settings = Settings();
  const TAVConverter &converter = Converter();
  if (settings.GetSourceFileSize() == 0)
    settings.SetSourceFileSize(converter.GetInputSize());
  if (converter.GetDuration() > 0)
    settings.SetDuration(converter.GetDuration());
  FStoredProgress = converter.GetProgress();
  // A run that is discarded leaves nothing; a plain stop leaves the shorter
  // file, which is then the task's own.
  if (!storeOnly && !converter.Discarding() && RunLeftTarget())
    FTargetWritten = true;
  if (FID == 0)
    return;
  try {
    Context().Store().RecordStoppedTask(FID, SettingsText(), FStoredProgress, FTargetWritten, FLog);
  } catch (const EAVError &e) {
    // The record keeps what it had; the task itself goes on.
    if (!storeOnly)
      ShowError(e.Message());
  }
}

void TAVTask::ApplyRequestedState() {
  TAVConverter &converter = Converter();
  const TAVConvertState state = converter.GetState();
  if (FStatus == stError && (state == cnvRunning || state == cnvPaused))
    converter.Stop();
  else if (FStatus == stPaused && state == cnvRunning)
    converter.Pause();
}

void TAVTask::CheckWorker() {
  const bool waiting = !FDetached && (FStartPending || (FRunActive && !FProgressSeen));
  if (!waiting) {
    Context().Unwatch(this);
    return;
  }
  if (!Converter().WorkerEnded())
    return;
  // The worker has returned without a completion report: the converter
  // delivers that report before its worker returns, so none is coming.
  FRunActive = false;
  if (FStartPending)
    Launch();
  else
    RunEndedUnreported();
}

void TAVTask::RunEndedUnreported() {
  Context().Unwatch(this);
  FStatus = stError;
  QString error = Converter().GetErrorText();
  if (error.isEmpty())
    error = QStringLiteral("The conversion ended before it began");
  AddLogLine(error);
  RepaintRow();
  ShowError(QStringLiteral("%1 could not be converted: %2").arg(Settings().GetSourceFile(), error));
}

void TAVTask::Detach() {
  if (FDetached)
    return;
  FDetached = true;
  Context().Unwatch(this);
  FStartPending = false;
  if (TreeNode() && ListTree())
    ListTree()->DeleteNode(TreeNode());
  if (LogView() && LogView()->ShownTask() == this)
    LogView()->ShowLog(nullptr, {});
  // The node it was in may go before the task does.
  FCategory = nullptr;
  StopRun();
}

// Converter events

void TAVTask::HandleLog(TAVConverter *, int, const QString &line) {
  // Worker thread: the log and its view belong to the UI thread.
  const unsigned run = FRunNumber.load();
  UiDispatcher().Invoke([this, line, run] {
    // A line of an earlier run, arriving after the log was cleared for the
    // next start, is not this run's.
    if (!FDetached && !FStartPending && run == FRunNumber.load())
      AddLogLine(line);
  });
}

void TAVTask::HandleProgress(TAVConverter *) {
  if (FDetached)
    return;
  if (!FProgressSeen) {
    // The packet loop runs: from here on the run is converting.
    FProgressSeen = true;
    FClock.Start(Now());
    if (FStatus != stRunning)
      FClock.Pause(Now());
  }
  FClock.Progress(DoneFraction(), Now());
  ApplyRequestedState();
  // The row's texts are read from the converter when it is painted.
  RepaintRow();
}

void TAVTask::HandleComplete(TAVConverter *) {
  FRunActive = false;
  if (FDetached)
    return;
  if (FStartPending) {
    // The report of the run that was stopped; now the run asked for.
    Launch();
    return;
  }
  // A stopped run's report files nothing: the task stays stopped, with what
  // the run reached recorded.
  if (FStatus == stError) {
    RecordStop();
    RepaintRow();
    return;
  }
  // Running, or paused too late to hold a run that had already finished.
  Complete();
}

void TAVTask::Complete() {
  auto *node = qobject_cast<TConvertingNode *>(FCategory);
  if (!node)
    throw EAssertionFailed(QStringLiteral("A completing task is not in the converting node"), ModuleName);
  FStatus = stFinished;
  FClock.Stop(Now());
  RepaintRow();

  TConversionSettings &settings = Settings();
  settings.SetDuration(Converter().GetDuration());
  // A run too short for its row to be painted with the size still records it.
  if (settings.GetSourceFileSize() == 0)
    settings.SetSourceFileSize(Converter().GetInputSize());
  AddLogLine(QStringLiteral("Finished: %1 s of %2 s converted, %3 bytes written")
                 .arg(QString::number(Converter().GetConvertedDuration(), 'f', 1),
                      QString::number(settings.GetDuration(), 'f', 1))
                 .arg(Converter().GetOutputSize()));
  const QDateTime completed = QDateTime::currentDateTime();
  try {
    TPersistentManager &store = Context().Store();
    // Its record could not be made when it was added: made now, so that the
    // result is not lost.
    if (FID == 0)
      FID = store.AddTask(SettingsText());
    FCategoryId = store.CompleteTask(FID, SettingsText(), completed, FCategoryId, FLog);
  } catch (const EAVError &e) {
    // Shown as finished under "Converting" and not filed; its record stays
    // unfinished, so the next run lists it as stopped.
    ShowError(e.Message());
    return;
  }
  FDate = completed;
  std::unique_ptr<TAVTask> self = node->TakeTask(this);
  if (!self)
    throw EAssertionFailed(QStringLiteral("A completing task is not in its node's list"), ModuleName);

  const Velarix::TAVConfiguration &configuration = Context().Configuration();
  if (configuration.GetShowAlert() && Context().Alert())
    Context().Alert()->ShowCompletionAlert(QStringLiteral("Task Completed"),
                                           QStringLiteral("%1 was generated.").arg(settings.GetTargetFile()),
                                           settings.GetTargetFile(), settings.GetSigFile());

  ITreeView *explorer = node->ExplorerTree();
  auto *category = explorer ? qobject_cast<TConvertedNode *>(FocusedObject(*explorer)) : nullptr;
  if (!node->IsSelectedIn(explorer) && category && category->ID() == FCategoryId) {
    // Its category is on screen: it joins it at once, in the converted layout.
    FIsConverted = true;
    FCategory = category;
    category->AttachRow(*category->AppendTask(std::move(self)));
  } else {
    // The store has it; its category reads it when next shown.
    if (TreeNode() && ListTree())
      ListTree()->DeleteNode(TreeNode());
    Context().Dispose(std::move(self));
  }
  // The task may be gone from here on.
  node->ShutdownWhenDone();
}

// Deleting

bool TAVTask::Delete(bool deleteSource, bool deleteTarget) {
  if (!FCategory)
    throw EAssertionFailed(QStringLiteral("The task is in no node"), ModuleName);
  // First, so that a store failure leaves the task, its files and its row.
  if (FID != 0)
    Context().Store().DeleteTask(FID);
  // A run still going, or still winding down after a stop, is discarded:
  // what it writes never takes the target name.
  FStartPending = false;
  if (FStatus == stRunning || FStatus == stPaused)
    FStatus = stError;
  StopRun();
  QString source;
  QString target;
  try {
    if (deleteSource)
      source = Settings().GetSourceFile();
    if (deleteTarget)
      target = Settings().GetTargetFile();
  } catch (const EAVError &) {
    // Without readable settings there are no file names to delete.
  }
  // The target goes only when it is the task's own: its result, or what a
  // stopped run of it left (known now, or once the run has wound down); a
  // file of that name that the task did not write stays.
  const bool ownTarget = FIsConverted || FStatus == stFinished || FTargetWritten;
  std::unique_ptr<TAVTask> self = FCategory->TakeTask(this);
  if (TreeNode() && ListTree())
    ListTree()->DeleteNode(TreeNode());
  TAVTask *task = self.get();
  // The files go once the worker has ended. Failures are ignored.
  Context().Dispose(std::move(self), [task, source, target, ownTarget] {
    if (!source.isEmpty())
      QFile::remove(source);
    if (!target.isEmpty() && (ownTarget || task->RunLeftTarget()))
      QFile::remove(target);
  });
  return true;
}

bool TAVTask::MoveTo(TConvertedNode &category) {
  if (!FIsConverted || FID == 0 || category.ID() == FCategoryId || !FCategory)
    return false;
  Context().Store().MoveTask(FID, category.ID());
  FCategoryId = category.ID();
  std::unique_ptr<TAVTask> self = FCategory->TakeTask(this);
  if (TreeNode() && ListTree())
    ListTree()->DeleteNode(TreeNode());
  Context().Dispose(std::move(self));
  return true;
}

// Log

void TAVTask::AddLogLine(const QString &line) {
  while (FLog.size() >= MaxLogLines)
    FLog.removeFirst();
  FLog.append(TrimControl(line));
  if (ShowsLog())
    LogView()->ShowLog(this, FLog);
}

bool TAVTask::ShowsLog() const {
  return LogView() && LogView()->ShownTask() == this;
}

void TAVTask::ClearLog() {
  ReadStoredContent();
  FLog.clear();
  if (ShowsLog())
    LogView()->ShowLog(this, FLog);
}

void TAVTask::EraseLog() {
  ClearLog();
  if (FID != 0)
    Context().Store().ClearTaskLog(FID);
}

// Views

void TAVTask::ShowInfo(ITreeView &propertyView, ILogView &logView) {
  TNodeObject::ShowInfo(propertyView, logView);
  propertyView.Clear();
  propertyView.ClearColumns();
  AddColumn(propertyView, QStringLiteral("Category"), 100);
  AddColumn(propertyView, QStringLiteral("Property"), 150);
  AddColumn(propertyView, QStringLiteral("Value"), 150);
  logView.ShowLog(this, GetLog());
}

void TAVTask::RepaintRow() {
  if (FDetached)
    return;
  if (!FCategory)
    throw EAssertionFailed(QStringLiteral("The task is in no node"), ModuleName);
  if (FCategory->IsSelectedIn(FCategory->ExplorerTree()) && TreeNode() && ListTree())
    ListTree()->RepaintNode(TreeNode());
}

bool TAVTask::HasConvertedFile() const {
  try {
    return FIsConverted && QFileInfo::exists(Settings().GetTargetFile());
  } catch (const EAVError &) {
    return false;
  }
}

bool TAVTask::HasSourceFile() const {
  try {
    return QFileInfo::exists(Settings().GetSourceFile());
  } catch (const EAVError &) {
    return false;
  }
}

QString TAVTask::ProfileName() const {
  try {
    return Settings().GetProfile();
  } catch (const EAVError &) {
    return {};
  }
}

// TConvertingTask

void TConvertingTask::Pause() {
  if (GetStatus() != stRunning)
    return;
  TAVTask::Pause();
  Converter().Pause();
}

void TConvertingTask::Resume() {
  if (GetStatus() != stPaused)
    return;
  TAVTask::Resume();
  Converter().Resume();
}

void TConvertingTask::Stop() {
  if (GetStatus() != stRunning && GetStatus() != stPaused)
    return;
  TAVTask::Stop();
  Converter().Stop();
}

QString TConvertingTask::LeftTimeText() const {
  // Only a run that goes has a time left, and only once its rate shows.
  if (GetStatus() != stRunning)
    return NoFigure();
  const double left = FClock.Left(Now()).count();
  return left < 0 ? NoFigure() : HoursMinutesSeconds(static_cast<int64_t>(std::ceil(left)));
}

QString TConvertingTask::StoredCellText(const TConversionSettings &settings, int column) const {
  switch (column) {
  case 1: {
    // Recorded when a run stopped; else the file on disk tells.
    const qint64 size = settings.GetSourceFileSize() > 0 ? settings.GetSourceFileSize()
                                                         : QFileInfo(settings.GetSourceFile()).size();
    return size > 0 ? SizeText(size) : NoFigure();
  }
  case 3: {
    const QFileInfo target(settings.GetTargetFile());
    return FTargetWritten && target.exists() ? SizeText(target.size()) : NoFigure();
  }
  case 5:
    return settings.GetDuration() > 0 ? DurationText(settings.GetDuration()) : NoFigure();
  case 6:
    return FStoredProgress >= 0 ? QStringLiteral("%1%").arg(FStoredProgress) : NoFigure();
  case 7:
  case 8:
  case 9:
    return NoFigure();
  default:
    return {};
  }
}

QString TConvertingTask::GetCellText(int column) const {
  TConversionSettings *settings = nullptr;
  try {
    settings = &Settings();
  } catch (const EAVError &e) {
    // The row stays, saying why the task cannot be used.
    return column == 0 ? e.Message() : QString();
  }
  const bool converted = GetIsConverted();
  switch (column) {
  case 0:
    return QFileInfo(settings->GetSourceFile()).fileName();
  case 2:
    return QFileInfo(settings->GetTargetFile()).fileName();
  case 4:
    return settings->GetProfile();
  default:
    break;
  }
  if (!converted && !HasRun())
    return StoredCellText(*settings, column);
  switch (column) {
  case 1:
    // Recorded with the task when it completes.
    if (!converted && settings->GetSourceFileSize() == 0)
      settings->SetSourceFileSize(Converter().GetInputSize());
    return SizeText(settings->GetSourceFileSize());
  case 3:
    return SizeText(converted ? QFileInfo(settings->GetTargetFile()).size() : Converter().GetOutputSize());
  case 5:
    return DurationText(converted ? settings->GetDuration() : Converter().GetDuration());
  case 6:
    return converted ? DateTimeText(GetDate()) : QStringLiteral("%1%").arg(Converter().GetProgress());
  default:
    break;
  }
  if (converted)
    return {};
  switch (column) {
  case 7:
    return BitrateText(Converter().GetBitrate());
  case 8:
    return LeftTimeText();
  case 9:
    return HoursMinutesSeconds(static_cast<int64_t>(FClock.Used(Now()).count()));
  default:
    return {};
  }
}
