/*
 * Provides two IAudioDevice outputs. One is a null device that plays nothing but consumes bytes at
 * the format's rate by an ITimeSource. The other is a Qt device that feeds a QAudioSink from a
 * worker thread. Both accept writes only up to a byte capacity, rounded down to whole blocks, and
 * report position in units of UnitsPerSecond per second, derived from bytes played.
 * CreateAudioDevice picks the Qt device when a default output exists and forceNull is false, and
 * the null device otherwise. TQtAudioDevice forwards every call to its worker.
 */
#include "AudioDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
constexpr std::int64_t UnitsPerSecond = 10000000;

// Rounds down to whole blocks: with 4-byte blocks, 1001 becomes 1000 and 1000 stays 1000. A block
// size of 0 leaves the count unchanged.
std::int64_t RoundToBlock(std::int64_t bytes, int blockAlign) {
  return blockAlign > 0 ? bytes - bytes % blockAlign : bytes;
}
} // namespace

// Null device ----------------------------------------------------------------

TNullAudioDevice::TNullAudioDevice(ITimeSource &time, TReferenceTime bufferDuration)
    : FTime(time), FBufferDuration(bufferDuration) {}

bool TNullAudioDevice::Open(const TWaveFormatEx &format) {
  if (format.AvgBytesPerSec == 0 || format.BlockAlign == 0)
    return false;
  std::lock_guard lock(FLock);
  FFormat = format;
  // The buffer holds FBufferDuration worth of bytes and at least one block; 5000000 units at
  // 176400 bytes/s gives 88200 bytes.
  FCapacity = std::max<std::int64_t>(
      RoundToBlock(FBufferDuration * format.AvgBytesPerSec / UnitsPerSecond, format.BlockAlign),
      format.BlockAlign);
  FWritten = FPlayedBase = 0;
  FRunning = false;
  FRunStart = FTime.Now();
  return true;
}

// Bytes consumed so far are the base plus the time since the run started at the byte rate, in
// whole blocks, capped at what was written. Must be called with FLock held, because on running dry
// it moves FPlayedBase and FRunStart.
std::int64_t TNullAudioDevice::PlayedLocked() {
  if (!FRunning)
    return FPlayedBase;
  const TReferenceTime now = FTime.Now();
  const std::int64_t consumed =
      RoundToBlock((now - FRunStart) * static_cast<std::int64_t>(FFormat.AvgBytesPerSec) / UnitsPerSecond,
                   FFormat.BlockAlign);
  const std::int64_t played = FPlayedBase + consumed;
  if (played < FWritten)
    return played;
  // Ran dry: time spent without data plays nothing, so the next data starts
  // playing from now.
  FPlayedBase = FWritten;
  FRunStart = now;
  return FWritten;
}

int TNullAudioDevice::Write(const std::uint8_t *, int length) {
  std::lock_guard lock(FLock);
  if (FFormat.AvgBytesPerSec == 0 || length <= 0)
    return 0;
  // Free room is the capacity less what was written but not yet consumed; when the buffer is full,
  // nothing is taken and 0 is returned.
  const std::int64_t buffered = FWritten - PlayedLocked();
  const std::int64_t taken =
      RoundToBlock(std::min<std::int64_t>(length, FCapacity - buffered), FFormat.BlockAlign);
  if (taken <= 0)
    return 0;
  FWritten += taken;
  return static_cast<int>(taken);
}

void TNullAudioDevice::Start() {
  std::lock_guard lock(FLock);
  if (FRunning)
    return;
  FRunStart = FTime.Now();
  FRunning = true;
}

void TNullAudioDevice::Pause() {
  std::lock_guard lock(FLock);
  if (!FRunning)
    return;
  // Folds the consumed bytes into the base so that the next Start measures afresh from its own
  // time.
  FPlayedBase = PlayedLocked();
  FRunning = false;
}

void TNullAudioDevice::Reset() {
  std::lock_guard lock(FLock);
  FWritten = FPlayedBase = 0;
  FRunStart = FTime.Now();
}

TReferenceTime TNullAudioDevice::Position() {
  std::lock_guard lock(FLock);
  if (FFormat.AvgBytesPerSec == 0)
    return 0;
  // Converts bytes to time: 88200 bytes at 176400 bytes/s gives 5000000 units.
  return PlayedLocked() * UnitsPerSecond / FFormat.AvgBytesPerSec;
}

std::int64_t TNullAudioDevice::BytesBuffered() {
  std::lock_guard lock(FLock);
  return FWritten - PlayedLocked();
}

void TNullAudioDevice::SetVolume(double volume) {
  std::lock_guard lock(FLock);
  FVolume = volume;
}

