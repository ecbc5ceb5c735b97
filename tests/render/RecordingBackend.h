/*
 * Stands in for a drawing backend by copying each fill call into a Recording that the test
 * inspects afterwards. The backend's functions capture nothing and reach the Recording through
 * userPtr, so the Recording must outlive the canvas that uses the backend. Calls are counted or
 * stored in the order they arrive, and nothing is drawn.
 */
#pragma once

#include "render/VectorCanvas.h"

#include <vector>

namespace rendertest
{
/** A canvas backend that records what the canvas hands it, for tests without a GL context. */
struct RecordedPath
{
    // Copies of the canvas's vertices, so they stay readable after the fill call has returned.
    std::vector<CanvasVertex> fill, fringe;
    int convex = 0;
    int closed = 0;
    int winding = 0;
};

struct RecordedFill
{
    CanvasPaint paint {};
    CanvasScissor scissor {};
    float fringe = 0;
    float bounds[4] {};
    std::vector<RecordedPath> paths;
};

struct Recording
{
    int creates = 0, deletes = 0, flushes = 0;
    int nextTexture = 0;
    // Set this before the canvas calls create: it then returns 0, yet the call is still counted in
    // creates.
    bool failCreate = false;
    float viewWidth = 0, viewHeight = 0, viewRatio = 0;
    std::vector<RecordedFill> fills;
};

inline VectorCanvasBackend recordingBackend (Recording& r, int antiAlias = 1)
{
    VectorCanvasBackend b;
    b.userPtr = &r;
    b.edgeAntiAlias = antiAlias;
    b.create = [] (void* u) { auto& rec = *static_cast<Recording*> (u); ++rec.creates; return rec.failCreate ? 0 : 1; };
    // Ids run 1, 2, 3 and are not reused, as deleteTexture leaves the counter alone.
    b.createTexture = [] (void* u, int, int, int, int, const unsigned char*) { return ++static_cast<Recording*> (u)->nextTexture; };
    b.deleteTexture = [] (void*, int) { return 1; };
    // Reports 1 by 1 for any texture, whatever size it was created with.
    b.getTextureSize = [] (void*, int, int* w, int* h) { *w = *h = 1; return 1; };
    b.viewport = [] (void* u, float w, float h, float ratio)
    {
        auto& rec = *static_cast<Recording*> (u);
        rec.viewWidth = w;
        rec.viewHeight = h;
        rec.viewRatio = ratio;
    };
    b.flush = [] (void* u) { ++static_cast<Recording*> (u)->flushes; };
    b.fill = [] (void* u, const CanvasPaint* paint, CanvasCompositeOperation, const CanvasScissor* scissor, float fringe,
                 const float* bounds, const CanvasPath* paths, int npaths)
    {
        RecordedFill f;
        f.paint = *paint;
        f.scissor = *scissor;
        f.fringe = fringe;
        for (int i = 0; i < 4; ++i)
            f.bounds[i] = bounds[i];
        for (int i = 0; i < npaths; ++i)
        {
            RecordedPath p;
            p.fill.assign (paths[i].fill, paths[i].fill + paths[i].nfill);
            // A path without stroke vertices keeps an empty fringe, and its stroke pointer is not
            // touched.
            if (paths[i].nstroke > 0)
                p.fringe.assign (paths[i].stroke, paths[i].stroke + paths[i].nstroke);
            p.convex = paths[i].convex;
            p.closed = paths[i].closed;
            p.winding = paths[i].winding;
            f.paths.push_back (p);
        }
        static_cast<Recording*> (u)->fills.push_back (f);
    };
    b.destroy = [] (void* u) { ++static_cast<Recording*> (u)->deletes; };
    return b;
}
} // namespace rendertest
