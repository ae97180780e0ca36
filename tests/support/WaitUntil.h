#pragma once

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` pass; whether it held. The loop keeps
// running meanwhile, so this process still answers other clients (the clipboard we own, say).
bool waitUntil(const std::function<bool()>& done, int timeoutMs);
