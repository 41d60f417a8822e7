// Waiting on the UI thread for something other threads bring about (a
// picture from the decoding thread), with the events handled meanwhile.
#pragma once

#include <functional>

// Handles events until the condition holds; false when the time ran out first.
bool ProcessEventsUntil(const std::function<bool()> &condition, int milliseconds);
