/*
 * Draws a vector canvas through OpenGL in two stages. The fill, stroke and triangle callbacks only
 * queue: they copy vertices, paths and finished uniform blocks into growable arrays in the
 * context, and record a call that refers to them by offset. renderFlush uploads the vertices and
 * blocks in one go, replays the calls in order and empties the queue; renderCancel empties it
 * without drawing. Textures sit in a table of slots and are looked up by id. renderCreate must
 * succeed before anything is queued for a flush, since it builds the program and buffers and sets
 * the final block size.
 */
#include "render/CanvasGlBackend.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace juce::gl;

namespace
{
// The uniform buffer slot on which the program's "frag" block and the ranges bound by setUniforms
// meet; both sides must use the same number.
constexpr int fragBindingPoint = 0;
constexpr int maxLogChars = 512;

// Replaces the built-in fragment shader while not null. It is shared by all contexts and read once
// per createShader call, so programs already linked keep their shader.
std::atomic<const char*> fragmentSourceOverride { nullptr };

// GLSL wants the #version line ahead of everything else, so this string comes first in the source
// lists that createShader passes on.
const char* const shaderHeader = "#version 150 core\n#define NANOVG_GL3 1\n#define USE_UNIFORMBUFFER 1\n\n";

// Maps canvas coordinates, with the origin at the top left and y pointing down, to clip space. In
// an 800 x 600 view (0, 0) becomes (-1, 1), (400, 300) becomes (0, 0) and (800, 600) becomes (1,
// -1). The flip of y also reverses the winding of the triangles, which matters because renderFlush
// turns on back-face culling.
const char* const vertexSource = R"(
uniform vec2 viewSize;
in vec2 vertex;
in vec4 tcoord;
out vec2 ftcoord;
out vec2 fpos;
out vec2 uv;

void main (void)
{
    ftcoord = tcoord.xy;
    uv = 0.5 * tcoord.zw;
    fpos = vertex;
    gl_Position = vec4 (2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0, 1);
}
)";

