#pragma once

namespace cmn
{
class RenderManager;

/** Implemented by the editor that owns the render manager (cmn::PluginEditor), so that GPU-drawn
    components find it from the editor they are built for. [message thread] */
class RenderManagerOwner
{
public:
    virtual ~RenderManagerOwner() = default;

    /** The editor's render manager; null when it has none. It outlives every component of the
        editor. */
    virtual RenderManager* getRenderManager() = 0;
};
} // namespace cmn