double TNullAudioDevice::Volume() {
  std::lock_guard lock(FLock);
  return FVolume;
}

// Qt device -------------------------------------------------------------------

// QAudioSink must be used from the thread it lives in, with an event loop.
// The worker owns that thread; the streaming thread only appends to a pending
// buffer, which a 10 ms timer on the worker thread moves into the sink.
class TQtAudioDeviceWorker : public QObject {
public:
  // The worker moves itself to its own thread, so its timer, its sink and the calls made through
  // Invoke all run there.
  TQtAudioDeviceWorker() {
    FThread.setObjectName(QStringLiteral("vx-audio"));
    FThread.start();
    moveToThread(&FThread);
  }

  ~TQtAudioDeviceWorker() override {
    Invoke([this] { CloseSink(); });
    FThread.quit();
    FThread.wait();
  }

  // Runs call on the worker thread and waits for it to finish. On that thread it runs the call
  // directly, because a blocking queued call to one's own thread would deadlock.
  template <class F> void Invoke(F call) {
    if (QThread::currentThread() == &FThread)
      call();
    else
      QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
  }

  bool Open(const TWaveFormatEx &format) {
    QAudioFormat qf;
    qf.setSampleRate(static_cast<int>(format.SamplesPerSec));
    qf.setChannelCount(format.Channels);
    // Only 8-, 16- and 32-bit integer samples are accepted; any other width fails before the sink
    // is touched.
    switch (format.BitsPerSample) {
    case 8:
      qf.setSampleFormat(QAudioFormat::UInt8);
      break;
    case 16:
      qf.setSampleFormat(QAudioFormat::Int16);
      break;
    case 32:
      qf.setSampleFormat(QAudioFormat::Int32);
      break;
    default:
      return false;
    }
    bool ok = false;
    Invoke([&] {
      CloseSink();
      const QAudioDevice device = QMediaDevices::defaultAudioOutput();
      if (device.isNull() || !device.isFormatSupported(qf))
        return;
      FSink = new QAudioSink(device, qf, this);
      // The sink gets a quarter second of buffer; FPending, capped below at half a second, holds
      // the rest.
      FSink->setBufferSize(static_cast<qsizetype>(format.AvgBytesPerSec / 4));
      FSink->setVolume(FVolume);
      FIo = FSink->start();
      if (!FIo) {
        CloseSink();
        return;
      }
      // The sink starts suspended and only Start resumes it, so nothing plays before Start.
      FSink->suspend();
      FTimer = new QTimer(this);
      QObject::connect(FTimer, &QTimer::timeout, this, [this] { Pump(); });
      FTimer->start(10);
      ok = true;
    });
    if (!ok)
      return false;
    std::lock_guard lock(FLock);
    FFormat = format;
    FCapacity = std::max<std::int64_t>(format.AvgBytesPerSec / 2, format.BlockAlign);
    FPending.clear();
    FSinkWritten = FPlayed = FSinkBuffered = FReported = 0;
    return true;
  }

  int Write(const std::uint8_t *data, int length) {
    std::lock_guard lock(FLock);
    if (!FSink || length <= 0)
      return 0;
    // Only appends to FPending under FLock; the caller's thread never touches the sink, and the
    // timer moves the data later.
    const std::int64_t taken =
        RoundToBlock(std::min<std::int64_t>(length, FCapacity - FPending.size()), FFormat.BlockAlign);
    if (taken <= 0)
      return 0;
    FPending.append(reinterpret_cast<const char *>(data), static_cast<qsizetype>(taken));
    return static_cast<int>(taken);
  }

  void Start() {
    Invoke([this] {
      if (FSink)
        FSink->resume();
      Pump();
    });
  }

  void Pause() {
    Invoke([this] {
      if (FSink)
        FSink->suspend();
      std::lock_guard lock(FLock);
      // Holds the position at what was last reported, so Position after Pause never goes back.
      FPlayed = std::max(FPlayed, FReported);
      FRunning = false;
    });
  }

  void Reset() {
    Invoke([this] {
      if (!FSink)
        return;
      // Restarting the sink drops whatever it had buffered. The previous running or suspended
      // state is restored, and every count begins again at zero.
      const bool running = FSink->state() != QAudio::SuspendedState;
      FSink->stop();
      FIo = FSink->start();
      if (!running)
        FSink->suspend();
      std::lock_guard lock(FLock);
      FPending.clear();
      FSinkWritten = FPlayed = FSinkBuffered = FReported = 0;
    });
  }

