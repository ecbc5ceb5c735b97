#pragma once

/** The immediate-mode vector canvas of the GPU meters.

    A frame is recorded between canvasBeginFrame() and canvasEndFrame(): states are pushed and
    popped, transforms and scissors set, paths built from commands and filled with a colour or an
    image pattern. Each fill is flattened and tessellated on the CPU with a one-pixel anti-aliasing
    fringe and handed to a backend through a table of thirteen operations; the backend records
    draw calls and replays them when the frame ends (the OpenGL 3.2 backend: CanvasGlBackend.h).

    Plain module: structures of plain fields, integer image ids (0 = none or failure), arrays that
    keep their capacity from frame to frame (a frame allocates nothing once they are large
    enough), no exceptions. An allocation failure drops the command or point being added; a failed
    vertex allocation makes the fill draw nothing.

    Threading: a canvas belongs to the thread that owns its GL context (the render thread); it has
    no locks. */

namespace canvas
{
enum Command
{
    moveTo = 0,
    lineTo = 1,
    bezierTo = 2,
    close = 3,
    winding = 4
};

/** Path winding: counter-clockwise paths are solid, clockwise ones holes. */
enum Winding
{
    counterClockwise = 1,
    clockwise = 2
};

enum LineCapJoin
{
    butt = 0,
    round = 1,
    square = 2,
    bevel = 3,
    miter = 4
};

enum BlendFactor
{
    zero = 1 << 0,
    one = 1 << 1,
    srcColour = 1 << 2,
    oneMinusSrcColour = 1 << 3,
    dstColour = 1 << 4,
    oneMinusDstColour = 1 << 5,
    srcAlpha = 1 << 6,
    oneMinusSrcAlpha = 1 << 7,
    dstAlpha = 1 << 8,
    oneMinusDstAlpha = 1 << 9,
    srcAlphaSaturate = 1 << 10
};

enum TextureType
{
    textureAlpha = 1,
    textureRgba = 2
};

enum ImageFlags
{
    imageGenerateMipmaps = 0x01,
    imageRepeatX = 0x02,
    imageRepeatY = 0x04,
    imageFlipY = 0x08,
    imagePremultiplied = 0x10,
    imageNearest = 0x20,
    imageNoDelete = 0x10000
};

/** Flags of a backend context. */
enum CreateFlags
{
    antiAlias = 0x01,
    stencilStrokes = 0x02,
    debug = 0x04
};

/** Point flags of the path cache. */
enum PointFlags
{
    pointCorner = 0x01,
    pointLeft = 0x02,
    pointBevel = 0x04,
    pointInnerBevel = 0x08
};

constexpr int maxStates = 64;
} // namespace canvas

/** RGBA, each 0..1, straight alpha. */
struct CanvasColour
{
    float r, g, b, a;
};

struct CanvasPaint
{
    float xform[6];
    float extent[2];
    float radius;
    float feather;
    CanvasColour innerColor;
    CanvasColour outerColor;
    int image;
    // Read only by the backend: the extra paint kinds of its shader.
    int dotPattern;
    float patternSize;
    float dashOffset;
    int roundedRectOutline;
    int doubleStroke;
};

struct CanvasCompositeOperation
{
    int srcRGB, dstRGB, srcAlpha, dstAlpha;
};

struct CanvasScissor
{
    float xform[6];
    float extent[2];   // half width and height; negative = no scissor
    float radius;      // corner radius; 0 = square
};

struct CanvasVertex
{
    float x, y;   // position
    float u, v;   // anti-aliasing coordinate
    float s, t;   // second coordinate pair (line styles, some paint kinds)
};

struct CanvasPoint
{
    float x, y;
    float dx, dy;
    float len;
    float dmx, dmy;
    unsigned char flags;
};

struct CanvasPath
{
    int first;
    int count;
    unsigned char closed;
    int nbevel;
    CanvasVertex* fill;
    int nfill;
    CanvasVertex* stroke;
    int nstroke;
    int winding;
    int convex;
};

struct CanvasPathCache
{
    CanvasPoint* points = nullptr;
    int npoints = 0, cpoints = 0;
    CanvasPath* paths = nullptr;
    int npaths = 0, cpaths = 0;
    CanvasVertex* verts = nullptr;
    int nverts = 0, cverts = 0;
    float bounds[4] {};   // min x, min y, max x, max y
};

struct CanvasState
{
    CanvasCompositeOperation compositeOperation;
    int shapeAntiAlias;
    CanvasPaint fill;
    CanvasPaint stroke;
    float strokeWidth;
    float miterLimit;
    int lineJoin;
    int lineCap;
    int lineStyle;
    float alpha;
    float xform[6];
    CanvasScissor scissor;
    // Text settings: carried, never drawn here.
    float fontSize, letterSpacing, lineHeight, fontBlur, textExtra1, textExtra2;
    int textAlign, fontId;
};

/** The thirteen backend operations, in table order, with the backend's context pointer and the
    edge anti-aliasing switch. The canvas calls create, createTexture, deleteTexture,
    getTextureSize, viewport, flush, fill and delete; the others belong to the backend's interface. */
