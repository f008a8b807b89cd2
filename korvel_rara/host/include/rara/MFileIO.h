#pragma once

#include "rara/MStatus.h"

class RARA_API MFileIO {
public:
    /// True while the test opens a scene (rara_host::openScene, rara_host::setOpeningFile).
    static bool isOpeningFile();
};
