// The converter component: converts InputFiles into OutputFiles with
// ConvertOptions on its own worker thread and reports back through events.
//
// Threads. Start, Pause, Resume, Stop, WaitFor, the statistics getters and the
// destructor belong to the UI thread (or whichever single thread owns the
// converter); the getters may be read at any time, also while a run goes on.
// The run itself happens on a TAVConvertThread. OnStopped, OnComplete and the
// error box are handed to the UI thread through UiDispatcher().Invoke, which
// blocks the worker until the handler has returned; OnLog is raised on the
// worker thread itself.
//
// OnProgress means "the figures have changed": it is posted to the UI thread
// without waiting for it, at most every ProgressInterval (see
// SetProgressInterval) and never while the previous one is still waiting to
// be delivered, so that a busy UI thread holds up no conversion. Its handler
// reads the figures from the getters. The last state of every run that
// reaches its wind-down is delivered by one more OnProgress right before
// OnComplete. Pause and stop requests are still seen at every packet.
//
// Events are std::function members rather than Qt signals: the worker must
// wait for the UI thread's handler of the blocking events (a signal's
// connection type would be the receiver's choice), and the engine has to work
// headless (CLI, tests) without an event loop.
//
// Lifetime. The destructor stops a running conversion and waits for its
// worker; no event is raised once destruction has begun. A converter must not
// be destroyed from inside one of its own event handlers (use deleteLater()).
// A subclass that overrides the run hooks must call Shutdown() in its own
// destructor, so that the worker never runs code of a destroyed subclass.
#pragma once

#include "AVConvertOptions.h"
#include "AVLog.h"
#include "AVPtr.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum TAVConvertState : uint8_t { cnvIdle = 0, cnvRunning = 1, cnvStopped = 2, cnvPaused = 3 };

// The shortest time between two OnProgress notifications of one converter.
inline constexpr std::chrono::milliseconds ProgressInterval{100};

class TAVConverter;
// The state of one run (tables, codecs, filters); defined by the engine.
struct TAVRunState;
struct TAVRunStateDeleter {
  void operator()(TAVRunState *state) const;
};
using TAVLogEvent = std::function<void(TAVConverter *sender, int level, const QString &log)>;
using TAVProgressEvent = std::function<void(TAVConverter *sender)>;
using TAVNotifyEvent = std::function<void(TAVConverter *sender)>;

// One StreamMaps line: the input stream that feeds the n-th output stream and
// the stream it is synchronised with (the same one).
struct TAVStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

// The worker of one run. It names itself after the first input, registers in
// ConvertThreads under its OS thread id for the whole run (so that library
// log lines reach the converter) and runs the converter's run body. Owned by
// the converter, which joins it.
class TAVConvertThread {
public:
  TAVConvertThread(TAVConverter &converter, const QString &firstInput);
  ~TAVConvertThread(); // joins
  TAVConvertThread(const TAVConvertThread &) = delete;
  TAVConvertThread &operator=(const TAVConvertThread &) = delete;

  TAVConverter &Converter() const { return FConverter; }
  // Starts the worker. Separate from construction so that the owner can store
  // the object first: the run may look at it from its first instruction.
  void Start();
  // True once the run has wound down, before OnComplete: the converter may
  // start its next run from then on.
  bool RunEnded() const { return FRunEnded; }
  void MarkRunEnded() { FRunEnded = true; }
  // True once the run body has returned and the registry entry is gone.
  bool Finished() const;
  // Waits for Finished until the deadline (time_point::max(): for good).
  bool WaitFinished(std::chrono::steady_clock::time_point deadline) const;
  bool IsCurrentThread() const { return FWorkerId.load() == std::this_thread::get_id(); }
  void Join();

  // "Converting " + the first input path, cut to the 15 bytes a Linux thread
  // name can hold, at a character boundary.
  static QByteArray ThreadName(const QString &firstInput);

private:
  void Execute();

  TAVConverter &FConverter;
  QByteArray FName;
  std::atomic<std::thread::id> FWorkerId{};
  std::atomic<bool> FRunEnded{false};
  mutable std::mutex FLock;
  mutable std::condition_variable FFinishedChanged;
  bool FFinished = false;
  std::thread FThread;
};

