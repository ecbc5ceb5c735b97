/*
 * Records path commands, turns them into point lists and then into vertices, and hands the result
 * to a backend through a table of callbacks. Path calls append commands already transformed by the
 * current state; canvasFill flattens them into the path cache, works out the joins, expands fill
 * and fringe vertices and passes paint, scissor, bounds and paths to the backend's fill callback.
 * A stack of states holds transform, paint, scissor and alpha, and its top entry is what the
 * drawing calls read and change. A frame starts with canvasBeginFrame, and each new shape with
 * canvasBeginPath, because the cached points are reused until then.
 */
#include "render/VectorCanvas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Starting capacities, counted in elements. The command list is counted in floats, so 256 of them
// hold 85 lineTo commands of three floats each before growArray has to enlarge it.
constexpr int initCommandsSize = 256;
constexpr int initPointsSize = 128;
constexpr int initPathsSize = 16;
constexpr int initVertsSize = 256;
constexpr float fillMiterLimit = 2.4f;
// The curve parameter runs from 0 to 1024 rather than 0 to 1. As a power of two it can be halved
// ten times, down to a step of 1, with no rounding.
constexpr float curveSteps = 1024.0f;

float minf (float a, float b) { return a < b ? a : b; }
float maxf (float a, float b) { return a > b ? a : b; }
float absf (float a) { return a >= 0.0f ? a : -a; }

// Scales the vector to unit length in place and returns its former length: (3, 4) becomes (0.6,
// 0.8) and 5 is returned. A vector no longer than 1e-6 stays as it is, which avoids a division by
// zero.
float normalize (float& x, float& y)
{
    const float d = std::sqrt (x * x + y * y);
    if (d > 1e-6f)
    {
        const float id = 1.0f / d;
        x *= id;
        y *= id;
    }
    return d;
}

