#pragma once

// The public SDK in one include.

#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/camera_navigation.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/film.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/layout.h"
#include "korvel_sdk/lib_info.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/observers.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/preview.h"
#include "korvel_sdk/process_settings.h"
#include "korvel_sdk/progress.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/sdk_info.h"
#include "korvel_sdk/svg.h"
