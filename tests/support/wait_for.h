#pragma once

#include <functional>

// Runs the event loop until condition holds or ms pass; the result says whether it held.
// Serial and window tests wait with this instead of fixed sleeps.
bool waitFor(const std::function<bool()>& condition, int ms = 5000);
