#pragma once

#include "hl/string.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/progress.h"

namespace hl::korvel {

/// What the render core tells its client (the SDK engine) about a render. Every event but
/// `doEvents` names the render pass it concerns; events arrive on the thread that caused them.
class KorvelObserver {
public:
    virtual ~KorvelObserver() = default;

    virtual void onStarted(const String& pass) = 0;
    virtual void onStatus(const String& pass, const String& text) = 0;
    virtual void onError(const String& pass, const String& message) = 0;
    virtual void onProgress(const String& pass, const korvel_sdk::Progress& progress) = 0;
    /// The image's pixels belong to the sender and stay valid only during the call.
    virtual void onImage(const String& pass, const korvel_sdk::Image& image) = 0;
    virtual void onStopping(const String& pass) = 0;
    virtual void onAbort(const String& pass) = 0;
    virtual void onStopped(const String& pass) = 0;
    /// Lets the client serve its own events during a long preparation.
    virtual void doEvents() = 0;
};

}  // namespace hl::korvel
