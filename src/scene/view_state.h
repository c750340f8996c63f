// How the scene is shown and where the main window sits; commands change it, the
// settings file stores most of it, the renderer and the trackball read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace facetor {

struct ViewState {
    bool showAxes = false;
    bool showCenterOfMass = false;
    bool showBoundingBox = false;
    bool wireframeMode = false;
    bool hiddenLineMode = false;
    bool solidMode = false;
    bool shadedMode = false;  // lit from a headlight; one of the four modes with the three above
    bool pivotAtCenterOfMass = false;
    bool pivotAtOrigin = false;
    bool zoomDependentSpeed = false;
    bool inertialRotation = false;
    bool saveSettingsOnExit = false;
    float depthCue = 0.0f;
    std::array<float, 3> foregroundColor{0.0f, 0.0f, 0.0f};
    std::array<float, 3> backgroundColor{0.0f, 0.0f, 0.0f};
    bool backgroundImageOn = false;
    bool fastInteraction = true;  // a simplified copy of a big model is drawn while it moves
    bool modelColors = true;      // solid and shaded modes draw a model's own vertex colours
    bool turntable = false;       // drags turn about the up axis and tilt, in place of the ball
    int32_t upAxis = 1;           // the turntable's up axis: kUpAxisY or kUpAxisZ
    float pointSize = 3.0f;  // pixels across a point of a point cloud, kMinPointSize..kMaxPointSize
    bool smoothShading = true;   // shaded mode averages face normals at vertices within the crease
    float creaseAngle = 40.0f;   // degrees: faces meeting at more than this keep a sharp edge
    bool reloadOnChange = true;  // the open file is read again when it or a companion changes
    bool keepView = false;       // the next or previous file opens in the view of the one before
    int32_t windowX = 150;
    int32_t windowY = 150;
    int32_t windowWidth = 400;
    int32_t windowHeight = 400;
    int32_t showCommand = 1;
    bool modelLoaded = true;
    bool spinning = false;
    std::string currentPath;  // at most kMaxCurrentPath characters
};

inline constexpr size_t kMaxCurrentPath = 255;
inline constexpr int32_t kUpAxisY = 1;
inline constexpr int32_t kUpAxisZ = 2;

// The point sizes and crease angles the settings file takes; others keep what was there.
inline constexpr float kMinPointSize = 1.0f;
inline constexpr float kMaxPointSize = 32.0f;
inline constexpr float kMinCreaseAngle = 0.0f;
inline constexpr float kMaxCreaseAngle = 180.0f;

}  // namespace facetor