class TAVConverter : public QObject, public IAVLogTarget {
  Q_OBJECT
  Q_PROPERTY(TAVConvertOptions *ConvertOptions READ GetConvertOptions WRITE SetConvertOptions)
  Q_PROPERTY(QStringList InputFiles READ GetInputFiles WRITE SetInputFiles)
  Q_PROPERTY(QStringList OutputFiles READ GetOutputFiles WRITE SetOutputFiles)
  Q_PROPERTY(double ConvertedDuration READ GetConvertedDuration WRITE SetConvertedDuration)
  Q_PROPERTY(int Progress READ GetProgress)
  Q_PROPERTY(double Duration READ GetDuration WRITE SetDuration)
  Q_PROPERTY(double Bitrate READ GetBitrate WRITE SetBitrate)
  Q_PROPERTY(qint64 StartTime READ GetStartTime)
  Q_PROPERTY(qint64 LastTime READ GetLastTime)
public:
  // Loads the media libraries (throws EAVError "Can not load <path>"),
  // installs the log bridge and creates the default contexts.
  explicit TAVConverter(QObject *parent = nullptr);
  ~TAVConverter() override;

  TAVConvertOptions *GetConvertOptions() const { return FConvertOptions; }
  void SetConvertOptions(const TAVConvertOptions *value) { FConvertOptions->Assign(value); }
  QStringList GetInputFiles() const { return FInputFiles; }
  void SetInputFiles(const QStringList &value) { FInputFiles = value; }
  QStringList GetOutputFiles() const { return FOutputFiles; }
  void SetOutputFiles(const QStringList &value) { FOutputFiles = value; }

  // Set the handlers before Start.
  void SetOnLog(TAVLogEvent handler) { FOnLog = std::move(handler); }
  void SetOnProgress(TAVProgressEvent handler) { FOnProgress = std::move(handler); }
  void SetOnComplete(TAVNotifyEvent handler) { FOnComplete = std::move(handler); }
  void SetOnStopped(TAVNotifyEvent handler) { FOnStopped = std::move(handler); }
  // The shortest time between two OnProgress notifications, ProgressInterval
  // unless set; 0 notifies at every packet the UI thread has caught up with.
  // Set before Start.
  void SetProgressInterval(std::chrono::milliseconds interval) { FProgressInterval = interval; }

  // Seconds of output reached so far.
  double GetConvertedDuration() const { return FConvertedDuration; }
  void SetConvertedDuration(double value) { FConvertedDuration = value; }
  // Percent done, computed from the durations and the option times.
  int GetProgress() const;
  // Seconds; set when the input is opened.
  double GetDuration() const { return FDuration; }
  void SetDuration(double value) { FDuration = value; }
  // kbit/s of output so far.
  double GetBitrate() const { return FBitrate; }
  void SetBitrate(double value) { FBitrate = value; }
  // Library clock (microseconds) when the packet loop began / at the last
  // statistics update.
  qint64 GetStartTime() const { return FStartTime; }
  qint64 GetLastTime() const { return FLastTime; }
  int64_t GetOutputSize() const { return FOutputSize; }
  int64_t GetInputSize() const { return FInputSize; }
  TAVConvertState GetState() const { return FState; }
  int8_t GetLogLevel() const override { return FLogLevel; }
  // The last log line delivered, and the message of the error that ended the
  // last run (also of a failure before the packet loop, which raises no event).
  QString GetLastLog() const;
  QString GetErrorText() const;
  // True when the last run was stopped before it had converted anything of
  // one of its audio or video streams: its outputs were not written, and
  // files of the same names were left as they were.
  bool GetNothingConverted() const { return FNothingConverted; }

  // Starts a run on a new worker. Returns false, doing nothing, while the
  // previous run has not reached its wind-down; a new run may be started from
  // the previous run's OnComplete handler.
  bool Start();
  // cnvRunning -> cnvPaused; otherwise nothing.
  void Pause();
  // cnvPaused -> cnvRunning; otherwise nothing.
  void Resume();
  // cnvRunning or cnvPaused -> cnvStopped; otherwise nothing. The worker
  // notices at its next packet.
  void Stop();
  // Stop, and the run's output never takes its final name: the temporary
  // file goes and a file already under that name stays as it was. Also for a
  // run already stopping, up to the moment it would have taken the name.
  void Discard();
  bool Discarding() const { return FDiscard; }
  // True from Start until the run winds down (before OnComplete).
  bool IsRunning() const;
  // True when no worker exists or the last one has returned, after its
  // OnComplete: the converter can then be destroyed or started without
  // waiting, and no hand-off of it is on the UI thread's stack.
  bool WorkerEnded() const;
  // Waits until the worker has finished, running the worker's pending UI
  // hand-offs meanwhile. Not from the worker or from this converter's handlers.
  void WaitFor();
  // The same for at most timeout; true when the worker has finished (or there
  // was none), false when it still runs.
  bool WaitFor(std::chrono::milliseconds timeout);