  TReferenceTime Position() {
    std::lock_guard lock(FLock);
    if (!FFormat.AvgBytesPerSec)
      return 0;
    // The sink is asked every 10 ms; in between, sound keeps playing out of
    // its buffer at the sample rate, so the position moves on smoothly.
    std::int64_t played = FPlayed;
    // Between pumps the position is extrapolated at the byte rate, capped at what the sink held.
    // For example, 5 ms after a pump at 176400 bytes/s adds 882 bytes.
    if (FRunning) {
      const TReferenceTime since = TSystemTimeSource::Instance().Now() - FPumpTime;
      played += std::min<std::int64_t>(since * FFormat.AvgBytesPerSec / UnitsPerSecond, FSinkBuffered);
    }
    // FReported only grows, so a pump measurement smaller than an earlier extrapolation does not
    // move the position back.
    FReported = std::max(FReported, played);
    return FReported * UnitsPerSecond / FFormat.AvgBytesPerSec;
  }

  std::int64_t BytesBuffered() {
    std::lock_guard lock(FLock);
    // Counts both the data waiting for the timer and the sink buffer as last measured.
    return FPending.size() + FSinkBuffered;
  }

  void SetVolume(double volume) {
    Invoke([this, volume] {
      FVolume = volume;
      if (FSink)
        FSink->setVolume(volume);
    });
  }

  double Volume() {
    double volume = 1.0;
    Invoke([&] { volume = FVolume; });
    return volume;
  }

private:
  // Runs every 10 ms on the worker thread. It moves as much pending data as the sink has room for,
  // then measures played bytes as bytes written minus bytes still buffered in the sink.
  void Pump() {
    if (!FSink || !FIo)
      return;
    std::lock_guard lock(FLock);
    if (FSink->state() != QAudio::SuspendedState) {
      const qsizetype n = std::min<qsizetype>(FPending.size(), FSink->bytesFree());
      if (n > 0) {
        const qint64 written = FIo->write(FPending.constData(), n);
        if (written > 0) {
          FPending.remove(0, static_cast<qsizetype>(written));
          FSinkWritten += written;
        }
      }
    }
    FSinkBuffered = std::max<std::int64_t>(0, FSink->bufferSize() - FSink->bytesFree());
    // The max keeps FPlayed from going back when the sink's buffered reading rises between pumps.
    FPlayed = std::max(FPlayed, FSinkWritten - FSinkBuffered);
    FPumpTime = TSystemTimeSource::Instance().Now();
    // Any state other than active, suspended or idle, stops Position from extrapolating until the
    // next pump.
    FRunning = FSink->state() == QAudio::ActiveState;
  }

  void CloseSink() {
    delete FTimer;
    FTimer = nullptr;
    if (FSink) {
      FSink->stop();
      delete FSink;
    }
    FSink = nullptr;
    FIo = nullptr;
  }

  QThread FThread;
  QAudioSink *FSink = nullptr; // worker thread only
  QIODevice *FIo = nullptr;
  QTimer *FTimer = nullptr;
  double FVolume = 1.0;

  std::mutex FLock; // the fields below
  TWaveFormatEx FFormat;
  QByteArray FPending;
  std::int64_t FCapacity = 0;
  std::int64_t FSinkWritten = 0;
  std::int64_t FSinkBuffered = 0;
  std::int64_t FPlayed = 0;
  std::int64_t FReported = 0;   // never reported smaller
  TReferenceTime FPumpTime = 0; // when FPlayed was last measured
  bool FRunning = false;        // the sink was playing then
};

TQtAudioDevice::TQtAudioDevice() : FWorker(std::make_unique<TQtAudioDeviceWorker>()) {}
TQtAudioDevice::~TQtAudioDevice() = default;
bool TQtAudioDevice::Open(const TWaveFormatEx &format) {
  return FWorker->Open(format);
}
int TQtAudioDevice::Write(const std::uint8_t *data, int length) {
  return FWorker->Write(data, length);
}
void TQtAudioDevice::Start() {
  FWorker->Start();
}
void TQtAudioDevice::Pause() {
  FWorker->Pause();
}
void TQtAudioDevice::Reset() {
  FWorker->Reset();
}
TReferenceTime TQtAudioDevice::Position() {
  return FWorker->Position();
}
std::int64_t TQtAudioDevice::BytesBuffered() {
  return FWorker->BytesBuffered();
}
void TQtAudioDevice::SetVolume(double volume) {
  FWorker->SetVolume(volume);
}
double TQtAudioDevice::Volume() {
  return FWorker->Volume();
}

bool HaveAudioOutput() {
  return !QMediaDevices::defaultAudioOutput().isNull();
}

std::unique_ptr<IAudioDevice> CreateAudioDevice(bool forceNull, ITimeSource &time) {
  if (!forceNull && HaveAudioOutput())
    return std::make_unique<TQtAudioDevice>();
  return std::make_unique<TNullAudioDevice>(time);
}
