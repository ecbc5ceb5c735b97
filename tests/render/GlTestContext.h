#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace rendertest
{
/** An offscreen OpenGL 3.2 core context (Mesa's surfaceless EGL platform) current on the calling
    thread while the object lives, drawing into a framebuffer object of the given size with a
    depth-stencil attachment. isValid() is false when no such context can be made. */
class GlTestContext
{
public:
    GlTestContext (int width, int height);
    ~GlTestContext();

    bool isValid() const noexcept;
    /** Why the context could not be made. */
    juce::String getError() const;

    /** Clears colour (to the given colour), depth and stencil. */
    void clear (juce::Colour colour);

    /** Reads the framebuffer back, top row first, as an ARGB image. */
    juce::Image readPixels() const;

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    int width, height;
};

/** Largest per-channel difference between two images of the same size (256 for a size mismatch). */
int maxChannelDifference (const juce::Image& a, const juce::Image& b);

/** Compares an image with tests/render/reference/<name>; with BRIMTOR_UPDATE_REFERENCES set the
    reference is written instead. Returns a description of the difference, empty when they match
    within tolerance. */
juce::String compareWithReference (const juce::Image& image, const juce::String& name, int tolerance);
} // namespace rendertest