  // Whole seconds between StartTime and LastTime.
  int64_t GetElapsedTime() const;
  // Whole seconds still to go at the current pace; 362439 before any progress.
  int64_t GetRemainingTime() const;
  // Size in bytes of the opened input with that index (0 when not open).
  int64_t GetInputFileSize(int index) const;

  // The generic option setter: applies a library option by name to the
  // default codec, format or scaler contexts ("a", "v" and "s" prefixes
  // address one media type), else to the private options of the encoders the
  // options name. A line in an older form ("directpred", "flags2=+mbtree")
  // is translated first; a part without a counterpart is logged as a warning
  // and skipped. 0 when applied, -1 otherwise; an option that exists but
  // refuses the value is reported ("Invalid value for Option!").
  // Called on the worker during a run.
  int SetOption(const QString &name, const QString &value);
  // Copies every option applied by SetOption whose flags contain all of flags
  // from a default context (source) into a run's context (target).
  void CopyContextOptions(void *target, void *source, int flags) const;
  // Names SetOption has applied, in order; kept from run to run.
  QStringList GetOptionNames() const;

  // IAVLogTarget: a library line from this converter's worker.
  void LogMessage(int level, const QString &text) override;

protected:
  // Raises OnLog on the calling thread.
  virtual void DoLog(int level, const QString &text);
  // Raises OnStopped (UI thread).
  virtual void DoStopped();
  // The error box "<ErrorText>:<LastLog>" (UI thread).
  virtual void DoError();
  // Set-up and packet loop of the run. The loop calls ProgressHandOff at the
  // top of every iteration and leaves when it returns false. An EAVError
  // escaping it is reported and the run winds down normally.
  virtual void Transcode();
  // Lets the UI process pending messages, then raises OnComplete; an
  // exception from the handler is dropped (UI thread).
  virtual void DoComplete();
  // Raises OnProgress; an EAVError from the handler is shown in the error
  // box, any other exception is dropped (UI thread). The UI thread is not
  // asked to process its messages first: nothing waits for this call.
  virtual void DoProgress();

  // Run steps filled in by the engine; they do nothing here. They run on the
  // worker, in this order, before Transcode; an exception ends the run
  // silently.
  virtual void OpenInputFiles();            // every input in list order
  virtual void ApplyInputTimestampScales(); // the (empty) scale list
  virtual void CreateOutputFiles();         // every output in list order
  // Wind-down after Transcode and after a failed set-up: closes the outputs'
  // I/O, frees outputs and inputs. The base releases FOutputContexts and
  // FInputContexts; an override releases its own state and calls it.
  virtual void CloseFiles();
  // Smallest positive output-stream time in seconds, for the bit rate; the
  // base has no streams and answers 1e10.
  virtual double SmallestOutputTime() const;

  // The per-iteration hand-off: posts OnProgress when due (see above), waits
  // while paused, and on a stop raises OnStopped. False when the loop must end.
  bool ProgressHandOff();
  // Waits while paused, handing the UI thread its messages as
  // ProgressHandOff does; false once a stop was asked for. Loops that may
  // write much for one packet (a gap filled with repeated pictures or
  // silence) ask this between two writes; ProgressHandOff raises OnStopped.
  bool WaitWhilePaused();
  // Refreshes OutputSize, InputSize and Bitrate, at most every half second
  // unless final.
  void UpdateStatistics(bool final);
  // Stops a running conversion and waits for its worker; events are no
  // longer raised. Called by the destructor; a subclass overriding the run
  // hooks calls it in its own destructor.
  void Shutdown();

  void SetState(TAVConvertState state);
  void SetStartTime(qint64 value) { FStartTime = value; }
  void SetLastTime(qint64 value) { FLastTime = value; }
  void SetErrorText(const QString &text);

  AVCodecContext *DefaultCodecContext(AVMediaType type) const { return FDefaultCodecContexts.at(type).get(); }
  AVFormatContext *DefaultFormatContext() const { return FDefaultFormatContext.get(); }
  SwsContext *DefaultScalerContext() const { return FDefaultScalerContext.get(); }
  const std::vector<TAVStreamMap> &StreamMapTable() const { return FStreamMapTable; }
  const AVInputFormat *ForcedInputFormat() const { return FForcedInputFormat; }
  // InputFormat "wavcap": the inputs record sound from the capture device.
  bool WaveCapture() const { return FWaveCapture; }
  const AVOutputFormat *ForcedOutputFormat() const { return FForcedOutputFormat; }

