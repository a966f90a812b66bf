#pragma once
// What the host tells a plug-in about the render and the frame being prepared.

#include <cstdint>

namespace LUtils {

struct RenderSettings {
    int32_t numThreads = 1;  // render threads; every thread index is below it
    // Bytes of texture data the plug-ins keep for the process once no frame holds it
    // (0: no limit); read at render begin.
    int64_t textureMemory = int64_t(1) << 30;
};

struct FrameState {
    double time = 0.0;  // the frame's time, at which parameter values are read
};

struct LorvoRenderer {
    RenderSettings renderSettings;
    FrameState frameState;
};

}  // namespace LUtils
