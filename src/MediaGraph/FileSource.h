// Sources that read a file: the player hands the file name to the source
// filter through this interface before the filter joins a graph.
#pragma once

#include "MediaType.h"

#include <QString>

class IFileSourceFilter {
public:
  virtual ~IFileSourceFilter() = default;
  // Opens the file; mt (optional) is the type to record for it. E_POINTER
  // when fileName is nullptr.
  virtual HRESULT Load(const QString *fileName, const TMediaType *mt) = 0;
  // The name last loaded (empty when none) and, when mt is given, the type
  // recorded with it.
  virtual HRESULT GetCurFile(QString *fileName, TMediaType *mt) = 0;
};
