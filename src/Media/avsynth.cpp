/*
 * Fills and empties the process-wide AVS table from an AviSynth library that is already open, with
 * one dlsym lookup for each function in the entry list that the header declares.
 */
#include "avsynth.h"

#include <dlfcn.h>

TAVSEntryPoints AVS;

bool ResolveAVSynth(void *handle, const char **missing) {
#define VELARIX_RESOLVE_AVS_ENTRY(name, type)                                                                \
  AVS.name = reinterpret_cast<type>(dlsym(handle, #name));                                                   \
  if (!AVS.name) {                                                                                           \
    *missing = #name;                                                                                        \
    ClearAVSynth();                                                                                          \
    return false;                                                                                            \
  }
  // Functions are looked up in list order. The first one the library does not export stops the
  // lookup and clears the whole table, so AVS is never left partly filled, and *missing names that
  // function.
  VELARIX_AVSYNTH_ENTRIES(VELARIX_RESOLVE_AVS_ENTRY)
#undef VELARIX_RESOLVE_AVS_ENTRY
  return true;
}

void ClearAVSynth() {
#define VELARIX_CLEAR_AVS_ENTRY(name, type) AVS.name = nullptr;
  VELARIX_AVSYNTH_ENTRIES(VELARIX_CLEAR_AVS_ENTRY)
#undef VELARIX_CLEAR_AVS_ENTRY
}
