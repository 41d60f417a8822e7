// Bad inputs end a run with a message (or silently before the packet loop),
// never with a crash.
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
