#pragma once

struct VectorCanvas;

namespace juce
{
class OpenGLContext;
}

/** What every renderer operation receives: the canvas (null only while none exists) and the
    render manager's OpenGL context. Valid only during the call. */
struct NvgRenderContext
{
    VectorCanvas* canvas = nullptr;
    juce::OpenGLContext* glContext = nullptr;
};
