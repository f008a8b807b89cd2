#pragma once

// The SDK's observer base classes in one include.
#include "korvel_sdk/node_observer.h"
#include "korvel_sdk/scene_observer.h"
#include "korvel_sdk/scene_progress.h"
#include "korvel_sdk/engine_observer.h"