// The ramps are written with ordered edges and guarded denominators: GLSL leaves smoothstep
// undefined for edge0 >= edge1, which the rounded scissor, the double stroke (feather < 0.5) and a
// dot pattern with feather 0 would otherwise hit.
const char* const fragmentSource = R"(
layout(std140) uniform frag
{
    mat3 scissorMat;
    mat3 paintMat;
    vec4 innerCol;
    vec4 outerCol;
    vec2 scissorExt;
    vec2 scissorScale;
    vec2 extent;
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

uniform sampler2D tex;
in vec2 ftcoord;
in vec2 fpos;
in vec2 uv;
out vec4 outColor;

// Hermite ramp from a (0) to b (1), for either order of the edges; a step at a when a == b.
float ramp (float a, float b, float x)
{
    float d = b - a;
    if (abs (d) < 1.0e-6)
        return x < a ? 0.0 : 1.0;
    float t = clamp ((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

float sdroundrect (vec2 pt, vec2 ext, float rad)
{
    vec2 ext2 = ext - vec2 (rad, rad);
    vec2 d = abs (pt) - ext2;
    return min (max (d.x, d.y), 0.0) + length (max (d, 0.0)) - rad;
}

float scissorMask (vec2 p)
{
    vec2 q = abs ((scissorMat * vec3 (p, 1.0)).xy);
    if (scissorRadius > 0.0)
        return 1.0 - ramp (0.0, 1.0, sdroundrect (q, scissorExt, scissorRadius));
    vec2 sc = vec2 (0.5, 0.5) - (q - scissorExt) * scissorScale;
    return clamp (sc.x, 0.0, 1.0) * clamp (sc.y, 0.0, 1.0);
}

float lineStyleMask()
{
    if (lineStyle == 4)
        return ramp (0.0, 1.0, 1.0 - 2.0 * abs (uv.x));
    if (lineStyle == 3)
    {
        float f = 4.0 * fract (uv.y / 4.0) - 0.5;
        return ramp (0.0, 1.0, 6.0 * (0.25 - (uv.x * uv.x + f * f)));
    }
    if (lineStyle == 2)
    {
        float r = radius;
        if (r <= 0.0)
            return 1.0;
        float y = uv.y - offset;
        float f = fract (y / r);
        float w = f <= r / 8.0 ? 1.0 : 0.0;
        f *= 0.75 * r;
        if (f >= r / 2.666)
            f -= r / 2.666;
        else if (f <= r / 8.0)
            f -= r / 8.0;
        else
            f = 0.0;
        return w * ramp (0.0, 1.0, 1.5 * r * (0.25 - (uv.x * uv.x + f * f)));
    }
    return 1.0;
}

float strokeMask()
{
#ifdef EDGE_AA
    return min (1.0, (1.0 - abs (ftcoord.x * 2.0 - 1.0)) * strokeMult) * min (1.0, ftcoord.y) * lineStyleMask();
#else
    return lineStyleMask();
#endif
}

vec4 texel (vec2 at)
{
    vec4 c = texture (tex, at);
    if (texType == 1)
        c = vec4 (c.xyz * c.w, c.w);
    else if (texType == 2)
        c = vec4 (c.x);
    return c;
}

float coverage (float a, float x)
{
    return 1.0 - ramp (0.0, a, x) * ramp (1.0 - a, 1.0, x);
}

void main (void)
{
    vec4 result;
    float scissor = scissorMask (fpos);
    vec2 pt = (paintMat * vec3 (fpos, 1.0)).xy;

    if (type == 5)
    {
        float outer = clamp ((sdroundrect (pt, extent + 0.5, radius) + 0.75) / 1.5, 0.0, 1.0);
        float inner = clamp ((sdroundrect (pt, extent - 0.5, radius - 1.0) + 0.75) / 1.5, 0.0, 1.0);
        float a = 0.5 * length (max (abs (dFdx (pt)), abs (dFdy (pt))));
        result = mix (outerCol, innerCol, coverage (a, inner)) * coverage (a, outer) * scissor;
    }
    else
    {
        float strokeAlpha = strokeMask();
#ifdef EDGE_AA
        if (strokeAlpha < strokeThr)
            discard;
#else
        if (lineStyle > 1 && strokeAlpha < strokeThr)
            discard;
#endif
        if (type == 0)
        {
            float d = feather > 0.0 ? clamp ((sdroundrect (pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0) : 0.0;
            result = mix (innerCol, outerCol, d) * strokeAlpha * scissor;
        }
        else if (type == 1)
        {
            result = texel (pt / extent) * innerCol * strokeAlpha * scissor;
        }
        else if (type == 2)
        {
            result = vec4 (1, 1, 1, 1);
        }
        else if (type == 3)
        {
            vec4 c = texel (ftcoord);
            if (c.r < 0.02)
                discard;
            result = c * scissor * innerCol;
        }
        else if (type == 4)
        {
            vec2 q = pt - vec2 (patternSize * 0.5);
            vec2 centre = q - mod (q, patternSize) + vec2 (patternSize * 0.5);
            vec4 dotColour = mix (innerCol, outerCol, ramp (0.5 - feather, 0.5 + feather, distance (q, centre) - radius));
            result = mix (dotColour, vec4 (0.0), 0.1 * distance (uv, vec2 (0.5, 0.5))) * scissor;
        }
        else if (type == 7)
        {
            float m = 1.0 - 2.15 * abs (uv.x);
            float e0 = 1.0 - feather;
            float e1 = feather;
            vec4 ic = innerCol;
            float s = strokeAlpha;
            if (uv.y < 0.0)
            {
                float dist = length (2.0 * uv);
                s *= dist < 1.0 ? 1.0 : 0.0;
                ic = mix (outerCol, ic, 1.0 - ramp (e0, e1, dist));
            }
            else if (uv.y > lineLength)
            {
                float dist = length (2.0 * vec2 (uv.x, lineLength - uv.y));
                s *= dist < 1.0 ? 1.0 : 0.0;
                ic = mix (outerCol, ic, 1.0 - ramp (e0, e1, dist));
            }
            result = mix (outerCol, ic, ramp (e0, e1, clamp (m, 0.0, 1.0))) * s * scissor;
        }
        else
        {
            result = innerCol * strokeAlpha * scissor;
        }
    }

    if (scissor <= 0.0 && type != 2)
        result = vec4 (0.0);
    outColor = result;
}
)";


/** Grows a realloc-backed store of elementBytes-sized elements; new capacity
    max (needed, minimum) + capacity/2. */
bool growStore (void*& data, int& capacity, int needed, int minimum, std::size_t elementBytes)
{
    // Nothing moves when the store is large enough; otherwise pointers into the old block are
    // invalid after this call.
    if (needed <= capacity)
        return true;
    // With a minimum of 128, an empty store asked for 1 element gets 128. A full store of 128
    // asked for 129 gets 129 + 64 = 193, so repeated single appends seldom reallocate.
    const int newCapacity = (needed > minimum ? needed : minimum) + capacity / 2;
    void* grown = std::realloc (data, elementBytes * static_cast<std::size_t> (newCapacity));
    // A failed realloc leaves the old block allocated, so data and capacity stay as they were and
    // the elements already queued remain usable.
    if (grown == nullptr)
        return false;
    data = grown;
    capacity = newCapacity;
    return true;
}

/** Appends n elements to a realloc-backed array; returns the index of the first, or -1. */
template <typename T>
int appendElements (T*& data, int& capacity, int& count, int n, int minimum)
{
    // A T* cannot bind to the void*& that growStore takes, so the pointer goes through a local and
    // is written back in either case; after a failure it is still the old one.
    void* store = data;
    const bool grown = growStore (store, capacity, count + n, minimum, sizeof (T));
    data = static_cast<T*> (store);
    if (! grown)
        return -1;
    // The new elements are uninitialised; callers clear or overwrite them. The count moves only
    // after the growth succeeded.
    const int first = count;
    count += n;
    return first;
}

CanvasGlContext* ctxOf (void* uptr) { return static_cast<CanvasGlContext*> (uptr); }

// Spreads a 2x3 affine transform over three columns of four floats, because std140 pads each
// column of a mat3 to 16 bytes. The translation t[4], t[5] lands in the third column, where the
// shader's vec3 (p, 1.0) picks it up.
void xformToMat3x4 (float* m3, const float* t)
{
    m3[0] = t[0]; m3[1] = t[1]; m3[2] = 0.0f; m3[3] = 0.0f;
    m3[4] = t[2]; m3[5] = t[3]; m3[6] = 0.0f; m3[7] = 0.0f;
    m3[8] = t[4]; m3[9] = t[5]; m3[10] = 1.0f; m3[11] = 0.0f;
}

// The shader mixes and outputs colours already multiplied by alpha, which fits the fallback blend
// of ONE and ONE_MINUS_SRC_ALPHA. For example (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
CanvasColour premultiplied (CanvasColour c)
{
    return { c.r * c.a, c.g * c.a, c.b * c.a, c.a };
}

// Exact comparison is enough here: colours that differ by a rounding step just take the gradient
// route.
bool coloursEqual (const CanvasColour& a, const CanvasColour& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

//==============================================================================
bool checkShader (unsigned int shader, const char* name, const char* type)
{
    GLint status = 0;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    // The buffer starts zeroed and has one spare char, so the text is terminated even when the
    // driver writes no log.
    GLchar log[maxLogChars + 1] {};
    GLsizei length = 0;
    glGetShaderInfoLog (shader, maxLogChars, &length, log);
    std::printf ("Shader %s/%s error:\n%s\n", name, type, log);
    std::fflush (stdout);
    return false;
}

bool checkProgram (unsigned int program, const char* name)
{
    GLint status = 0;
    glGetProgramiv (program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLchar log[maxLogChars + 1] {};
    GLsizei length = 0;
    glGetProgramInfoLog (program, maxLogChars, &length, log);
    std::printf ("Program %s error:\n%s\n", name, log);
    std::fflush (stdout);
    return false;
}

// Compiles both shaders and links them into the program. The names are stored in the context only
// after the link succeeded, so a failure leaves the context's fields unchanged for renderDelete
// and the three objects are deleted here instead.
bool createShader (CanvasGlContext* gl, const char* name, const char* opts)
{
    const char* fragment = fragmentSourceOverride.load();
    if (fragment == nullptr)
        fragment = fragmentSource;

    // GL joins the three strings, so the defines in opts are in force for the whole shader body
    // that follows. The null length array in glShaderSource means that each string ends at its
    // zero byte.
    const GLchar* vertStrings[] { shaderHeader, opts, vertexSource };
    const GLchar* fragStrings[] { shaderHeader, opts, fragment };

    const GLuint program = glCreateProgram();
    const GLuint vert = glCreateShader (GL_VERTEX_SHADER);
    const GLuint frag = glCreateShader (GL_FRAGMENT_SHADER);
    glShaderSource (vert, 3, vertStrings, nullptr);
    glShaderSource (frag, 3, fragStrings, nullptr);

    auto fail = [&]
    {
        glDeleteShader (vert);
        glDeleteShader (frag);
        glDeleteProgram (program);
        return false;
    };

    glCompileShader (vert);
    if (! checkShader (vert, name, "vert"))
        return fail();
    glCompileShader (frag);
    if (! checkShader (frag, name, "frag"))
        return fail();

    glAttachShader (program, vert);
    glAttachShader (program, frag);
    // Attribute locations take effect at link time, so these two come before glLinkProgram.
    // Numbers 0 and 1 are the ones renderFlush uses for position and texture coordinates.
    glBindAttribLocation (program, 0, "vertex");
    glBindAttribLocation (program, 1, "tcoord");
    glLinkProgram (program);
    if (! checkProgram (program, name))
        return fail();

    gl->program = program;
    gl->vertexShader = vert;
    gl->fragmentShader = frag;
    return true;
}

// Translates a canvas blend factor to its GL constant. GL_INVALID_ENUM stands for an unknown
// factor and is caught by setBlend before it can reach glBlendFuncSeparate.
GLenum blendFactorToGl (int factor)
{
    switch (factor)
    {
        case canvas::zero: return GL_ZERO;
        case canvas::one: return GL_ONE;
        case canvas::srcColour: return GL_SRC_COLOR;
        case canvas::oneMinusSrcColour: return GL_ONE_MINUS_SRC_COLOR;
        case canvas::dstColour: return GL_DST_COLOR;
        case canvas::oneMinusDstColour: return GL_ONE_MINUS_DST_COLOR;
        case canvas::srcAlpha: return GL_SRC_ALPHA;
        case canvas::oneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case canvas::dstAlpha: return GL_DST_ALPHA;
        case canvas::oneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case canvas::srcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
        default: return GL_INVALID_ENUM;
    }
}

void setBlend (CanvasGlCall& call, CanvasCompositeOperation op)
{
    call.blendSrcRGB = blendFactorToGl (op.srcRGB);
    call.blendDstRGB = blendFactorToGl (op.dstRGB);
    call.blendSrcAlpha = blendFactorToGl (op.srcAlpha);
    call.blendDstAlpha = blendFactorToGl (op.dstAlpha);
    // One unknown factor discards all four, so a call gets either the complete requested blend or
    // plain source-over for premultiplied colours, not a mixture of the two.
    if (call.blendSrcRGB == GL_INVALID_ENUM || call.blendDstRGB == GL_INVALID_ENUM
        || call.blendSrcAlpha == GL_INVALID_ENUM || call.blendDstAlpha == GL_INVALID_ENUM)
    {
        call.blendSrcRGB = GL_ONE;
        call.blendDstRGB = GL_ONE_MINUS_SRC_ALPHA;
        call.blendSrcAlpha = GL_ONE;
        call.blendDstAlpha = GL_ONE_MINUS_SRC_ALPHA;
    }
}

//==============================================================================
void convertPaint (CanvasGlContext* gl, CanvasGlFragUniforms* frag, const CanvasPaint* paint, const CanvasScissor* scissor,
                   int lineStyle, float width, float fringe, float strokeThr, float lineLength)
{
    // Zeroed fields carry meaning below: a scissor matrix left at zero belongs to the disabled
    // scissor, and a feather of zero gives a gradient with no ramp.
    std::memset (frag, 0, sizeof (*frag));

    const CanvasColour inner = premultiplied (paint->innerColor), outer = premultiplied (paint->outerColor);
    std::memcpy (frag->innerCol, &inner, sizeof (frag->innerCol));
    std::memcpy (frag->outerCol, &outer, sizeof (frag->outerCol));
    frag->lineStyle = lineStyle;
    frag->radius = paint->radius;
    // For line style 2 the shader repeats its pattern every radius units, so dashOffset is a
    // fraction of one period: radius 8 and dashOffset 0.25 shift the pattern by 2.
    frag->offset = paint->radius * paint->dashOffset;

    // A negative extent means no scissor. The matrix stays zero, so the shader maps every point to
    // q = 0 and gets 0.5 - (0 - 1) * 1 = 1.5 on both axes, which clamps to 1: full coverage
    // everywhere.
    if (scissor->extent[0] < -0.5f || scissor->extent[1] < -0.5f)
    {
        frag->scissorExt[0] = frag->scissorExt[1] = 1.0f;
        frag->scissorScale[0] = frag->scissorScale[1] = 1.0f;
        frag->scissorRadius = 0.0f;
    }
    else
    {
        // The shader needs the way back from canvas to scissor space, where the clip is a
        // rectangle centred on the origin with half-sizes equal to the extent, hence the inverse.
        float inv[6];
        canvasTransformInverse (inv, scissor->xform);
        xformToMat3x4 (frag->scissorMat, inv);
        frag->scissorExt[0] = scissor->extent[0];
        frag->scissorExt[1] = scissor->extent[1];
        const float* m = scissor->xform;
        // Turns distances in scissor space back into fringe widths so that the clip edge stays one
        // fringe wide under scaling. With a scale of 2 and a fringe of 1 the factor is 2: the mask
        // falls from 1 to 0 over 0.5 scissor units, which is 1 canvas unit.
        frag->scissorScale[0] = std::sqrt (m[0] * m[0] + m[2] * m[2]) / fringe;
        frag->scissorScale[1] = std::sqrt (m[1] * m[1] + m[3] * m[3]) / fringe;
        frag->scissorRadius = scissor->radius;
    }

    frag->extent[0] = paint->extent[0];
    frag->extent[1] = paint->extent[1];
    // The steepness of the antialiased edge. A width of 4 with a fringe of 1 gives 2.5: the mask
    // reaches 1 at 1 / 2.5 = 0.4 of the way from the edge to the centre line, and 0.4 of the 2.5
    // unit half-width is one fringe.
    frag->strokeMult = (width * 0.5f + fringe * 0.5f) / fringe;
    frag->strokeThr = strokeThr;

    float invxform[6];
    if (paint->image != 0)
    {
        const CanvasGlTexture* tex = canvasGlFindTexture (gl, paint->image);
        if (tex == nullptr)
            return;   // type 0 with a zero paint matrix and zero feather: draws nothing useful

        // Mirrors the image about its horizontal middle: shift by minus half the height, negate y,
        // shift back, then apply the paint's transform. With a height of 100, y = 10 becomes 90.
        // The steps are built from last to first, since each multiply puts a new transform in
        // front of the product so far.
        if ((tex->flags & canvas::imageFlipY) != 0)
        {
            float m1[6], m2[6];
            canvasTransformIdentity (m1);
            m1[5] = frag->extent[1] * 0.5f;
            canvasTransformMultiply (m1, paint->xform);
            canvasTransformIdentity (m2);
            m2[3] = -1.0f;
            canvasTransformMultiply (m2, m1);
            canvasTransformIdentity (m1);
            m1[5] = -frag->extent[1] * 0.5f;
            canvasTransformMultiply (m1, m2);
            canvasTransformInverse (invxform, m1);
        }
        else
        {
            canvasTransformInverse (invxform, paint->xform);
        }
        frag->type = canvasgl::paintImage;
        // Tells the shader how to read a texel: 0 uses it as it is, 1 multiplies the colour by
        // alpha first, and 2 spreads the single red channel over all four components.
        if (tex->type == canvas::textureRgba)
            frag->texType = (tex->flags & canvas::imagePremultiplied) != 0 ? 0 : 1;
        else
            frag->texType = 2;
    }
    else if (paint->roundedRectOutline)
    {
        // These branches are tried in order, so an image wins over the outline flag, the outline
        // over a double stroke, and that over a dot pattern.
        frag->type = canvasgl::paintRoundedRectOutline;
        canvasTransformInverse (invxform, paint->xform);
        frag->radius = paint->radius;
    }
    else if (paint->doubleStroke)
    {
        frag->type = canvasgl::paintDoubleStroke;
        frag->lineLength = lineLength;
        frag->feather = paint->feather;
        canvasTransformInverse (invxform, paint->xform);
    }
    else if (paint->dotPattern)
    {
        frag->type = canvasgl::paintDotPattern;
        frag->feather = paint->feather;
        frag->patternSize = paint->patternSize;
        canvasTransformInverse (invxform, paint->xform);
    }
    else
    {
        // Equal colours need no gradient distance. Only line style 1 takes the short cut here;
        // fills pass style 0 and get their plain type at the end of renderFill.
        const bool plain = lineStyle == 1 && coloursEqual (paint->innerColor, paint->outerColor);
        frag->type = plain ? canvasgl::paintPlainColour : canvasgl::paintGradient;
        if (! plain)
            frag->feather = paint->feather;
        canvasTransformInverse (invxform, paint->xform);
    }

    xformToMat3x4 (frag->paintMat, invxform);
}

// Offsets are in bytes because blocks are fragSize apart, not sizeof (CanvasGlFragUniforms). The
// pointer is good only until the next allocFragUniforms, which may move the store.
CanvasGlFragUniforms* fragAt (CanvasGlContext* gl, int offsetBytes)
{
    return reinterpret_cast<CanvasGlFragUniforms*> (&gl->uniforms[offsetBytes]);
}

// Appends a zeroed call. The pointer stays valid while paths, vertices and uniforms are allocated,
// as those live in other arrays, but the next allocCall may move it.
CanvasGlCall* allocCall (CanvasGlContext* gl)
{
    const int index = appendElements (gl->calls, gl->ccalls, gl->ncalls, 1, 128);
    if (index < 0)
        return nullptr;
    CanvasGlCall* call = &gl->calls[index];
    std::memset (call, 0, sizeof (*call));
    return call;
}

int allocPaths (CanvasGlContext* gl, int n)
{
    return appendElements (gl->paths, gl->cpaths, gl->npaths, n, 128);
}

int allocVerts (CanvasGlContext* gl, int n)
{
    return appendElements (gl->verts, gl->cverts, gl->nverts, n, 4096);
}

/** Returns the byte offset of n new blocks, or -1. Blocks are fragSize bytes apart (the
    uniform-buffer offset alignment), so the store grows in blocks rather than in a type. */
int allocFragUniforms (CanvasGlContext* gl, int n)
{
    // Here capacity and count are in blocks while the returned offset is in bytes: with a fragSize
    // of 256 and three blocks in use, the next one starts at 768.
    const auto structSize = static_cast<std::size_t> (gl->fragSize);
    void* store = gl->uniforms;
    const bool grown = growStore (store, gl->cuniforms, gl->nuniforms + n, 128, structSize);
    gl->uniforms = static_cast<unsigned char*> (store);
    if (! grown)
        return -1;
    const int offset = gl->nuniforms * gl->fragSize;
    // Clears the whole stride and not just the struct, so the padding that is uploaded with it
    // holds zeros.
    std::memset (&gl->uniforms[offset], 0, structSize * static_cast<std::size_t> (n));
    gl->nuniforms += n;
    return offset;
}

// An upper bound for the vertices that the paths need. renderFill copies both parts, renderStroke
// only the stroke part, in which case the rest of the reservation goes unused until the queue is
// emptied.
int maxVertCount (const CanvasPath* paths, int npaths)
{
    int count = 0;
    for (int i = 0; i < npaths; ++i)
        count += paths[i].nfill + paths[i].nstroke;
    return count;
}

//==============================================================================
int renderCreate (void* uptr);
int renderCreateTexture (void* uptr, int type, int w, int h, int imageFlags, const unsigned char* data);
void renderFlush (void* uptr);
void renderDelete (void* uptr);

int renderDeleteTexture (void* uptr, int image)
{
    CanvasGlContext* gl = ctxOf (uptr);
    CanvasGlTexture* tex = canvasGlFindTexture (gl, image);
    if (tex == nullptr)
        return 0;
    // A texture flagged imageNoDelete only loses its slot here; the GL object lives on.
    if (tex->tex != 0 && (tex->flags & canvas::imageNoDelete) == 0)
        glDeleteTextures (1, &tex->tex);
    // An id of 0 marks the slot as free, and renderCreateTexture looks for exactly that. The table
    // itself does not shrink.
    std::memset (tex, 0, sizeof (*tex));
    return 1;
}

int renderUpdateTexture (void* uptr, int image, int x, int y, int w, int h, const unsigned char* data)
{
    CanvasGlContext* gl = ctxOf (uptr);
    CanvasGlTexture* tex = canvasGlFindTexture (gl, image);
    if (tex == nullptr)
        return 0;

    // Binds directly instead of through bindTexture. Since the function ends with texture 0 bound,
    // as renderFlush and renderCreateTexture do, the cached binding still agrees with GL.
    glBindTexture (GL_TEXTURE_2D, tex->tex);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    // data points to the whole image, not to the rectangle. The row length and the two skips make
    // GL read the w x h part at (x, y) from it: for x = 10, y = 2 in a 64 wide image, reading
    // starts at pixel 2 * 64 + 10 = 138.
    glPixelStorei (GL_UNPACK_ROW_LENGTH, tex->width);
    glPixelStorei (GL_UNPACK_SKIP_PIXELS, x);
    glPixelStorei (GL_UNPACK_SKIP_ROWS, y);
    const GLenum format = tex->type == canvas::textureRgba ? GL_RGBA : GL_RED;
    glTexSubImage2D (GL_TEXTURE_2D, 0, x, y, w, h, format, GL_UNSIGNED_BYTE, data);
    // Pixel store settings belong to the GL context and would distort later uploads by other code,
    // so they return to GL's defaults.
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei (GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei (GL_UNPACK_SKIP_ROWS, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
    return 1;
}

int renderGetTextureSize (void* uptr, int image, int* w, int* h)
{
    // For an unknown image w and h are left untouched; only the return value tells the caller.
    const CanvasGlTexture* tex = canvasGlFindTexture (ctxOf (uptr), image);
    if (tex == nullptr)
        return 0;
    *w = tex->width;
    *h = tex->height;
    return 1;
}

unsigned int renderTextureHandle (void* uptr, int image)
{
    const CanvasGlTexture* tex = canvasGlFindTexture (ctxOf (uptr), image);
    // An unknown image gives all bits set and not 0, because 0 is GL's name for no texture.
    return tex != nullptr ? tex->tex : 0xFFFFFFFFu;
}

// Only remembers the size; it reaches the shader at the flush, so the last size set applies to all
// calls of the frame. The unnamed argument has no effect here.
void renderViewport (void* uptr, float width, float height, float)
{
    CanvasGlContext* gl = ctxOf (uptr);
    gl->view[0] = width;
    gl->view[1] = height;
}

// Only the counts go back to zero. The arrays keep their capacity, so later frames of similar size
// need no allocation.
void renderCancel (void* uptr)
{
    CanvasGlContext* gl = ctxOf (uptr);
    gl->nverts = 0;
    gl->npaths = 0;
    gl->ncalls = 0;
    gl->nuniforms = 0;
}

// Queues one filled shape. Vertices, paths and paint are copied or converted, so the caller's
// arrays need to last only for this call. A shape of one convex path is drawn directly; anything
// else takes the stencil route of drawFill, which needs a covering quad and a second uniform
// block.
void renderFill (void* uptr, const CanvasPaint* paint, CanvasCompositeOperation op, const CanvasScissor* scissor,
                 float fringe, const float* bounds, const CanvasPath* paths, int npaths)
{
    CanvasGlContext* gl = ctxOf (uptr);
    CanvasGlCall* call = allocCall (gl);
    if (call == nullptr)
        return;

    call->type = canvasgl::callFill;
    // The four corners of the covering quad, drawn as a triangle strip.
    call->triangleCount = 4;
    call->pathOffset = allocPaths (gl, npaths);
    if (call->pathOffset == -1)
    {
        // Taking back the count drops the half-built call. After the later failures, paths or
        // vertices already reserved for it simply stay unused until renderCancel resets the
        // counts.
        --gl->ncalls;
        return;
    }
    call->pathCount = npaths;
    call->image = paint->image;
    setBlend (*call, op);

    // A triangle fan covers a convex outline without overlaps, so no pixel is blended twice and
    // neither the stencil nor the quad is needed.
    if (npaths == 1 && paths[0].convex)
    {
        call->type = canvasgl::callConvexFill;
        call->triangleCount = 0;
    }

    const int maxverts = maxVertCount (paths, npaths) + call->triangleCount;
    int offset = allocVerts (gl, maxverts);
    if (offset == -1)
    {
        --gl->ncalls;
        return;
    }

    for (int i = 0; i < npaths; ++i)
    {
        CanvasGlPath* copy = &gl->paths[call->pathOffset + i];
        const CanvasPath* path = &paths[i];
        std::memset (copy, 0, sizeof (*copy));
        if (path->nfill > 0)
        {
            // Offsets count vertices from the start of the frame's shared array, which is the unit
            // glDrawArrays takes. They stay correct when the array moves.
            copy->fillOffset = offset;
            copy->fillCount = path->nfill;
            std::memcpy (&gl->verts[offset], path->fill, sizeof (CanvasVertex) * static_cast<std::size_t> (path->nfill));
            offset += path->nfill;
        }
        if (path->nstroke > 0)
        {
            copy->strokeOffset = offset;
            copy->strokeCount = path->nstroke;
            std::memcpy (&gl->verts[offset], path->stroke, sizeof (CanvasVertex) * static_cast<std::size_t> (path->nstroke));
            offset += path->nstroke;
        }
    }

    if (call->type == canvasgl::callFill)
    {
        // The quad follows directly after the last path's vertices, in the four places that
        // maxverts added for it.
        call->triangleOffset = offset;
        CanvasVertex* quad = &gl->verts[call->triangleOffset];
        // The corner order gives counter-clockwise triangles after the vertex shader's y flip;
        // reversed, they would be culled. The texture coordinate (0.5, 1) is the middle of a
        // stroke, so the edge mask is 1 and the quad's inside gets full coverage.
        quad[0] = { bounds[2], bounds[3], 0.5f, 1.0f, 0.0f, 0.0f };
        quad[1] = { bounds[2], bounds[1], 0.5f, 1.0f, 0.0f, 0.0f };
        quad[2] = { bounds[0], bounds[3], 0.5f, 1.0f, 0.0f, 0.0f };
        quad[3] = { bounds[0], bounds[1], 0.5f, 1.0f, 0.0f, 0.0f };

        // Both blocks come from a single allocation, so fetching the first pointer and then
        // filling the second block involves no move of the store. Block 0 serves the stencil pass,
        // block 1 the colour passes.
        call->uniformOffset = allocFragUniforms (gl, 2);
        if (call->uniformOffset == -1)
        {
            --gl->ncalls;
            return;
        }
        CanvasGlFragUniforms* stencil = fragAt (gl, call->uniformOffset);
        stencil->strokeThr = -1.0f;
        stencil->type = canvasgl::paintStencil;
        convertPaint (gl, fragAt (gl, call->uniformOffset + gl->fragSize), paint, scissor, 0, fringe, fringe, -1.0f, 0.0f);
    }
    else
    {
        call->uniformOffset = allocFragUniforms (gl, 1);
        if (call->uniformOffset == -1)
        {
            --gl->ncalls;
            return;
        }
        convertPaint (gl, fragAt (gl, call->uniformOffset), paint, scissor, 0, fringe, fringe, -1.0f, 0.0f);
    }

    // Runs after convertPaint because it overrides the type chosen there: the outline flag wins
    // even over an image, and an imageless fill with two equal colours becomes plain.
    CanvasGlFragUniforms* frag = fragAt (gl, call->uniformOffset + (call->type == canvasgl::callFill ? gl->fragSize : 0));
    if (paint->roundedRectOutline)
        frag->type = canvasgl::paintRoundedRectOutline;
    else if (paint->image == 0 && coloursEqual (paint->innerColor, paint->outerColor))
        frag->type = canvasgl::paintPlainColour;
}

// Queues the stroke strips of the paths; their fill vertices are ignored. With stencilStrokes the
// paint is converted twice, and the blocks differ only in the threshold below which the shader
// discards a fragment.
void renderStroke (void* uptr, const CanvasPaint* paint, CanvasCompositeOperation op, const CanvasScissor* scissor,
                   int lineStyle, float fringe, float strokeWidth, float lineLength, const CanvasPath* paths, int npaths)
{
    CanvasGlContext* gl = ctxOf (uptr);
    CanvasGlCall* call = allocCall (gl);
    if (call == nullptr)
        return;

    call->type = canvasgl::callStroke;
    call->pathOffset = allocPaths (gl, npaths);
    if (call->pathOffset == -1)
    {
        --gl->ncalls;
        return;
    }
    call->pathCount = npaths;
    call->image = paint->image;
    setBlend (*call, op);

    int offset = allocVerts (gl, maxVertCount (paths, npaths));
    if (offset == -1)
    {
        --gl->ncalls;
        return;
    }

    for (int i = 0; i < npaths; ++i)
    {
        CanvasGlPath* copy = &gl->paths[call->pathOffset + i];
        std::memset (copy, 0, sizeof (*copy));
        if (paths[i].nstroke > 0)
        {
            copy->strokeOffset = offset;
            copy->strokeCount = paths[i].nstroke;
            std::memcpy (&gl->verts[offset], paths[i].stroke, sizeof (CanvasVertex) * static_cast<std::size_t> (paths[i].nstroke));
            offset += paths[i].nstroke;
        }
    }

    const bool stencil = (gl->flags & canvas::stencilStrokes) != 0;
    call->uniformOffset = allocFragUniforms (gl, stencil ? 2 : 1);
    if (call->uniformOffset == -1)
    {
        --gl->ncalls;
        return;
    }
    // The mask is at least 0, so a threshold of -1 discards nothing and the soft edges are kept.
    convertPaint (gl, fragAt (gl, call->uniformOffset), paint, scissor, lineStyle, strokeWidth, fringe, -1.0f, lineLength);
    // The second block's threshold is 1 - 0.5 / 255, about 0.998, so only fragments with
    // practically full coverage survive. drawStroke uses this block first, for the solid core.
    if (stencil)
        convertPaint (gl, fragAt (gl, call->uniformOffset + gl->fragSize), paint, scissor, lineStyle, strokeWidth, fringe,
                      1.0f - 0.5f / 255.0f, lineLength);
}

// Queues loose triangles, three vertices each, without paths. The vertices go in as given, so
// their texture coordinates decide what is sampled when textured is set.
void renderTriangles (void* uptr, const CanvasPaint* paint, CanvasCompositeOperation op, const CanvasScissor* scissor,
                      const CanvasVertex* verts, int nverts, float fringe, int textured)
{
    CanvasGlContext* gl = ctxOf (uptr);
    CanvasGlCall* call = allocCall (gl);
    if (call == nullptr)
        return;

    call->type = canvasgl::callTriangles;
    call->image = paint->image;
    setBlend (*call, op);

    call->triangleOffset = allocVerts (gl, nverts);
    if (call->triangleOffset == -1)
    {
        --gl->ncalls;
        return;
    }
    call->triangleCount = nverts;
    std::memcpy (&gl->verts[call->triangleOffset], verts, sizeof (CanvasVertex) * static_cast<std::size_t> (nverts));

    call->uniformOffset = allocFragUniforms (gl, 1);
    if (call->uniformOffset == -1)
    {
        --gl->ncalls;
        return;
    }
    // Overrides the type that convertPaint chose, so that the shader samples at the vertices' own
    // coordinates and not at a position computed from the paint's transform. The texType set by
    // convertPaint still applies.
    CanvasGlFragUniforms* frag = fragAt (gl, call->uniformOffset);
    convertPaint (gl, frag, paint, scissor, 0, 1.0f, fringe, -1.0f, 0.0f);
    if (textured)
        frag->type = canvasgl::paintTexturedTriangles;
}

//==============================================================================
void bindTexture (CanvasGlContext* gl, unsigned int tex)
{
    // This and the next three setters skip GL calls that would change nothing. They work only
    // while the cached fields match the real state, which is why renderFlush sets both before the
    // first call.
    if (gl->boundTexture != tex)
    {
        gl->boundTexture = tex;
        glBindTexture (GL_TEXTURE_2D, tex);
    }
}

void setStencilMask (CanvasGlContext* gl, unsigned int mask)
{
    if (gl->stencilMask != mask)
    {
        gl->stencilMask = mask;
        glStencilMask (mask);
    }
}

void setStencilFunc (CanvasGlContext* gl, GLenum func, int ref, unsigned int mask)
{
    if (gl->stencilFunc != func || gl->stencilFuncRef != ref || gl->stencilFuncMask != mask)
    {
        gl->stencilFunc = func;
        gl->stencilFuncRef = ref;
        gl->stencilFuncMask = mask;
        glStencilFunc (func, ref, mask);
    }
}

void setBlendState (CanvasGlContext* gl, const CanvasGlCall& call)
{
    if (gl->blendSrcRGB != call.blendSrcRGB || gl->blendDstRGB != call.blendDstRGB
        || gl->blendSrcAlpha != call.blendSrcAlpha || gl->blendDstAlpha != call.blendDstAlpha)
    {
        gl->blendSrcRGB = call.blendSrcRGB;
        gl->blendDstRGB = call.blendDstRGB;
        gl->blendSrcAlpha = call.blendSrcAlpha;
        gl->blendDstAlpha = call.blendDstAlpha;
        glBlendFuncSeparate (call.blendSrcRGB, call.blendDstRGB, call.blendSrcAlpha, call.blendDstAlpha);
    }
}

// Selects a call's uniform block and texture for the draws that follow. It binds fragBindBytes and
// not fragSize: the former is what the block needs, the latter is the distance to the next block.
void setUniforms (CanvasGlContext* gl, int uniformOffset, int image)
{
    glBindBufferRange (GL_UNIFORM_BUFFER, fragBindingPoint, gl->fragBuf, uniformOffset, gl->fragBindBytes);

    const CanvasGlTexture* tex = image != 0 ? canvasGlFindTexture (gl, image) : nullptr;
    // Image 0 and ids no longer in the table fall back to the 1 x 1 texture made by renderCreate,
    // so the sampler has something bound even for paints without an image.
    if (tex == nullptr)
        tex = canvasGlFindTexture (gl, gl->dummyTexture);
    bindTexture (gl, tex != nullptr ? tex->tex : 0);
}

// Fills arbitrary paths by the non-zero rule in three passes: count windings in the stencil, draw
// the soft edges outside, then paint the quad where the count is not zero. The stencil must be
// zero under the shape on entry, and the last pass restores that within the bounds.
void drawFill (CanvasGlContext* gl, const CanvasGlCall& call)
{
    const CanvasGlPath* paths = &gl->paths[call.pathOffset];

    glEnable (GL_STENCIL_TEST);
    setStencilMask (gl, 0xff);
    setStencilFunc (gl, GL_ALWAYS, 0, 0xff);
    // The first pass writes only the stencil, so the fans, which may overlap and stick out of a
    // concave outline, leave no colour behind.
    glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    setUniforms (gl, call.uniformOffset, 0);
    // Front faces add one and back faces take one away. Two nested paths wound the same way give 2
    // inside the inner one, which is filled; wound opposite ways they give 0, a hole. The wrapping
    // forms let a count pass below zero and come back.
    glStencilOpSeparate (GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate (GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    // With culling on, the back faces would be dropped and their decrements lost.
    glDisable (GL_CULL_FACE);
    for (int i = 0; i < call.pathCount; ++i)
        glDrawArrays (GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
    glEnable (GL_CULL_FACE);

    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    setUniforms (gl, call.uniformOffset + gl->fragSize, call.image);

    // The fringe is drawn only where the count is 0, just outside the filled area. Otherwise its
    // translucent edge would be blended on top of pixels that the quad paints as well.
    if ((gl->flags & canvas::antiAlias) != 0)
    {
        setStencilFunc (gl, GL_EQUAL, 0x00, 0xff);
        glStencilOp (GL_KEEP, GL_KEEP, GL_KEEP);
        for (int i = 0; i < call.pathCount; ++i)
            glDrawArrays (GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    }

    setStencilFunc (gl, GL_NOTEQUAL, 0x0, 0xff);
    // Zeroes the stencil whether the test passes or fails, so the whole quad area is ready for the
    // next fill. Counts outside the bounds would survive and spoil it, so the bounds have to
    // enclose every path.
    glStencilOp (GL_ZERO, GL_ZERO, GL_ZERO);
    glDrawArrays (GL_TRIANGLE_STRIP, call.triangleOffset, call.triangleCount);
    glDisable (GL_STENCIL_TEST);
}

void drawConvexFill (CanvasGlContext* gl, const CanvasGlCall& call)
{
    const CanvasGlPath* paths = &gl->paths[call.pathOffset];
    setUniforms (gl, call.uniformOffset, call.image);
    for (int i = 0; i < call.pathCount; ++i)
    {
        glDrawArrays (GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
        // The strip holds the antialiased rim; a path without one, such as when edges are not
        // smoothed, has a count of 0.
        if (paths[i].strokeCount > 0)
            glDrawArrays (GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    }
}

void drawStroke (CanvasGlContext* gl, const CanvasGlCall& call)
{
    const CanvasGlPath* paths = &gl->paths[call.pathOffset];

    // A stroke strip may cross itself, and a translucent colour would then darken at the overlap.
    // The stencil limits each pixel to one core draw.
    if ((gl->flags & canvas::stencilStrokes) != 0)
    {
        glEnable (GL_STENCIL_TEST);
        setStencilMask (gl, 0xff);

        // First pass, with the strict block: a pixel passes while its stencil is 0 and is then
        // raised to 1, which shuts out later parts of the strip. Discarded fragments do not touch
        // the stencil, so edge pixels stay at 0.
        setStencilFunc (gl, GL_EQUAL, 0x0, 0xff);
        glStencilOp (GL_KEEP, GL_KEEP, GL_INCR);
        setUniforms (gl, call.uniformOffset + gl->fragSize, call.image);
        for (int i = 0; i < call.pathCount; ++i)
            glDrawArrays (GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);

        // Second pass, with the normal block: the soft edges go to the pixels that the core left
        // at 0. The stencil is kept, so overlapping edges can still blend with each other.
        setUniforms (gl, call.uniformOffset, call.image);
        setStencilFunc (gl, GL_EQUAL, 0x00, 0xff);
        glStencilOp (GL_KEEP, GL_KEEP, GL_KEEP);
        for (int i = 0; i < call.pathCount; ++i)
            glDrawArrays (GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);

        // Third pass: the same strips again, without colour, to zero the stencil for the next
        // call. The block with threshold -1 is still bound, so no fragment is dropped by the
        // threshold and left uncleared.
        glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        setStencilFunc (gl, GL_ALWAYS, 0x0, 0xff);
        glStencilOp (GL_ZERO, GL_ZERO, GL_ZERO);
        for (int i = 0; i < call.pathCount; ++i)
            glDrawArrays (GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

        glDisable (GL_STENCIL_TEST);
    }
    else
    {
        // Without the stencil, pixels where the strip crosses itself are blended once per
        // crossing.
        setUniforms (gl, call.uniformOffset, call.image);
        for (int i = 0; i < call.pathCount; ++i)
            glDrawArrays (GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    }
}

void drawTriangles (CanvasGlContext* gl, const CanvasGlCall& call)
{
    setUniforms (gl, call.uniformOffset, call.image);
    glDrawArrays (GL_TRIANGLES, call.triangleOffset, call.triangleCount);
}

// Uploads everything queued since the last flush, replays it in order and empties the queue. Order
// is what puts later shapes on top, as depth testing is off.
void renderFlush (void* uptr)
{
    CanvasGlContext* gl = ctxOf (uptr);

    // A frame without calls leaves every piece of GL state as it found it.
    if (gl->ncalls > 0)
    {
        glUseProgram (gl->program);

        glEnable (GL_CULL_FACE);
        glCullFace (GL_BACK);
        glFrontFace (GL_CCW);
        glEnable (GL_BLEND);
        glDisable (GL_DEPTH_TEST);
        glDisable (GL_SCISSOR_TEST);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Sets the stencil and texture state directly and the cached fields to the same values,
        // because code outside this backend may have changed GL since the last flush.
        glStencilMask (0xffffffff);
        glStencilOp (GL_KEEP, GL_KEEP, GL_KEEP);
        glStencilFunc (GL_ALWAYS, 0, 0xffffffff);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, 0);
        gl->boundTexture = 0;
        gl->stencilMask = 0xffffffff;
        gl->stencilFunc = GL_ALWAYS;
        gl->stencilFuncRef = 0;
        gl->stencilFuncMask = 0xffffffff;
        // No stored call holds GL_INVALID_ENUM, so the first setBlendState always finds a
        // difference and really sets the blend.
        gl->blendSrcRGB = gl->blendDstRGB = gl->blendSrcAlpha = gl->blendDstAlpha = GL_INVALID_ENUM;

        glBindBuffer (GL_UNIFORM_BUFFER, gl->fragBuf);
        // One upload serves all calls; each of them later binds its own range. The size is blocks
        // times stride, so a 10 block frame with a stride of 256 sends 2560 bytes.
        glBufferData (GL_UNIFORM_BUFFER, static_cast<GLsizeiptr> (gl->nuniforms) * gl->fragSize, gl->uniforms, GL_STREAM_DRAW);

        glBindVertexArray (gl->vertArr);
        glBindBuffer (GL_ARRAY_BUFFER, gl->vertBuf);
        glBufferData (GL_ARRAY_BUFFER, static_cast<GLsizeiptr> (gl->nverts) * static_cast<GLsizeiptr> (sizeof (CanvasVertex)), gl->verts, GL_STREAM_DRAW);
        glEnableVertexAttribArray (0);
        glEnableVertexAttribArray (1);
        // A vertex starts with its two position floats, and the four texture floats follow, hence
        // the byte offset of two floats for attribute 1. With a buffer bound, the pointer
        // arguments are offsets into it.
        glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, sizeof (CanvasVertex), nullptr);
        glVertexAttribPointer (1, 4, GL_FLOAT, GL_FALSE, sizeof (CanvasVertex), reinterpret_cast<const void*> (2 * sizeof (float)));

        // The sampler reads texture unit 0, the unit made active above.
        glUniform1i (gl->locTex, 0);
        glUniform2fv (gl->locViewSize, 1, gl->view);

        glBindBuffer (GL_UNIFORM_BUFFER, gl->fragBuf);

        for (int i = 0; i < gl->ncalls; ++i)
        {
            const CanvasGlCall& call = gl->calls[i];
            setBlendState (gl, call);
            switch (call.type)
            {
                case canvasgl::callFill: drawFill (gl, call); break;
                case canvasgl::callConvexFill: drawConvexFill (gl, call); break;
                case canvasgl::callStroke: drawStroke (gl, call); break;
                case canvasgl::callTriangles: drawTriangles (gl, call); break;
                default: break;
            }
        }

        glDisableVertexAttribArray (0);
        glDisableVertexAttribArray (1);
        glBindVertexArray (0);
        // Culling and the bindings made here are released so that they do not leak into GL code
        // that runs afterwards. The last bindTexture also brings the cached texture back to 0,
        // which the texture functions count on.
        glDisable (GL_CULL_FACE);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
        glBindBuffer (GL_UNIFORM_BUFFER, 0);
        glUseProgram (0);
        bindTexture (gl, 0);
    }

    // Runs for an empty frame too, where it drops paths, vertices or blocks left by calls that
    // failed halfway.
    renderCancel (uptr);
}

int renderCreateTexture (void* uptr, int type, int w, int h, int imageFlags, const unsigned char* data)
{
    CanvasGlContext* gl = ctxOf (uptr);

    CanvasGlTexture* tex = nullptr;
    // Reuses the first slot freed by renderDeleteTexture before the table grows.
    for (int i = 0; i < gl->ntextures; ++i)
        if (gl->textures[i].id == 0)
        {
            tex = &gl->textures[i];
            break;
        }

    if (tex == nullptr)
    {
        if (gl->ntextures + 1 > gl->ctextures)
        {
            const int needed = gl->ntextures + 1;
            // The same growth rule as growStore with a minimum of 4: the capacity goes from 0 to
            // 4, and the fifth texture makes it 5 + 2 = 7. Growth moves the table, so texture
            // pointers fetched earlier become invalid.
            const int newCapacity = (needed > 4 ? needed : 4) + gl->ctextures / 2;
            auto* grown = static_cast<CanvasGlTexture*> (std::realloc (gl->textures, sizeof (CanvasGlTexture) * static_cast<std::size_t> (newCapacity)));
            if (grown == nullptr)
                return 0;
            gl->textures = grown;
            gl->ctextures = newCapacity;
        }
        tex = &gl->textures[gl->ntextures++];
    }

    std::memset (tex, 0, sizeof (*tex));
    // Ids count up from 1 and do not follow the slot, so an old id does not find a new texture
    // that took over its slot. 0 remains free to mean no image.
    tex->id = ++gl->textureId;
    glGenTextures (1, &tex->tex);
    tex->width = w;
    tex->height = h;
    tex->type = type;
    tex->flags = imageFlags;
    bindTexture (gl, tex->tex);

    // Rows are tightly packed; with GL's default alignment of 4, a single-channel image whose
    // width is not a multiple of 4 would come out skewed.
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, tex->width);
    glPixelStorei (GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei (GL_UNPACK_SKIP_ROWS, 0);

    // Null data is allowed by GL: it reserves storage with undefined contents, to be filled by a
    // later update.
    if (type == canvas::textureRgba)
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    else
        glTexImage2D (GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, data);

    const bool mipmaps = (imageFlags & canvas::imageGenerateMipmaps) != 0;
    const bool nearest = (imageFlags & canvas::imageNearest) != 0;
    GLint minFilter = nearest ? GL_NEAREST : GL_LINEAR;
    // Mipmap filters go only to the minifying side, since GL accepts none of them for
    // magnification.
    if (mipmaps)
        minFilter = nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (imageFlags & canvas::imageRepeatX) != 0 ? GLint (GL_REPEAT) : GLint (GL_CLAMP_TO_EDGE));
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (imageFlags & canvas::imageRepeatY) != 0 ? GLint (GL_REPEAT) : GLint (GL_CLAMP_TO_EDGE));

    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei (GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei (GL_UNPACK_SKIP_ROWS, 0);

    // The smaller levels are computed from level 0, so this has to follow the upload, while the
    // texture is still bound.
    if (mipmaps)
        glGenerateMipmap (GL_TEXTURE_2D);

    bindTexture (gl, 0);
    return tex->id;
}

// Prepares the GL side: program, uniform locations, buffers, block size and the fallback texture.
// Returns 0 on failure and leaves what exists in the context, where renderDelete finds it by its
// non-zero names.
int renderCreate (void* uptr)
{
    CanvasGlContext* gl = ctxOf (uptr);
    // Smoothing is decided when the shader is compiled; changing the flag afterwards would not
    // change the shader's edge handling.
    const char* opts = (gl->flags & canvas::antiAlias) != 0 ? "#define EDGE_AA 1\n" : "";

    // GL entry points are loaded at run time, so a null one means that the functions are not
    // loaded or that the driver lacks them.
    if (glCreateProgram == nullptr || glBindBufferRange == nullptr)
        return 0;
    if (! createShader (gl, "shader", opts))
        return 0;

    gl->locViewSize = glGetUniformLocation (gl->program, "viewSize");
    gl->locTex = glGetUniformLocation (gl->program, "tex");
    gl->fragBlockIndex = glGetUniformBlockIndex (gl->program, "frag");
    if (gl->fragBlockIndex == GL_INVALID_INDEX)
        return 0;

    glGenVertexArrays (1, &gl->vertArr);
    glGenBuffers (1, &gl->vertBuf);
    glUniformBlockBinding (gl->program, gl->fragBlockIndex, fragBindingPoint);
    glGenBuffers (1, &gl->fragBuf);

    GLint blockDataSize = 0;
    // The driver is asked for the size of the block, and the alignment that offsets passed to
    // glBindBufferRange must respect; the stride follows from both.
    glGetActiveUniformBlockiv (gl->program, gl->fragBlockIndex, GL_UNIFORM_BLOCK_DATA_SIZE, &blockDataSize);
    GLint align = 0;
    glGetIntegerv (GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    gl->fragSize = canvasGlFragSize (blockDataSize, align);
    // The same maximum as in canvasGlFragSize before rounding, so a bound range never reaches
    // beyond its own stride, not even for the last block in the buffer.
    gl->fragBindBytes = blockDataSize > canvasgl::fragUniformBytes ? blockDataSize : canvasgl::fragUniformBytes;

    if (gl->vertArr == 0 || gl->vertBuf == 0 || gl->fragBuf == 0)
        return 0;

    gl->dummyTexture = renderCreateTexture (gl, canvas::textureAlpha, 1, 1, 0, nullptr);
    if (gl->dummyTexture == 0)
        return 0;

    glFinish();
    return 1;
}

// Frees the GL objects and then the context itself, so uptr is dangling afterwards. The zero
// checks let it clean up a context whose renderCreate failed early or did not run. The GL context
// that owns the objects has to be current.
void renderDelete (void* uptr)
{
    CanvasGlContext* gl = ctxOf (uptr);
    if (gl == nullptr)
        return;

    if (gl->program != 0)
        glDeleteProgram (gl->program);
    if (gl->vertexShader != 0)
        glDeleteShader (gl->vertexShader);
    if (gl->fragmentShader != 0)
        glDeleteShader (gl->fragmentShader);
    if (gl->fragBuf != 0)
        glDeleteBuffers (1, &gl->fragBuf);
    if (gl->vertArr != 0)
        glDeleteVertexArrays (1, &gl->vertArr);
    if (gl->vertBuf != 0)
        glDeleteBuffers (1, &gl->vertBuf);

    // Free slots have a texture name of 0 and are skipped, as are textures flagged imageNoDelete.
    for (int i = 0; i < gl->ntextures; ++i)
        if (gl->textures[i].tex != 0 && (gl->textures[i].flags & canvas::imageNoDelete) == 0)
            glDeleteTextures (1, &gl->textures[i].tex);

    // The arrays came from realloc and the context from new, so each goes back the matching way.
    std::free (gl->textures);
    std::free (gl->paths);
    std::free (gl->verts);
    std::free (gl->uniforms);
    std::free (gl->calls);
    delete gl;
}
} // namespace

//==============================================================================
int canvasGlFragSize (int blockDataSize, int offsetAlignment)
{
    // Rounds the block size up to a multiple of the alignment. A size of 300 with an alignment of
    // 256 gives (300 + 255) / 256 = 2, times 256 = 512. An alignment of 0 or less counts as 4.
    const int align = offsetAlignment > 0 ? offsetAlignment : 4;
    const int size = blockDataSize > canvasgl::fragUniformBytes ? blockDataSize : canvasgl::fragUniformBytes;
    return ((size + align - 1) / align) * align;
}

CanvasGlContext* canvasGlCreateContext (int flags)
{
    // The braces zero every counter, pointer and GL name, which growStore and renderDelete rely
    // on.
    auto* gl = new (std::nothrow) CanvasGlContext {};
    if (gl != nullptr)
    {
        gl->flags = flags;
        // A provisional stride, so that calls can be queued and inspected without GL; renderCreate
        // replaces it with the driver's values.
        gl->fragSize = canvasGlFragSize (0, 0);
        gl->fragBindBytes = canvasgl::fragUniformBytes;
    }
    return gl;
}

// Wires the callbacks to ctx, which must not be null. The destroy entry deletes ctx, so whoever
// calls it ends the context's life.
VectorCanvasBackend canvasGlBackend (CanvasGlContext* ctx)
{
    VectorCanvasBackend b;
    b.userPtr = ctx;
    b.edgeAntiAlias = (ctx->flags & canvas::antiAlias) != 0 ? 1 : 0;
    b.create = renderCreate;
    b.createTexture = renderCreateTexture;
    b.deleteTexture = renderDeleteTexture;
    b.updateTexture = renderUpdateTexture;
    b.getTextureSize = renderGetTextureSize;
    b.textureHandle = renderTextureHandle;
    b.viewport = renderViewport;
    b.cancel = renderCancel;
    b.flush = renderFlush;
    b.fill = renderFill;
    b.stroke = renderStroke;
    b.triangles = renderTriangles;
    b.destroy = renderDelete;
    return b;
}

CanvasGlTexture* canvasGlFindTexture (CanvasGlContext* ctx, int image)
{
    // Free slots carry id 0, so without this check a search for 0 would return one of them.
    if (image == 0)
        return nullptr;
    for (int i = 0; i < ctx->ntextures; ++i)
        if (ctx->textures[i].id == image)
            return &ctx->textures[i];
    return nullptr;
}

const CanvasGlFragUniforms* canvasGlCallUniforms (const CanvasGlContext* ctx, const CanvasGlCall& call, int index)
{
    // Index 0 is the call's first block. A stencilled fill keeps its paint in block 1, and a
    // stencilled stroke its strict threshold; other calls have just block 0.
    return reinterpret_cast<const CanvasGlFragUniforms*> (&ctx->uniforms[call.uniformOffset + index * ctx->fragSize]);
}

CanvasGlContext* canvasGlContextOf (VectorCanvas* c)
{
    // The create callback identifies the canvas: only with this backend's function is userPtr
    // known to be a CanvasGlContext, so any other canvas gives null.
    return c != nullptr && c->params.create == renderCreate ? static_cast<CanvasGlContext*> (c->params.userPtr) : nullptr;
}

void canvasGlSetFragmentSourceForTesting (const char* source)
{
    // Only the pointer is stored, so the text has to stay alive until createShader has used it.
    // Null brings the built-in shader back.
    fragmentSourceOverride.store (source);
}

VectorCanvas* canvasCreate (int flags)
{
    CanvasGlContext* gl = canvasGlCreateContext (flags);
    if (gl == nullptr)
        return nullptr;
    return canvasCreateWithBackend (canvasGlBackend (gl));
}