// Compares squared distances, so no square root is needed. A distance of exactly tol counts as
// different.
bool pointsEqual (float x1, float y1, float x2, float y2, float tol)
{
    const float dx = x2 - x1, dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

// Twice the signed area of the triangle; the sign tells the turning direction.
float triangleArea2 (float ax, float ay, float bx, float by, float cx, float cy)
{
    const float abx = bx - ax, aby = by - ay, acx = cx - ax, acy = cy - ay;
    return acx * aby - abx * acy;
}

// Signed area as a fan of triangles around the first point. With y pointing down, (0,0), (0,10),
// (10,10), (10,0) runs counter-clockwise on screen and gives +100; the reverse order gives -100.
// canvasFlattenPaths relies on this sign.
float polygonArea (const CanvasPoint* pts, int npts)
{
    float area = 0;
    for (int i = 2; i < npts; ++i)
        area += triangleArea2 (pts[0].x, pts[0].y, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
    return area * 0.5f;
}

// Swaps whole points, so flags travel with their coordinates. Directions and lengths are not
// corrected, so it has to run before they are computed.
void reversePolygon (CanvasPoint* pts, int npts)
{
    for (int i = 0, j = npts - 1; i < j; ++i, --j)
    {
        const CanvasPoint tmp = pts[i];
        pts[i] = pts[j];
        pts[j] = tmp;
    }
}

/** Grows a realloc-backed array to hold needed elements; capacity becomes needed + capacity/2.
    False (array untouched) when the allocation fails. */
template <typename T>
bool growArray (T*& data, int& capacity, int needed)
{
    if (needed <= capacity)
        return true;
    // With capacity 256 and 257 elements needed, the new capacity is 257 + 128 = 385, which keeps
    // reallocations rare while a path is built piece by piece.
    const int newCapacity = needed + capacity / 2;
    // Elements are moved as raw bytes, so T must be trivially copyable. The result goes into a
    // separate pointer first, because after a failure the old block is still valid and still owned
    // by data. After a success, earlier pointers into the array must not be used.
    auto* grown = static_cast<T*> (std::realloc (data, sizeof (T) * static_cast<std::size_t> (newCapacity)));
    if (grown == nullptr)
        return false;
    data = grown;
    capacity = newCapacity;
    return true;
}

// Needs at least one state on the stack. canvasSave at creation and at each frame start provides
// it, and canvasRestore never removes the last one.
CanvasState& currentState (VectorCanvas* c) { return c->states[c->nstates - 1]; }

void setPaintColour (CanvasPaint& p, CanvasColour colour)
{
    // Zeroing first also sets the image to 0. With inner and outer colour equal, the paint has one
    // colour throughout.
    std::memset (&p, 0, sizeof (p));
    canvasTransformIdentity (p.xform);
    p.radius = 0.0f;
    p.feather = 1.0f;
    p.innerColor = colour;
    p.outerColor = colour;
}

CanvasCompositeOperation sourceOver()
{
    // Result = source + destination * (1 - source alpha), for colour and alpha alike. The factor
    // of one on the source means its colour must already be multiplied by its alpha.
    return { canvas::one, canvas::oneMinusSrcAlpha, canvas::one, canvas::oneMinusSrcAlpha };
}

// Keeps tolerances and fringe constant in device pixels while coordinates stay in logical units: a
// ratio of 2 gives a fringe of 0.5 units, which is one device pixel. The ratio must be greater
// than zero.
void setDevicePixelRatio (VectorCanvas* c, float ratio)
{
    c->tessTol = 0.25f / ratio;
    c->distTol = 0.01f / ratio;
    c->fringeWidth = 1.0f / ratio;
    c->devicePixelRatio = ratio;
}

//==============================================================================
void appendCommands (VectorCanvas* c, float* vals, int nvals)
{
    // If the list cannot grow, the whole batch is dropped, so no half-written command is left for
    // canvasFlattenPaths to read.
    if (! growArray (c->commands, c->ccommands, c->ncommands + nvals))
        return;

    const int first = static_cast<int> (vals[0]);
    if (first != canvas::close && first != canvas::winding)
    {
        c->commandX = vals[nvals - 2];
        c->commandY = vals[nvals - 1];
    }

    // Points are transformed here, in place in the caller's array, with the transform in force
    // now. A later canvasTranslate or canvasScale therefore leaves the points already added where
    // they are.
    const CanvasState& state = currentState (c);
    int i = 0;
    while (i < nvals)
    {
        switch (static_cast<int> (vals[i]))
        {
            case canvas::moveTo:
            case canvas::lineTo:
                canvasTransformPoint (&vals[i + 1], &vals[i + 2], state.xform, vals[i + 1], vals[i + 2]);
                i += 3;
                break;
            case canvas::bezierTo:
                canvasTransformPoint (&vals[i + 1], &vals[i + 2], state.xform, vals[i + 1], vals[i + 2]);
                canvasTransformPoint (&vals[i + 3], &vals[i + 4], state.xform, vals[i + 3], vals[i + 4]);
                canvasTransformPoint (&vals[i + 5], &vals[i + 6], state.xform, vals[i + 5], vals[i + 6]);
                i += 7;
                break;
            case canvas::winding:
                i += 2;
                break;
            // Covers close, which has no arguments, so only the command itself is stepped over.
            default:
                ++i;
                break;
        }
    }

    std::memcpy (&c->commands[c->ncommands], vals, static_cast<std::size_t> (nvals) * sizeof (float));
    c->ncommands += nvals;
}

// Resets only the counts; the arrays stay allocated for the next path. A path count of zero is
// also what tells canvasFlattenPaths to flatten again.
void clearPathCache (VectorCanvas* c)
{
    c->cache.npoints = 0;
    c->cache.npaths = 0;
}

CanvasPath* lastPath (VectorCanvas* c)
{
    return c->cache.npaths > 0 ? &c->cache.paths[c->cache.npaths - 1] : nullptr;
}

void addPath (VectorCanvas* c)
{
    auto& cache = c->cache;
    if (! growArray (cache.paths, cache.cpaths, cache.npaths + 1))
        return;
    CanvasPath& path = cache.paths[cache.npaths];
    std::memset (&path, 0, sizeof (path));
    // Points are only ever added to the last path, so each path owns the contiguous run starting
    // at first and lasting count points.
    path.first = cache.npoints;
    path.winding = canvas::counterClockwise;
    ++cache.npaths;
}

CanvasPoint* lastPoint (VectorCanvas* c)
{
    return c->cache.npoints > 0 ? &c->cache.points[c->cache.npoints - 1] : nullptr;
}

void addPoint (VectorCanvas* c, float x, float y, int flags)
{
    CanvasPath* path = lastPath (c);
    if (path == nullptr)
        return;

    auto& cache = c->cache;
    // A point closer than distTol to the previous one in the same path is merged into it, since a
    // segment of almost no length has no usable direction for the joins. The flags are combined,
    // so a corner stays a corner.
    if (path->count > 0 && cache.npoints > 0)
    {
        CanvasPoint* pt = lastPoint (c);
        if (pointsEqual (pt->x, pt->y, x, y, c->distTol))
        {
            pt->flags = static_cast<unsigned char> (pt->flags | flags);
            return;
        }
    }

    // Growing may move the point array, so the pointer from lastPoint is dead from here on. The
    // path pointer stays good because paths live in an array of their own.
    if (! growArray (cache.points, cache.cpoints, cache.npoints + 1))
        return;

    CanvasPoint& pt = cache.points[cache.npoints];
    std::memset (&pt, 0, sizeof (pt));
    pt.x = x;
    pt.y = y;
    pt.flags = static_cast<unsigned char> (flags);
    ++cache.npoints;
    ++path->count;
}

void closePath (VectorCanvas* c)
{
    if (CanvasPath* path = lastPath (c))
        path->closed = 1;
}

void setPathWinding (VectorCanvas* c, int winding)
{
    if (CanvasPath* path = lastPath (c))
        path->winding = winding;
}

/** Adaptive forward differencing over 1024 steps: the step halves while the curve is not flat
    enough and doubles while it is far flatter than needed, and never passes the end, so the last
    point is always the curve's end. */
void flattenCubic (VectorCanvas* c, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    // Coefficients of the cubic a*t^3 + b*t^2 + c*t + start, per axis, with t from 0 to 1.
    const float ax = -x1 + 3 * x2 - 3 * x3 + x4, ay = -y1 + 3 * y2 - 3 * y3 + y4;
    const float bx = 3 * x1 - 6 * x2 + 3 * x3, by = 3 * y1 - 6 * y2 + 3 * y3;
    const float cx = -3 * x1 + 3 * x2, cy = -3 * y1 + 3 * y2;

    float px = x1, py = y1;
    // First, second and third forward differences for one step across the whole curve. Adding them
    // up in the loop yields each next point without evaluating the polynomial.
    float d1x = ax + bx + cx, d1y = ay + by + cy;
    float d2x = 6 * ax + 2 * bx, d2y = 6 * ay + 2 * by;
    float d3x = 6 * ax, d3y = 6 * ay;
    float dt = curveSteps;
    float t = 0;
    const float tol = 4.0f * c->tessTol;
    bool first = true;

    // Squared size of the second and third differences. Both are zero for a straight, evenly
    // spaced curve, so such a curve is emitted as a single step.
    auto flatness = [&] { return d2x * d2x + d2y * d2y + d3x * d3x + d3y * d3y; };

    while (t < curveSteps)
    {
        float f = flatness();
        // Halves the step and rescales the differences to match: the third shrinks by 8, as a
        // cubic term does. The step stops shrinking for flatness at 1, which caps a curve at 1024
        // points; the second condition keeps the step from overshooting the end.
        while ((f > tol && dt > 1.0f) || t + dt > curveSteps)
        {
            d1x = d1x / 2 - d2x / 8 + d3x / 16;
            d1y = d1y / 2 - d2y / 8 + d3y / 16;
            d2x = d2x / 4 - d3x / 8;
            d2y = d2y / 4 - d3y / 8;
            d3x /= 8;
            d3y /= 8;
            dt /= 2;
            f = flatness();
        }
        // The doubling threshold is 32 times lower than the halving one, so the two loops do not
        // undo each other's work. A flatness of exactly zero is not doubled.
        while (f > 0 && f < tol / 32.0f && dt < curveSteps && t + 2 * dt <= curveSteps)
        {
            d1x = 2 * d1x + d2x;
            d1y = 2 * d1y + d2y;
            d2x = 4 * d2x + 4 * d3x;
            d2y = 4 * d2y + 4 * d3y;
            d3x *= 8;
            d3y *= 8;
            dt *= 2;
            f = flatness();
        }
        // The order matters: the point moves by the old first difference, then each difference
        // takes the old value of the next higher one.
        px += d1x;
        py += d1y;
        d1x += d2x;
        d1y += d2y;
        d2x += d3x;
        d2y += d3y;
        // The first generated point carries no corner flag, the following ones do. calculateJoins
        // applies the miter limit only to points with that flag.
        addPoint (c, px, py, first ? 0 : canvas::pointCorner);
        first = false;
        t += dt;
    }
}

// Computes for every point the join direction and the flags that expandFill and bevelJoin act on.
// It needs the unit directions and lengths from canvasFlattenPaths, and counts bevels per path so
// that expandFill can size its storage.
void calculateJoins (VectorCanvas* c, float w, int lineJoin, float miterLimit)
{
    const float iw = w > 0.0f ? 1.0f / w : 0.0f;
    auto& cache = c->cache;

    for (int i = 0; i < cache.npaths; ++i)
    {
        CanvasPath& path = cache.paths[i];
        path.nbevel = 0;
        path.convex = 0;
        if (path.count == 0)
            continue;
        CanvasPoint* pts = &cache.points[path.first];
        // Starting with the last point as predecessor of the first treats the path as closed,
        // whether or not a close command was given.
        CanvasPoint* p0 = &pts[path.count - 1];
        CanvasPoint* p1 = &pts[0];
        int nleft = 0;

        for (int j = 0; j < path.count; ++j)
        {
            const float dlx0 = p0->dy, dly0 = -p0->dx;
            const float dlx1 = p1->dy, dly1 = -p1->dx;
            // The average of the two unit normals has length cos(half the turn). Dividing by its
            // squared length stretches it to the miter: for a right angle the average is (0.5,
            // 0.5), dmr2 is 0.5, the scale is 2 and the result (1, 1). The cap of 600 holds back
            // near reversals.
            p1->dmx = (dlx0 + dlx1) * 0.5f;
            p1->dmy = (dly0 + dly1) * 0.5f;
            const float dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
            if (dmr2 > 0.000001f)
            {
                const float scale = minf (1.0f / dmr2, 600.0f);
                p1->dmx *= scale;
                p1->dmy *= scale;
            }

            // Drops left and bevel flags from an earlier run, since the same cached points can be
            // filled more than once.
            p1->flags = (p1->flags & canvas::pointCorner) ? canvas::pointCorner : 0;

            const float cross = p1->dx * p0->dy - p0->dx * p1->dy;
            if (cross > 0.0f)
            {
                ++nleft;
                p1->flags |= canvas::pointLeft;
            }

            // The inner miter point must not reach past the shorter neighbouring segment. At a
            // right angle with w = 1, segments of length 10 give 0.5 * 100 = 50 and keep the
            // miter; segments of length 1 give 0.5 * 1.02 = 0.51 and set the inner bevel.
            const float limit = maxf (1.01f, minf (p0->len, p1->len) * iw);
            if (dmr2 * limit * limit < 1.0f)
                p1->flags |= canvas::pointInnerBevel;

            // With a miter limit of 2.4 the bevel starts where dmr2 falls below 1 / 5.76, about
            // 0.174. A right angle has 0.5 and stays pointed; turns sharper than about 131 degrees
            // are cut off.
            if ((p1->flags & canvas::pointCorner) != 0)
                if (dmr2 * miterLimit * miterLimit < 1.0f || lineJoin == canvas::bevel || lineJoin == canvas::round)
                    p1->flags |= canvas::pointBevel;

            if ((p1->flags & (canvas::pointBevel | canvas::pointInnerBevel)) != 0)
                ++path.nbevel;

            p0 = p1++;
        }

        // Every point must turn left. A point in the middle of a straight edge has a cross product
        // of 0, so it too makes the path count as not convex.
        path.convex = (nleft == path.count) ? 1 : 0;
    }
}

CanvasVertex* setVertex (CanvasVertex* v, float x, float y, float u, float vv)
{
    *v = { x, y, u, vv, 0.0f, 0.0f };
    return v + 1;
}

// Gives the two edge points on the inner side of a corner: separate ones, each along its own
// segment's normal, for an inner bevel, otherwise the same miter point twice. A negative w selects
// the right-hand side.
void chooseBevel (int isInnerBevel, const CanvasPoint* p0, const CanvasPoint* p1, float w, float* x0, float* y0, float* x1, float* y1)
{
    if (isInnerBevel)
    {
        *x0 = p1->x + p0->dy * w;
        *y0 = p1->y - p0->dx * w;
        *x1 = p1->x + p1->dy * w;
        *y1 = p1->y - p1->dx * w;
    }
    else
    {
        *x0 = p1->x + p1->dmx * w;
        *y0 = p1->y + p1->dmy * w;
        *x1 = p1->x + p1->dmx * w;
        *y1 = p1->y + p1->dmy * w;
    }
}

// Writes one corner of the fringe as left/right vertex pairs of a triangle strip, 8 vertices when
// bevelled and 10 otherwise. The inner side of the turn comes from chooseBevel; the outer side
// gets one vertex per segment normal. The caller must have reserved the room.
CanvasVertex* bevelJoin (CanvasVertex* dst, const CanvasPoint* p0, const CanvasPoint* p1, float lw, float rw, float lu, float ru)
{
    const float dlx0 = p0->dy, dly0 = -p0->dx;
    const float dlx1 = p1->dy, dly1 = -p1->dx;
    const int inner = p1->flags & canvas::pointInnerBevel;

    if (p1->flags & canvas::pointLeft)
    {
        float lx0, ly0, lx1, ly1;
        chooseBevel (inner, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        dst = setVertex (dst, lx0, ly0, lu, 1);
        dst = setVertex (dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);

        if (p1->flags & canvas::pointBevel)
        {
            dst = setVertex (dst, lx0, ly0, lu, 1);
            dst = setVertex (dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = setVertex (dst, lx1, ly1, lu, 1);
            dst = setVertex (dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        }
        else
        {
            // Without an outer bevel the strip runs out to the miter tip by way of the corner
            // itself, whose u of 0.5 lies midway across the fringe. Repeated vertices make
            // triangles of no area that let the strip change direction.
            const float rx0 = p1->x - p1->dmx * rw, ry0 = p1->y - p1->dmy * rw;
            dst = setVertex (dst, p1->x, p1->y, 0.5f, 1);
            dst = setVertex (dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = setVertex (dst, rx0, ry0, ru, 1);
            dst = setVertex (dst, rx0, ry0, ru, 1);
            dst = setVertex (dst, p1->x, p1->y, 0.5f, 1);
            dst = setVertex (dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        }

        dst = setVertex (dst, lx1, ly1, lu, 1);
        dst = setVertex (dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    }
    else
    {
        // Mirror image of the left turn: the inner side is now the right one, hence -rw.
        float rx0, ry0, rx1, ry1;
        chooseBevel (inner, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        dst = setVertex (dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
        dst = setVertex (dst, rx0, ry0, ru, 1);

        if (p1->flags & canvas::pointBevel)
        {
            dst = setVertex (dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = setVertex (dst, rx0, ry0, ru, 1);
            dst = setVertex (dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = setVertex (dst, rx1, ry1, ru, 1);
        }
        else
        {
            const float lx0 = p1->x + p1->dmx * lw, ly0 = p1->y + p1->dmy * lw;
            dst = setVertex (dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = setVertex (dst, p1->x, p1->y, 0.5f, 1);
            dst = setVertex (dst, lx0, ly0, lu, 1);
            dst = setVertex (dst, lx0, ly0, lu, 1);
            dst = setVertex (dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = setVertex (dst, p1->x, p1->y, 0.5f, 1);
        }

        dst = setVertex (dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
        dst = setVertex (dst, rx1, ry1, ru, 1);
    }
    return dst;
}

/** Vertex storage for the whole fill, rounded up to a multiple of 256 vertices; null on failure. */
CanvasVertex* allocTempVerts (VectorCanvas* c, int nverts)
{
    auto& cache = c->cache;
    if (nverts > cache.cverts)
    {
        // 257 becomes (257 + 255) & ~255 = 512, while 256 stays 256. Growing may move the block,
        // so vertex pointers from an earlier fill must not be kept.
        const int newCapacity = (nverts + 0xff) & ~0xff;
        auto* grown = static_cast<CanvasVertex*> (std::realloc (cache.verts, sizeof (CanvasVertex) * static_cast<std::size_t> (newCapacity)));
        if (grown == nullptr)
            return nullptr;
        cache.verts = grown;
        cache.cverts = newCapacity;
    }
    return cache.verts;
}

// Turns the flattened paths into fill vertices and, when w is above zero, a fringe strip around
// each. Every path ends up with pointers into the shared vertex array, valid until the next fill.
// False means the storage could not be allocated.
bool expandFill (VectorCanvas* c, float w, int lineJoin, float miterLimit)
{
    auto& cache = c->cache;
    const float aa = c->fringeWidth;
    const bool fringe = w > 0.0f;

    calculateJoins (c, w, lineJoin, miterLimit);

    // Counts an upper bound for all paths before writing, because the paths store raw pointers and
    // the array must not move halfway. A bevelled point reserves (1 + 5) * 2 = 12 strip vertices,
    // of which bevelJoin uses at most 10; the last pair closes the strip.
    int cverts = 0;
    for (int i = 0; i < cache.npaths; ++i)
    {
        const CanvasPath& path = cache.paths[i];
        cverts += path.count + path.nbevel + 1;
        if (fringe)
            cverts += (path.count + path.nbevel * 5 + 1) * 2;
    }

    CanvasVertex* verts = allocTempVerts (c, cverts);
    if (verts == nullptr)
        return false;

    // More than one path is never treated as convex, since the paths may overlap or cut holes in
    // each other.
    const bool convex = cache.npaths == 1 && cache.paths[0].convex;

    for (int i = 0; i < cache.npaths; ++i)
    {
        CanvasPath& path = cache.paths[i];
        CanvasPoint* pts = &cache.points[path.first];
        const float woff = 0.5f * aa;
        if (path.count == 0)
        {
            path.fill = path.stroke = verts;
            path.nfill = path.nstroke = 0;
            continue;
        }

        CanvasVertex* dst = verts;
        path.fill = dst;

        // The filled side lies to the left of the path direction, so fill vertices move left by
        // half a fringe to make room for the soft edge.
        if (fringe)
        {
            const CanvasPoint* p0 = &pts[path.count - 1];
            const CanvasPoint* p1 = &pts[0];
            for (int j = 0; j < path.count; ++j)
            {
                // On a left turn the inset falls on the inside of the corner and one miter point
                // is enough. On a bevelled right turn it falls outside, so two points follow the
                // cut-off corner.
                if (p1->flags & canvas::pointBevel)
                {
                    const float dlx0 = p0->dy, dly0 = -p0->dx;
                    const float dlx1 = p1->dy, dly1 = -p1->dx;
                    if (p1->flags & canvas::pointLeft)
                    {
                        dst = setVertex (dst, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
                    }
                    else
                    {
                        dst = setVertex (dst, p1->x + dlx0 * woff, p1->y + dly0 * woff, 0.5f, 1);
                        dst = setVertex (dst, p1->x + dlx1 * woff, p1->y + dly1 * woff, 0.5f, 1);
                    }
                }
                else
                {
                    dst = setVertex (dst, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
                }
                p0 = p1++;
            }
        }
        else
        {
            for (int j = 0; j < path.count; ++j)
                dst = setVertex (dst, pts[j].x, pts[j].y, 0.5f, 1);
        }

        path.nfill = static_cast<int> (dst - verts);
        verts = dst;

        if (fringe)
        {
            // With w and aa both 1 the strip reaches from 1.5 inside the edge (u = 0) to 0.5
            // outside it (u = 1). For a convex path it starts at 0.5 inside with u = 0.5, exactly
            // where the fill ends.
            float lw = w + woff, rw = w - woff, lu = 0, ru = 1;
            dst = verts;
            path.stroke = dst;

            // A single convex path gets only the outer half of the fringe, starting at the inset
            // fill vertices, so it can be drawn without the stencil.
            if (convex)
            {
                lw = woff;
                lu = 0.5f;
            }

            const CanvasPoint* p0 = &pts[path.count - 1];
            const CanvasPoint* p1 = &pts[0];
            for (int j = 0; j < path.count; ++j)
            {
                if ((p1->flags & (canvas::pointBevel | canvas::pointInnerBevel)) != 0)
                {
                    dst = bevelJoin (dst, p0, p1, lw, rw, lu, ru);
                }
                else
                {
                    dst = setVertex (dst, p1->x + p1->dmx * lw, p1->y + p1->dmy * lw, lu, 1);
                    dst = setVertex (dst, p1->x - p1->dmx * rw, p1->y - p1->dmy * rw, ru, 1);
                }
                p0 = p1++;
            }

            // Repeats the first pair to close the strip. verts still points at the strip's start
            // here, and moves on only after the count is taken.
            dst = setVertex (dst, verts[0].x, verts[0].y, lu, 1);
            dst = setVertex (dst, verts[1].x, verts[1].y, ru, 1);

            path.nstroke = static_cast<int> (dst - verts);
            verts = dst;
        }
        else
        {
            path.stroke = nullptr;
            path.nstroke = 0;
        }
    }
    return true;
}
} // namespace

//==============================================================================
void canvasTransformIdentity (float* t)
{
    t[0] = 1.0f; t[1] = 0.0f;
    t[2] = 0.0f; t[3] = 1.0f;
    t[4] = 0.0f; t[5] = 0.0f;
}

// Makes t the transform that applies t first and s second. The two arrays must not be the same
// one, because s is read after parts of t are overwritten.
void canvasTransformMultiply (float* t, const float* s)
{
    // Kept in locals because the odd elements below still need the old t[0], t[2] and t[4].
    const float t0 = t[0] * s[0] + t[1] * s[2];
    const float t2 = t[2] * s[0] + t[3] * s[2];
    const float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}

// Makes t apply s first and its former self second, which is how drawing transforms nest: after
// canvasTranslate (10, 0) and canvasScale (2, 2), x = 3 goes to 6 and then to 16.
void canvasTransformPremultiply (float* t, const float* s)
{
    float s2[6];
    std::memcpy (s2, s, sizeof (s2));
    canvasTransformMultiply (s2, t);
    std::memcpy (t, s2, sizeof (s2));
}

// Returns 1 on success. A determinant within 1e-6 of zero, such as a scale of 0.0005 on both axes
// (2.5e-7), gives the identity and 0. inv and t must be different arrays, since t is read while
// inv is written.
int canvasTransformInverse (float* inv, const float* t)
{
    const double det = static_cast<double> (t[0]) * t[3] - static_cast<double> (t[2]) * t[1];
    if (det > -1e-6 && det < 1e-6)
    {
        canvasTransformIdentity (inv);
        return 0;
    }
    const double invdet = 1.0 / det;
    inv[0] = static_cast<float> (t[3] * invdet);
    inv[2] = static_cast<float> (-t[2] * invdet);
    inv[4] = static_cast<float> ((static_cast<double> (t[2]) * t[5] - static_cast<double> (t[3]) * t[4]) * invdet);
    inv[1] = static_cast<float> (-t[1] * invdet);
    inv[3] = static_cast<float> (t[0] * invdet);
    inv[5] = static_cast<float> ((static_cast<double> (t[1]) * t[4] - static_cast<double> (t[0]) * t[5]) * invdet);
    return 1;
}

// The source coordinates come in by value, so dx and dy may point at the very floats they were
// read from, as appendCommands does.
void canvasTransformPoint (float* dx, float* dy, const float* t, float sx, float sy)
{
    *dx = sx * t[0] + sy * t[2] + t[4];
    *dy = sx * t[1] + sy * t[3] + t[5];
}

//==============================================================================
VectorCanvas* canvasCreateWithBackend (const VectorCanvasBackend& backend)
{
    auto* c = new (std::nothrow) VectorCanvas {};
    if (c == nullptr)
    {
        if (backend.destroy != nullptr)
            backend.destroy (backend.userPtr);
        return nullptr;
    }

    c->params = backend;
    c->commands = static_cast<float*> (std::malloc (sizeof (float) * initCommandsSize));
    c->ccommands = initCommandsSize;
    auto& cache = c->cache;
    cache.points = static_cast<CanvasPoint*> (std::malloc (sizeof (CanvasPoint) * initPointsSize));
    cache.cpoints = initPointsSize;
    cache.paths = static_cast<CanvasPath*> (std::malloc (sizeof (CanvasPath) * initPathsSize));
    cache.cpaths = initPathsSize;
    cache.verts = static_cast<CanvasVertex*> (std::malloc (sizeof (CanvasVertex) * initVertsSize));
    cache.cverts = initVertsSize;

    // Checked once for all four blocks; canvasDelete copes with a partial set because freeing a
    // null pointer does nothing.
    if (c->commands == nullptr || cache.points == nullptr || cache.paths == nullptr || cache.verts == nullptr)
    {
        canvasDelete (c);
        return nullptr;
    }

    // Order matters: canvasSave puts the first state on the stack, and only then can canvasReset
    // fill it.
    canvasSave (c);
    canvasReset (c);
    setDevicePixelRatio (c, 1.0f);

    // The backend's create runs last, on a canvas that is otherwise complete. If it reports 0,
    // destroy is still called through canvasDelete, so destroy must cope with a create that
    // failed.
    if (c->params.create == nullptr || c->params.create (c->params.userPtr) == 0)
    {
        canvasDelete (c);
        return nullptr;
    }
    return c;
}

void canvasDelete (VectorCanvas* c)
{
    if (c == nullptr)
        return;
    std::free (c->commands);
    std::free (c->cache.points);
    std::free (c->cache.paths);
    std::free (c->cache.verts);
    if (c->params.destroy != nullptr)
        c->params.destroy (c->params.userPtr);
    delete c;
}

void canvasBeginFrame (VectorCanvas* c, float windowWidth, float windowHeight, float devicePixelRatio)
{
    // Emptying the stack discards states left by unbalanced saves in the previous frame.
    // canvasSave then adds one without copying, and canvasReset gives it the defaults.
    c->nstates = 0;
    canvasSave (c);
    canvasReset (c);
    setDevicePixelRatio (c, devicePixelRatio);
    if (c->params.viewport != nullptr)
        c->params.viewport (c->params.userPtr, windowWidth, windowHeight, devicePixelRatio);
}

void canvasCancelFrame (VectorCanvas* c)
{
    if (c->params.cancel != nullptr)
        c->params.cancel (c->params.userPtr);
}

void canvasEndFrame (VectorCanvas* c)
{
    if (c->params.flush != nullptr)
        c->params.flush (c->params.userPtr);
}

//==============================================================================
void canvasSave (VectorCanvas* c)
{
    // A save on a full stack is ignored, but its matching canvasRestore still pops a state, so
    // callers must keep their nesting within maxStates.
    if (c->nstates >= canvas::maxStates)
        return;
    if (c->nstates > 0)
        std::memcpy (&c->states[c->nstates], &c->states[c->nstates - 1], sizeof (CanvasState));
    ++c->nstates;
}

void canvasRestore (VectorCanvas* c)
{
    // The bottom state always stays, so currentState remains valid after surplus restores.
    if (c->nstates <= 1)
        return;
    --c->nstates;
}

void canvasReset (VectorCanvas* c)
{
    CanvasState& state = currentState (c);
    std::memset (&state, 0, sizeof (state));

    setPaintColour (state.fill, { 1.0f, 1.0f, 1.0f, 1.0f });
    setPaintColour (state.stroke, { 0.0f, 0.0f, 0.0f, 1.0f });
    state.compositeOperation = sourceOver();
    state.shapeAntiAlias = 1;
    state.strokeWidth = 1.0f;
    state.miterLimit = 10.0f;
    state.lineCap = canvas::butt;
    state.lineJoin = canvas::miter;
    state.lineStyle = 1;
    state.alpha = 1.0f;
    canvasTransformIdentity (state.xform);

    // A negative extent means that no scissor is set; canvasIntersectScissor tests for exactly
    // that.
    state.scissor.extent[0] = -1.0f;
    state.scissor.extent[1] = -1.0f;
    state.scissor.radius = 0.0f;

    state.fontSize = 16.0f;
    state.lineHeight = 1.0f;
    state.textAlign = 1 | 64;   // left, baseline
}

const CanvasState& canvasCurrentState (const VectorCanvas* c)
{
    return c->states[c->nstates - 1];
}

// Not applied until canvasFill, so it also affects a fill colour or paint chosen earlier.
void canvasGlobalAlpha (VectorCanvas* c, float alpha) { currentState (c).alpha = alpha; }
void canvasShapeAntiAlias (VectorCanvas* c, int enabled) { currentState (c).shapeAntiAlias = enabled; }

//==============================================================================
void canvasTransform (VectorCanvas* c, float a, float b, float cc, float d, float e, float f)
{
    const float t[6] { a, b, cc, d, e, f };
    canvasTransformPremultiply (currentState (c).xform, t);
}

void canvasTranslate (VectorCanvas* c, float x, float y)
{
    canvasTransform (c, 1.0f, 0.0f, 0.0f, 1.0f, x, y);
}

void canvasScale (VectorCanvas* c, float sx, float sy)
{
    canvasTransform (c, sx, 0.0f, 0.0f, sy, 0.0f, 0.0f);
}

void canvasResetTransform (VectorCanvas* c)
{
    canvasTransformIdentity (currentState (c).xform);
}

//==============================================================================
void canvasScissor (VectorCanvas* c, float x, float y, float w, float h)
{
    CanvasState& state = currentState (c);
    // Negative sizes become 0, not just for tidiness: a negative extent would read as no scissor
    // at all.
    w = maxf (0.0f, w);
    h = maxf (0.0f, h);

    // Stored as a centre and half sizes: x = 10 and w = 100 give a centre of 60 and an extent of
    // 50. Multiplying by the current transform fixes the box in place, so later transforms do not
    // move it.
    canvasTransformIdentity (state.scissor.xform);
    state.scissor.xform[4] = x + w * 0.5f;
    state.scissor.xform[5] = y + h * 0.5f;
    canvasTransformMultiply (state.scissor.xform, state.xform);
    state.scissor.extent[0] = w * 0.5f;
    state.scissor.extent[1] = h * 0.5f;
    state.scissor.radius = 0.0f;
}

void canvasIntersectScissor (VectorCanvas* c, float x, float y, float w, float h)
{
    CanvasState& state = currentState (c);
    // With no scissor set there is nothing to intersect, and the given rectangle becomes the
    // scissor.
    if (state.scissor.extent[0] < 0)
    {
        canvasScissor (c, x, y, w, h);
        return;
    }

    // The current scissor in the current coordinates; exact without rotation, an enclosing box
    // otherwise.
    float pxform[6], invxform[6];
    std::memcpy (pxform, state.scissor.xform, sizeof (pxform));
    const float ex = state.scissor.extent[0], ey = state.scissor.extent[1];
    // The stored box is in canvas coordinates, so the inverse of the current transform brings it
    // back to the coordinates of x and y.
    canvasTransformInverse (invxform, state.xform);
    canvasTransformMultiply (pxform, invxform);
    // Half sizes of the upright box around the possibly rotated scissor: a 10 by 10 extent turned
    // by 45 degrees gives about 14.1 each way.
    const float tex = ex * absf (pxform[0]) + ey * absf (pxform[2]);
    const float tey = ex * absf (pxform[1]) + ey * absf (pxform[3]);

    const float ax = pxform[4] - tex, ay = pxform[5] - tey, aw = tex * 2, ah = tey * 2;
    const float minx = maxf (ax, x), miny = maxf (ay, y);
    const float maxx = minf (ax + aw, x + w), maxy = minf (ay + ah, y + h);
    // A scissor from 0 to 100 met by 50 to 150 gives x = 50 and a width of 50. Rectangles that do
    // not meet give size 0, which remains a set scissor and does not fall back to none.
    canvasScissor (c, minx, miny, maxf (0.0f, maxx - minx), maxf (0.0f, maxy - miny));
}

void canvasResetScissor (VectorCanvas* c)
{
    CanvasState& state = currentState (c);
    std::memset (state.scissor.xform, 0, sizeof (state.scissor.xform));
    state.scissor.extent[0] = -1.0f;
    state.scissor.extent[1] = -1.0f;
    state.scissor.radius = 0.0f;
}

//==============================================================================
void canvasBeginPath (VectorCanvas* c)
{
    c->ncommands = 0;
    clearPathCache (c);
}

void canvasMoveTo (VectorCanvas* c, float x, float y)
{
    float vals[] { static_cast<float> (canvas::moveTo), x, y };
    appendCommands (c, vals, 3);
}

void canvasLineTo (VectorCanvas* c, float x, float y)
{
    float vals[] { static_cast<float> (canvas::lineTo), x, y };
    appendCommands (c, vals, 3);
}

// The curve starts at the last point added, so a canvasMoveTo must come first; without one
// canvasFlattenPaths skips it.
void canvasBezierTo (VectorCanvas* c, float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    float vals[] { static_cast<float> (canvas::bezierTo), c1x, c1y, c2x, c2y, x, y };
    appendCommands (c, vals, 7);
}

void canvasClosePath (VectorCanvas* c)
{
    float vals[] { static_cast<float> (canvas::close) };
    appendCommands (c, vals, 1);
}

// Applies to the subpath begun by the latest canvasMoveTo, so it must follow that call. Flattening
// then reverses the points if their order disagrees.
void canvasPathWinding (VectorCanvas* c, int dir)
{
    float vals[] { static_cast<float> (canvas::winding), static_cast<float> (dir) };
    appendCommands (c, vals, 2);
}

void canvasRect (VectorCanvas* c, float x, float y, float w, float h)
{
    // Goes down the left edge first, which is counter-clockwise on screen and matches the default
    // winding. Under an unmirrored transform flattening therefore need not reverse it.
    float vals[] { static_cast<float> (canvas::moveTo), x, y,
                   static_cast<float> (canvas::lineTo), x, y + h,
                   static_cast<float> (canvas::lineTo), x + w, y + h,
                   static_cast<float> (canvas::lineTo), x + w, y,
                   static_cast<float> (canvas::close) };
    appendCommands (c, vals, 13);
}

//==============================================================================
CanvasColour canvasRGBA (unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    return { r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f };
}

void canvasFillColor (VectorCanvas* c, CanvasColour colour)
{
    setPaintColour (currentState (c).fill, colour);
}

void canvasFillPaint (VectorCanvas* c, CanvasPaint paint)
{
    CanvasState& state = currentState (c);
    state.fill = paint;
    // Binds the paint to the transform in force now; transforms set afterwards move new path
    // points but not the paint.
    canvasTransformMultiply (state.fill.xform, state.xform);
}

CanvasPaint canvasImagePattern (VectorCanvas*, float ox, float oy, float w, float h, float angle, int image, float alpha)
{
    CanvasPaint p;
    std::memset (&p, 0, sizeof (p));
    // Rotates the pattern by angle, in radians, around its origin (ox, oy). The current transform
    // is not included yet; canvasFillPaint adds it.
    const float cs = std::cos (angle), sn = std::sin (angle);
    p.xform[0] = cs;
    p.xform[1] = sn;
    p.xform[2] = -sn;
    p.xform[3] = cs;
    p.xform[4] = ox;
    p.xform[5] = oy;
    p.extent[0] = w;
    p.extent[1] = h;
    p.image = image;
    p.innerColor = p.outerColor = { 1.0f, 1.0f, 1.0f, alpha };
    return p;
}

int canvasCreateImageRGBA (VectorCanvas* c, int w, int h, int imageFlags, const unsigned char* data)
{
    if (c->params.createTexture == nullptr)
        return 0;
    return c->params.createTexture (c->params.userPtr, canvas::textureRgba, w, h, imageFlags, data);
}

void canvasDeleteImage (VectorCanvas* c, int image)
{
    if (c->params.deleteTexture != nullptr)
        c->params.deleteTexture (c->params.userPtr, image);
}

void canvasImageSize (VectorCanvas* c, int image, int* w, int* h)
{
    *w = *h = 0;
    if (c->params.getTextureSize != nullptr)
        c->params.getTextureSize (c->params.userPtr, image, w, h);
}

//==============================================================================
void canvasFlattenPaths (VectorCanvas* c)
{
    auto& cache = c->cache;
    // Paths already flattened are kept, which makes a second fill of the same shape cheap.
    // Commands added after a fill are therefore not seen until canvasBeginPath starts afresh.
    if (cache.npaths > 0)
        return;

    int i = 0;
    while (i < c->ncommands)
    {
        const float* p = &c->commands[i];
        switch (static_cast<int> (p[0]))
        {
            case canvas::moveTo:
                addPath (c);
                addPoint (c, p[1], p[2], canvas::pointCorner);
                i += 3;
                break;
            case canvas::lineTo:
                addPoint (c, p[1], p[2], canvas::pointCorner);
                i += 3;
                break;
            case canvas::bezierTo:
                // The start point is passed by value, which matters because flattenCubic adds
                // points and may move the array that last points into.
                if (const CanvasPoint* last = lastPoint (c); last != nullptr && lastPath (c) != nullptr)
                    flattenCubic (c, last->x, last->y, p[1], p[2], p[3], p[4], p[5], p[6]);
                i += 7;
                break;
            case canvas::close:
                closePath (c);
                ++i;
                break;
            case canvas::winding:
                setPathWinding (c, static_cast<int> (p[1]));
                i += 2;
                break;
            default:
                ++i;
                break;
        }
    }

    // Inverted limits, so the first point replaces all four. They stay inverted when no path has a
    // point.
    cache.bounds[0] = cache.bounds[1] = 1e6f;
    cache.bounds[2] = cache.bounds[3] = -1e6f;

    for (int j = 0; j < cache.npaths; ++j)
    {
        CanvasPath& path = cache.paths[j];
        CanvasPoint* pts = &cache.points[path.first];
        if (path.count == 0)
            continue;

        CanvasPoint* p0 = &pts[path.count - 1];
        CanvasPoint* p1 = &pts[0];
        // Drops a last point that repeats the first, as when a shape is drawn back to its start.
        // It would otherwise leave a closing segment of almost no length.
        if (path.count > 1 && pointsEqual (p0->x, p0->y, p1->x, p1->y, c->distTol))
        {
            --path.count;
            p0 = &pts[path.count - 1];
            path.closed = 1;
        }

        // Makes the point order agree with the requested winding, since expandFill takes the left
        // side as the filled one. Fewer than three points enclose no area and have no order to
        // correct.
        if (path.count > 2)
        {
            const float area = polygonArea (pts, path.count);
            if ((path.winding == canvas::counterClockwise && area < 0.0f) || (path.winding == canvas::clockwise && area > 0.0f))
                reversePolygon (pts, path.count);
        }

        // Stores in each point the unit direction and length of the segment to the next one, the
        // last leading back to the first. This follows the reversal, which would make them wrong.
        // Bounds cover the points themselves, not the fringe.
        for (int k = 0; k < path.count; ++k)
        {
            p0->dx = p1->x - p0->x;
            p0->dy = p1->y - p0->y;
            p0->len = normalize (p0->dx, p0->dy);
            cache.bounds[0] = minf (cache.bounds[0], p0->x);
            cache.bounds[1] = minf (cache.bounds[1], p0->y);
            cache.bounds[2] = maxf (cache.bounds[2], p0->x);
            cache.bounds[3] = maxf (cache.bounds[3], p0->y);
            p0 = p1++;
        }
    }
}

void canvasFill (VectorCanvas* c)
{
    const CanvasState& state = currentState (c);
    // A copy, so that the alpha below is not multiplied into the stored paint. With colour alpha
    // and global alpha both 0.5 each fill uses 0.25; changing the state itself would make the
    // second fill 0.125.
    CanvasPaint fillPaint = state.fill;

    canvasFlattenPaths (c);

    // The fringe needs both the backend's setting and the state's flag. A width of 0 makes
    // expandFill write plain fill vertices at the exact points.
    const float w = (c->params.edgeAntiAlias && state.shapeAntiAlias) ? c->fringeWidth : 0.0f;
    if (! expandFill (c, w, canvas::miter, fillMiterLimit))
        return;

    fillPaint.innerColor.a *= state.alpha;
    fillPaint.outerColor.a *= state.alpha;

    // The path and bounds pointers refer to the canvas's own cache, which the next path
    // overwrites, so a backend that draws later has to copy what it needs.
    if (c->params.fill != nullptr)
        c->params.fill (c->params.userPtr, &fillPaint, state.compositeOperation, &state.scissor, c->fringeWidth,
                        c->cache.bounds, c->cache.paths, c->cache.npaths);
}
