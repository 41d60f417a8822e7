// Outputs that are either complete or absent under their final names.
//
// A conversion writes a file into a hidden temporary file next to its final
// name (".NAME.velarix-XXXXXXXX.part") and renames it over the final name
// only once the trailer is written, so that a failed or killed run never
// leaves a cut-short file that looks finished. The temporary file is locked
// (flock) while its run lives; one that nobody holds was left by a killed run
// and is removed by the next run of the same output.
//
// A picture sequence is many files, one per picture, and has no trailer:
// each picture is complete in itself. The picture muxer writes every picture
// under a temporary name and renames it ("atomic writing"), so no picture
// under its final name is ever cut short; a run that fails removes the
// pictures it wrote, while a stopped or killed run leaves the whole pictures
// written so far, a shorter sequence as a stop leaves a shorter file.
#pragma once

#include "avlib.h"

#include <QString>

#include <cstdint>

class TPartialOutput {
public:
  // Removes what killed runs left for finalPath, then creates and locks a new
  // temporary file in its folder. Throws EAVError when the folder does not
  // take it.
  explicit TPartialOutput(const QString &finalPath);
  // Removes the temporary file unless it was committed.
  ~TPartialOutput();
  TPartialOutput(const TPartialOutput &) = delete;
  TPartialOutput &operator=(const TPartialOutput &) = delete;

  const QString &FinalPath() const { return FFinalPath; }
  const QString &TempPath() const { return FTempPath; }

  // Renames the temporary file over the final name, with the permissions the
  // file it replaces had. Throws EAVError on failure (the temporary file then
  // goes with this object).
  void Commit();

  // Removes the temporary files of every uncommitted output of this process.
  // For a forced abort just before the process ends; their runs are not
  // stopped.
  static void RemoveAll();

  // Removes the temporary files of finalPath that nobody holds: runs that
  // were killed left them. Those of live runs (in any process) stay.
  static void RemoveStale(const QString &finalPath);

  // True when fileName (a name without folder) is one of finalPath's
  // temporary files.
  static bool IsTempFileOf(const QString &fileName, const QString &finalPath);

private:
  QString FFinalPath;
  QString FTempPath;
  int FLock = -1; // descriptor holding the flock
  bool FCommitted = false;
};

class TPictureSequenceOutput {
public:
  // oc: an image2 output whose url holds the frame-number pattern and whose
  // first number is set. Turns on atomic writing and removes the temporary
  // pictures a killed run of the same pattern left.
  explicit TPictureSequenceOutput(AVFormatContext *oc);
  // Unless committed: removes the pictures written.
  ~TPictureSequenceOutput();
  TPictureSequenceOutput(const TPictureSequenceOutput &) = delete;
  TPictureSequenceOutput &operator=(const TPictureSequenceOutput &) = delete;

  // One more picture handed to the muxer.
  void PictureWritten() { ++FPictures; }
  void Commit() { FCommitted = true; }

private:
  QByteArray FPattern; // the muxer's url
  int64_t FFirstNumber = 1;
  int64_t FPictures = 0;
  bool FCommitted = false;
};
