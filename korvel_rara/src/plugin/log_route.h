#pragma once

#include "hl/log.h"

namespace hl::korvel_rara {

/// The log subscriber: prints every line at once and shows it in Rara when interactive. Rara's
/// display calls belong to its main thread, so a message from another thread waits in a queue
/// that the next main-thread message or flushRaraLog shows, in order.
void logToRara(void* key, hl::LogType type, const char* message);
/// Shows the queued messages; does nothing off the main thread.
void flushRaraLog();
/// The thread that counts as Rara's main thread: the caller's.
void setRaraMainThread();
/// The address given to hl::subscribeLog and hl::unsubscribeLog.
void* logSubscriptionKey();

}  // namespace hl::korvel_rara