  // The run's opened inputs and created outputs, by list index.
  std::vector<TInputFormatPtr> FInputContexts;
  std::vector<TOutputFormatPtr> FOutputContexts;

private:
  friend class TAVConvertThread;
  friend struct TAVRunState;
  // The worker's run body.
  void Run(TAVConvertThread &worker);
  void RunTranscode();
  void ParseStreamMaps();
  void ApplyCodecOptions();
  void ResolveForcedFormats();
  enum class TOptionResult { NotFound, Refused, Applied };
  // One name and value for SetOption: the shared contexts first, then the
  // private options of this conversion's encoders.
  TOptionResult ApplyOption(const QByteArray &name, const QByteArray &value);
  TOptionResult ApplyPrivateOption(const QByteArray &name, const QByteArray &value);
  // Runs call on the UI thread unless the converter is being destroyed.
  void HandOff(const std::function<void()> &call);
  // The body of every hand-off, on the UI thread.
  void RunHandOff(const std::function<void()> &call);
  // Posts OnProgress unless one was posted less than FProgressInterval ago or
  // is still waiting for the UI thread (worker).
  void PostProgress();
  // True on this converter's worker or inside one of its UI hand-offs, where
  // waiting for the worker would wait for ourselves.
  bool CalledFromOwnRun() const;
  // Joins the worker unless it is still running at deadline (false).
  bool
  JoinWorker(std::unique_ptr<TAVConvertThread> &worker,
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  bool WaitForWorker(
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

  TAVConvertOptions *FConvertOptions; // owned child
  QStringList FInputFiles;
  QStringList FOutputFiles;
  TAVLogEvent FOnLog;
  TAVProgressEvent FOnProgress;
  TAVNotifyEvent FOnComplete;
  TAVNotifyEvent FOnStopped;

  std::atomic<double> FConvertedDuration{0};
  std::atomic<double> FDuration{0};
  std::atomic<double> FBitrate{0};
  std::atomic<qint64> FStartTime{0};
  std::atomic<qint64> FLastTime{0};
  std::atomic<int64_t> FOutputSize{0};
  std::atomic<int64_t> FInputSize{0};
  std::atomic<TAVConvertState> FState{cnvIdle};
  std::atomic<bool> FNothingConverted{false};
  std::atomic<bool> FDiscard{false};
  int8_t FLogLevel = 24;
  mutable std::mutex FTextLock; // FLastLog, FErrorText
  QString FLastLog;
  QString FErrorText;

  // Pause waits sleep on this instead of spinning; Resume and Stop wake it.
  std::mutex FPauseLock;
  std::condition_variable FPauseChanged;
  std::atomic<bool> FTerminating{false};
  std::atomic<std::thread::id> FHandOffThread{};
  // What a posted OnProgress shares with the converter: it may be delivered
  // after the converter is gone.
  struct TProgressRelay;
  std::shared_ptr<TProgressRelay> FProgressRelay;
  std::chrono::milliseconds FProgressInterval = ProgressInterval;
  // When the worker last posted OnProgress in this run (worker only).
  std::chrono::steady_clock::time_point FLastProgressPost{};
  bool FProgressPosted = false;

  std::array<TCodecContextPtr, AVMEDIA_TYPE_NB> FDefaultCodecContexts;
  TOutputFormatPtr FDefaultFormatContext;
  TSwsPtr FDefaultScalerContext;
  mutable std::mutex FOptionNamesLock; // FOptionNames, FPrivateOptions
  QStringList FOptionNames;
  // Encoder options SetOption applied, in order; CopyContextOptions hands
  // them to a run's encoder that has them.
  struct TPrivateOption {
    QByteArray Name;
    QByteArray Value;
  };
  std::vector<TPrivateOption> FPrivateOptions;
  std::vector<TAVStreamMap> FStreamMapTable;
  const AVInputFormat *FForcedInputFormat = nullptr;
  bool FWaveCapture = false;
  const AVOutputFormat *FForcedOutputFormat = nullptr;

  // The engine's run state, from OpenInputFiles until CloseFiles.
  std::unique_ptr<TAVRunState, TAVRunStateDeleter> FRun;

  std::unique_ptr<TAVConvertThread> FThread;
  // A worker replaced from its own OnComplete handler, joined later.
  std::unique_ptr<TAVConvertThread> FRetiredThread;
};

// Process-wide locks of the engine. CodecLock guards the few library calls
// that still share state across conversions; it is held around one call at a
// time, never across two, and never while another lock is taken. SinkLock
// guards the converter's own frame sink.
std::mutex &CodecLock();
std::mutex &SinkLock();
