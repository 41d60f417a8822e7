// The media graph: how a player moves decoded pictures and sound from a
// source filter to the screen and the speakers.
//
// Pieces
//   TFilterGraph      holds the filters, connects a source pin to a renderer
//                     (Render), runs/pauses/stops them together, passes seeking
//                     to the source (IMediaSeeking), sets the volume, and hands
//                     events to one IGraphEventListener. Filter components
//                     (IFilterComponent, the player) bring their filter in when
//                     the graph is activated and let go when it is deactivated.
//   TBCSource,        base of a source filter and of its output pins; each pin
//   TBCSourceStream   has its own streaming thread running FillBuffer.
//   TMemAllocator     the fixed set of sample buffers a connection shares.
//   TVideoRenderer    shows each picture at its time on an IVideoSink.
//   TAudioRenderer    plays PCM on QAudioSink (or a clock-driven null device)
//                     and drives the reference clock while running.
//   TReferenceClock   the graph's clock: the sound position while audio runs,
//                     the system (or a test's manual) time otherwise.
//   IMediaSeeking,    what a source implements to be sought and to be given a
//   IFileSourceFilter file; HRESULT codes (HResult.h) report every outcome.
//
// Data: source streaming thread -> pin -> allocator -> renderer -> sink
//   The pin's thread takes a free buffer from the allocator (GetDeliveryBuffer
//   blocks while all are in use), FillBuffer writes one picture or block of
//   sound with its stream times, and Deliver calls the renderer's input pin
//   on the same thread. The renderer keeps the thread until the sample's
//   time has come on the clock (pictures) or the sound device has taken the
//   data (sound), then the sample goes back to the allocator, which wakes the
//   next GetDeliveryBuffer. Stream time = clock time - run start; it starts at
//   0 after Stop or a seek and continues across a pause.
//
// Commands: the graph calls every filter, renderers first. Pause from stopped
//   commits allocators and starts the pins' threads; Stop wakes any renderer
//   wait (Receive returns), decommits the allocators (a thread blocked for a
//   buffer gets an error) and then ends the threads. A seek reaches the
//   source's IMediaSeeking; the source flushes downstream (BeginFlush releases
//   waiting renderers), restarts its threads and starts a new segment.
//   Formats are negotiated at connection; a connected renderer accepts a new
//   type from its source at any time (ReceiveConnection), which is how the
//   picture size changes mid-stream.
//
// Events: filters call NotifyEvent on any thread. The graph queues the event
//   and its own event thread calls the listener, with no other lock held.
//   EC_COMPLETE reaches the listener once, after every connected renderer has
//   played its stream to the end; EC_ERRORABORT (param 1 = the HRESULT) when a
//   source's FillBuffer fails.
//
// Lock order (take left before right, never the reverse):
//   graph lock -> source's own locks (seek or stream lock; its pin locks after
//   them) -> source filter's state lock -> renderer's state lock -> renderer
//   lock -> reference-clock lock -> audio-device lock.
//   So a source may renegotiate (ReceiveConnection) while holding its stream
//   lock, and the pin hooks that run under the state lock (GetMediaType,
//   CheckMediaType, SetMediaType, DecideBufferSize) must not take the
//   source's own locks. The allocator lock, the graph's event-queue lock and
//   a source stream's command lock are leaves. Nobody waits for another
//   thread (a streaming thread's reply or exit, a free buffer) while holding
//   a state lock or a renderer lock; a renderer waits on its own condition,
//   which releases its lock. The graph lock is held across a seek, which may
//   wait for the source's own threads: those must never need the graph lock.
#pragma once

#include "Allocator.h"
#include "AudioDevice.h"
#include "AudioRenderer.h"
#include "BaseFilter.h"
#include "BaseRenderer.h"
#include "FileSource.h"
#include "FilterGraph.h"
#include "HResult.h"
#include "MediaSample.h"
#include "MediaType.h"
#include "Pins.h"
#include "ReferenceClock.h"
#include "Seeking.h"
#include "SourceFilter.h"
#include "VideoRenderer.h"