struct VectorCanvasBackend
{
    void* userPtr = nullptr;
    int edgeAntiAlias = 0;
    int (*create) (void* uptr) = nullptr;
    int (*createTexture) (void* uptr, int type, int w, int h, int imageFlags, const unsigned char* data) = nullptr;
    int (*deleteTexture) (void* uptr, int image) = nullptr;
    int (*updateTexture) (void* uptr, int image, int x, int y, int w, int h, const unsigned char* data) = nullptr;
    int (*getTextureSize) (void* uptr, int image, int* w, int* h) = nullptr;
    unsigned int (*textureHandle) (void* uptr, int image) = nullptr;
    void (*viewport) (void* uptr, float width, float height, float devicePixelRatio) = nullptr;
    void (*cancel) (void* uptr) = nullptr;
    void (*flush) (void* uptr) = nullptr;
    void (*fill) (void* uptr, const CanvasPaint* paint, CanvasCompositeOperation op, const CanvasScissor* scissor,
                  float fringe, const float* bounds, const CanvasPath* paths, int npaths) = nullptr;
    void (*stroke) (void* uptr, const CanvasPaint* paint, CanvasCompositeOperation op, const CanvasScissor* scissor,
                    int lineStyle, float fringe, float strokeWidth, float lineLength, const CanvasPath* paths, int npaths) = nullptr;
    void (*triangles) (void* uptr, const CanvasPaint* paint, CanvasCompositeOperation op, const CanvasScissor* scissor,
                       const CanvasVertex* verts, int nverts, float fringe, int textured) = nullptr;
    void (*destroy) (void* uptr) = nullptr;
};

/** One canvas per GL context. Fields are public for inspection; change them only through the
    functions below. */
struct VectorCanvas
{
    VectorCanvasBackend params;
    float* commands = nullptr;
    int ccommands = 0, ncommands = 0;
    float commandX = 0, commandY = 0;
    CanvasState states[canvas::maxStates];
    int nstates = 0;
    CanvasPathCache cache;
    float tessTol = 0, distTol = 0, fringeWidth = 0, devicePixelRatio = 0;
};

/** A canvas on the given backend: calls its create; null (and the backend's delete called) when
    that or any allocation fails. */
VectorCanvas* canvasCreateWithBackend (const VectorCanvasBackend& backend);

/** A canvas on the OpenGL 3.2 core backend (flags: canvas::CreateFlags), with the backend's GL
    context current. Null when the shader program, a buffer or the fallback texture cannot be made. */
VectorCanvas* canvasCreate (int flags);

/** Frees the canvas and calls the backend's delete. Null is ignored. */
void canvasDelete (VectorCanvas* c);

void canvasBeginFrame (VectorCanvas* c, float windowWidth, float windowHeight, float devicePixelRatio);
void canvasCancelFrame (VectorCanvas* c);
void canvasEndFrame (VectorCanvas* c);

void canvasSave (VectorCanvas* c);
void canvasRestore (VectorCanvas* c);
void canvasReset (VectorCanvas* c);
const CanvasState& canvasCurrentState (const VectorCanvas* c);

void canvasGlobalAlpha (VectorCanvas* c, float alpha);
void canvasShapeAntiAlias (VectorCanvas* c, int enabled);

void canvasTransform (VectorCanvas* c, float a, float b, float cc, float d, float e, float f);
void canvasTranslate (VectorCanvas* c, float x, float y);
void canvasScale (VectorCanvas* c, float sx, float sy);
void canvasResetTransform (VectorCanvas* c);

void canvasTransformIdentity (float* t);
/** t = t × s (t applies first). */
void canvasTransformMultiply (float* t, const float* s);
/** t = s × t (s applies first). */
void canvasTransformPremultiply (float* t, const float* s);
/** inv = inverse of t in double precision; identity (and 0 returned) when |det| < 0.000001. */
int canvasTransformInverse (float* inv, const float* t);
void canvasTransformPoint (float* dx, float* dy, const float* t, float sx, float sy);

void canvasScissor (VectorCanvas* c, float x, float y, float w, float h);
void canvasIntersectScissor (VectorCanvas* c, float x, float y, float w, float h);
void canvasResetScissor (VectorCanvas* c);

void canvasBeginPath (VectorCanvas* c);
void canvasMoveTo (VectorCanvas* c, float x, float y);
void canvasLineTo (VectorCanvas* c, float x, float y);
void canvasBezierTo (VectorCanvas* c, float c1x, float c1y, float c2x, float c2y, float x, float y);
void canvasClosePath (VectorCanvas* c);
void canvasPathWinding (VectorCanvas* c, int dir);
void canvasRect (VectorCanvas* c, float x, float y, float w, float h);

CanvasColour canvasRGBA (unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void canvasFillColor (VectorCanvas* c, CanvasColour colour);
void canvasFillPaint (VectorCanvas* c, CanvasPaint paint);
CanvasPaint canvasImagePattern (VectorCanvas* c, float ox, float oy, float w, float h, float angle, int image, float alpha);

/** Image ids: 0 on failure. data: w × h × 4 bytes R, G, B, A, rows top to bottom, tightly packed. */
int canvasCreateImageRGBA (VectorCanvas* c, int w, int h, int imageFlags, const unsigned char* data);
void canvasDeleteImage (VectorCanvas* c, int image);
void canvasImageSize (VectorCanvas* c, int image, int* w, int* h);

/** Flattens and tessellates the current path and hands it to the backend's fill. */
void canvasFill (VectorCanvas* c);

/** Exposed for tests: flattens the commands into the path cache (once per path). */
void canvasFlattenPaths (VectorCanvas* c);
