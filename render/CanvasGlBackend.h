#pragma once

#include "render/VectorCanvas.h"

/** The OpenGL 3.2 core-profile backend of the vector canvas.

    Keeps textures, records the frame's fills, strokes and triangle batches as draw calls with their
    vertices and per-call uniform blocks, and at the end of the frame uploads everything once and
    replays the calls with stencil and blend state through one GLSL program ("#version 150 core").
    Every function runs on the render thread with the backend's GL context current, except the
    recording (fill, stroke, triangles, cancel) and the pure helpers, which touch no GL and are
    tested without a context.

    Plain module: the structures below are plain fields; arrays keep their capacity between frames. */

namespace canvasgl
{
/** Call types. */
enum CallType
{
    callNone = 0,
    callFill = 1,
    callConvexFill = 2,
    callStroke = 3,
    callTriangles = 4
};

/** Paint types of the fragment shader. */
enum PaintType
{
    paintGradient = 0,
    paintImage = 1,
    paintStencil = 2,
    paintTexturedTriangles = 3,
    paintDotPattern = 4,
    paintRoundedRectOutline = 5,
    paintPlainColour = 6,
    paintDoubleStroke = 7
};

/** The declared size of the uniform block "frag" (std140 pads it to 208 in the program). */
constexpr int fragUniformBytes = 196;
} // namespace canvasgl

/** One block of the uniform buffer: the std140 layout of the shader's block "frag". */
struct CanvasGlFragUniforms
{
    float scissorMat[12];   // mat3 as three vec4 columns
    float paintMat[12];
    float innerCol[4];
    float outerCol[4];
    float scissorExt[2];
    float scissorScale[2];
    float extent[2];
    float radius;
    float feather;
    float strokeMult;
    float strokeThr;
    float patternSize;
    int lineStyle;
    int texType;
    int type;
    float scissorRadius;
    float lineLength;
    float offset;
};
static_assert (sizeof (CanvasGlFragUniforms) == canvasgl::fragUniformBytes, "the block's layout is std140");

struct CanvasGlTexture
{
    int id;   // 0 = free slot
    unsigned int tex;
    int width, height;
    int type;
    int flags;
};

struct CanvasGlCall
{
    int type;
    int image;
    int pathOffset, pathCount;
    int triangleOffset, triangleCount;
    int uniformOffset;   // bytes
    unsigned int blendSrcRGB, blendDstRGB, blendSrcAlpha, blendDstAlpha;
};

struct CanvasGlPath
{
    int fillOffset, fillCount;
    int strokeOffset, strokeCount;
};

struct CanvasGlContext
{
    unsigned int program = 0, fragmentShader = 0, vertexShader = 0;
    int locViewSize = -1, locTex = -1;
    unsigned int fragBlockIndex = 0;

    CanvasGlTexture* textures = nullptr;
    int ntextures = 0, ctextures = 0, textureId = 0;

    float view[2] {};
    unsigned int vertBuf = 0, vertArr = 0, fragBuf = 0;
    int fragSize = 0;        // stride of one block in the uniform buffer
    int fragBindBytes = 0;   // bytes bound per block: max (196, the program's block data size)
    int flags = 0;

    CanvasGlCall* calls = nullptr;
    int ccalls = 0, ncalls = 0;
    CanvasGlPath* paths = nullptr;
    int cpaths = 0, npaths = 0;
    CanvasVertex* verts = nullptr;
    int cverts = 0, nverts = 0;
    unsigned char* uniforms = nullptr;
    int cuniforms = 0, nuniforms = 0;

    unsigned int boundTexture = 0;
    unsigned int stencilMask = 0;
    unsigned int stencilFunc = 0;
    int stencilFuncRef = 0;
    unsigned int stencilFuncMask = 0;
    unsigned int blendSrcRGB = 0, blendDstRGB = 0, blendSrcAlpha = 0, blendDstAlpha = 0;

    int dummyTexture = 0;
};

/** The stride of one uniform block: the block's data size (at least 196) rounded up to the
    uniform-buffer offset alignment (4 when the query gave nothing usable). Binding fewer bytes
    than the program's block data size is undefined, so the stride never goes below it. */
int canvasGlFragSize (int blockDataSize, int offsetAlignment);

/** A zeroed backend context with the given flags (canvas::CreateFlags); null on failure. No GL. */
CanvasGlContext* canvasGlCreateContext (int flags);

/** The thirteen operations on ctx; the canvas owns ctx from then on (delete frees it). */
VectorCanvasBackend canvasGlBackend (CanvasGlContext* ctx);

/** The texture record of an image id, or null. No GL. */
CanvasGlTexture* canvasGlFindTexture (CanvasGlContext* ctx, int image);

/** The uniform block of a recorded call (index 0 or 1 for fills). No GL. */
const CanvasGlFragUniforms* canvasGlCallUniforms (const CanvasGlContext* ctx, const CanvasGlCall& call, int index);

/** The context a canvas made by canvasCreate() draws through, for inspection in tests. */
CanvasGlContext* canvasGlContextOf (VectorCanvas* c);

/** Used by tests to make the shader fail: the fragment source is replaced when not null. */
void canvasGlSetFragmentSourceForTesting (const char* source);
