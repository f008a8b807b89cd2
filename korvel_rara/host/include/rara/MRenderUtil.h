#pragma once

#include "rara/MAnimControl.h"
#include "rara/MObject.h"
#include "rara/MString.h"

/// The common render settings (rara_host::setRenderSettings).
class RARA_API MCommonRenderSettingsData {
public:
    enum MpathType { kRelativePath = 0, kFullPathTmp = 1, kFullPathImage = 2 };
    bool isAnimated() const { return animated; }
    /// The image file of a frame, by the stand-in's rule: the images folder ("images" in the
    /// project folder; its "tmp" folder for kFullPathTmp, none for kRelativePath), then the
    /// prefix (the scene name when empty), "_" and the camera, then "." and the frame with four
    /// digits when animated, then "." and the format. The folder is made when asked.
    MString getImageName(MpathType pathType, const MTime& frame, const MString& sceneName,
                         const MString& cameraName, const MString& fileFormat, const MObject& layer,
                         bool createDirectory = false, MStatus* status = nullptr) const;

    bool animated = false;
    MTime frameStart, frameEnd;
    float frameBy = 1;
    MString name;  ///< the image-name prefix
};

class RARA_API MRenderUtil {
public:
    static MStatus getCommonRenderSettings(MCommonRenderSettingsData& data);
    /// True, with the absolute path, when the file exists as given or inside the project
    /// folder; false otherwise (the name is left alone).
    static bool exactFileTextureName(const MString& fileName, bool useFrameExtension,
                                     const MString& currentFrameExtension,
                                     const MString& currentTile, MString& exactName,
                                     MStatus* status = nullptr);
};
