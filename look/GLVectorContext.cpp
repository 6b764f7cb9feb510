/*
 * Draws antialiased rectangles, filled with a colour or an image, through OpenGL. Between
 * beginFrame and endFrame nothing is drawn: rect collects transformed corners in the path, and
 * fill turns the path into vertices, shapes and a call that carries its own copy of the uniforms.
 * endFrame uploads all the vertices at once and replays the calls in the order they were made. A
 * stack of states holds the transform, scissor and paint that rect and fill read. The GL context
 * must be current for creation, endFrame, the image functions and destruction, but not for the
 * recording in between.
 */
#include "look/GLVectorContext.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cmath>

namespace cmn
{
using namespace juce::gl;

namespace
{
// Positions arrive in drawing units; the fragment stage gets them back to place
// the scissor and the image, and the coverage that fades the edge out.
const char* const vertexShaderSource = R"(#version 150 core
uniform vec2 viewSize;
in vec2 position;
in float coverage;
out vec2 drawingPos;
out float edgeCoverage;
void main()
{
    drawingPos = position;
    edgeCoverage = coverage;
    gl_Position = vec4 (2.0 * position.x / viewSize.x - 1.0, 1.0 - 2.0 * position.y / viewSize.y, 0.0, 1.0);
}
)";

// The scissor is a centred rectangle in its own space: a fragment's distance
// outside it, scaled to device pixels, fades the coverage over one pixel.
const char* const fragmentShaderSource = R"(#version 150 core
uniform mat3 scissorMatrix;
uniform vec2 scissorExtent;
uniform vec2 scissorScale;
uniform mat3 paintMatrix;
uniform vec2 paintExtent;
uniform vec4 colour;
uniform int useImage;
uniform sampler2D image;
in vec2 drawingPos;
in float edgeCoverage;
out vec4 fragColour;

float insideScissor()
{
    vec2 outside = abs ((scissorMatrix * vec3 (drawingPos, 1.0)).xy) - scissorExtent;
    vec2 inside = clamp (vec2 (0.5) - outside * scissorScale, 0.0, 1.0);
    return inside.x * inside.y;
}

void main()
{
    vec4 c = colour;
    if (useImage != 0)
    {
        vec4 texel = texture (image, (paintMatrix * vec3 (drawingPos, 1.0)).xy / paintExtent);
        c = vec4 (texel.rgb * texel.a, texel.a) * colour.a;
    }
    fragColour = c * (edgeCoverage * insideScissor());
}
)";

/** A 3x3 matrix in GL's column order. */
void toColumns (const juce::AffineTransform& t, float* out) noexcept
{
    // Each group of three is a column, so the uniform calls pass GL_FALSE for transposing. A move
    // by (5, 7) becomes 1 0 0, 0 1 0, 5 7 1.
    const float m[9] = { t.mat00, t.mat10, 0.0f, t.mat01, t.mat11, 0.0f, t.mat02, t.mat12, 1.0f };
    std::copy (m, m + 9, out);
}

// Returns 0 on failure, with the shader object already deleted, so a caller has only the non-zero
// results to release.
GLuint compileShader (GLenum type, const char* source)
{
    const auto shader = glCreateShader (type);
    glShaderSource (shader, 1, &source, nullptr);
    glCompileShader (shader);

    GLint ok = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &ok);

    if (ok == GL_TRUE)
        return shader;

    GLchar log[1024] = {};
    glGetShaderInfoLog (shader, (GLsizei) sizeof (log) - 1, nullptr, log);
    DBG ("vector shader failed to compile: " << log);
    glDeleteShader (shader);
    return 0;
}

// glGetError hands back one recorded error per call, so the queue is drained in a loop.
// createImageRGBA relies on this to tell its own errors from older ones.
void clearGLErrors() noexcept
{
    // Bounded: a lost context may keep reporting an error.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}
}

// Gives 0 if GL rejects the name and writes nothing; as a binding to restore, 0 means none.
GLint getInteger (GLenum name) noexcept
{
    GLint value = 0;
    glGetIntegerv (name, &value);
    return value;
}
} // namespace

//==============================================================================
std::unique_ptr<GLVectorContext> GLVectorContext::create()
{
    // Owned before it is initialised, so that a failure half way runs the destructor over whatever
    // was already made.
    std::unique_ptr<GLVectorContext> context (new GLVectorContext());

    if (! context->initialise())
        return nullptr;

    return context;
}

bool GLVectorContext::initialise()
{
    // A legacy context may lack the GL 3 entry points altogether.
    if (glCreateShader == nullptr || glGenVertexArrays == nullptr || glBindFragDataLocation == nullptr
        || glStencilOpSeparate == nullptr || glUniformMatrix3fv == nullptr)
        return false;

    // Both are compiled before either is checked, so a debug build logs the errors of both in one
    // run.
    const auto vertexShader = compileShader (GL_VERTEX_SHADER, vertexShaderSource);
    const auto fragmentShader = compileShader (GL_FRAGMENT_SHADER, fragmentShaderSource);

    if (vertexShader == 0 || fragmentShader == 0)
    {
        // GL ignores a delete of shader 0, so the one that failed needs no test of its own.
        glDeleteShader (vertexShader);
        glDeleteShader (fragmentShader);
        return false;
    }

    program = glCreateProgram();
    glAttachShader (program, vertexShader);
    glAttachShader (program, fragmentShader);
    // Locations take effect only at linking, so they are bound first. They must match the 0 and 1
    // given to glVertexAttribPointer below.
    glBindAttribLocation (program, 0, "position");
    glBindAttribLocation (program, 1, "coverage");
    glBindFragDataLocation (program, 0, "fragColour");
    glLinkProgram (program);
    // The linked program keeps its own executable; the shader objects are no longer needed,
    // whether or not linking worked.
    glDetachShader (program, vertexShader);
    glDetachShader (program, fragmentShader);
    glDeleteShader (vertexShader);
    glDeleteShader (fragmentShader);

    GLint linked = GL_FALSE;
    glGetProgramiv (program, GL_LINK_STATUS, &linked);

    if (linked != GL_TRUE)
        return false;

    locViewSize = glGetUniformLocation (program, "viewSize");
    locScissorMatrix = glGetUniformLocation (program, "scissorMatrix");
    locScissorExtent = glGetUniformLocation (program, "scissorExtent");
    locScissorScale = glGetUniformLocation (program, "scissorScale");
    locPaintMatrix = glGetUniformLocation (program, "paintMatrix");
    locPaintExtent = glGetUniformLocation (program, "paintExtent");
    locColour = glGetUniformLocation (program, "colour");
    locUseImage = glGetUniformLocation (program, "useImage");
    locImage = glGetUniformLocation (program, "image");

    // Other code may draw in the same GL context, so its bindings are noted here and put back once
    // the vertex array is set up.
    const auto previousArray = getInteger (GL_VERTEX_ARRAY_BINDING);
    const auto previousBuffer = getInteger (GL_ARRAY_BUFFER_BINDING);

    glGenVertexArrays (1, &vertexArray);
    glGenBuffers (1, &vertexBuffer);
    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glEnableVertexAttribArray (0);
    // The vertex array remembers the buffer bound at this moment together with the layout.
    // endFrame may therefore refill the same buffer without describing the attributes again. The
    // null pointer is offset 0: the position comes first in a Vertex.
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, sizeof (Vertex), nullptr);
    glEnableVertexAttribArray (1);
    glVertexAttribPointer (1, 1, GL_FLOAT, GL_FALSE, sizeof (Vertex),
                           reinterpret_cast<const void*> (offsetof (Vertex, coverage)));

    glBindVertexArray ((GLuint) previousArray);
    glBindBuffer (GL_ARRAY_BUFFER, (GLuint) previousBuffer);

    return vertexArray != 0 && vertexBuffer != 0;
}

// Deletes GL objects, so the context they were made in must still exist and be current. The tests
// for 0 cover a context whose initialise stopped early.
GLVectorContext::~GLVectorContext()
{
    for (auto& t : textures)
        glDeleteTextures (1, &t.id);

    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);

    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);

    if (program != 0)
        glDeleteProgram (program);
}

//==============================================================================
void GLVectorContext::beginFrame (float width, float height, float devicePixelRatio)
{
    viewWidth = width;
    viewHeight = height;
    // The width of one device pixel in drawing units: a ratio of 2 gives 0.5. A ratio of zero or
    // less counts as 1 instead of being divided by.
    fringeWidth = devicePixelRatio > 0.0f ? 1.0f / devicePixelRatio : 1.0f;

    // Saves left open by the last frame are dropped here, so an unmatched save does not reach into
    // the next one.
    numStates = 1;
    states[0] = State();
    states[0].fill.colour = juce::Colours::white;

    path.clear();
    vertices.clear();
    shapes.clear();
    calls.clear();
}

void GLVectorContext::save()
{
    if (numStates >= maxStates)
        return;

    // Copied whole, so the new level starts with the transform, scissor and fill of the one below
    // it, and restore needs only to step back.
    states[(size_t) numStates] = states[(size_t) numStates - 1];
    ++numStates;
}

void GLVectorContext::restore()
{
    // The bottom state stays, whatever the number of restores: state() always needs one to work
    // on.
    if (numStates > 1)
        --numStates;
}

void GLVectorContext::transform (const juce::AffineTransform& t)
{
    // The new transform acts first and the existing one after it. With a move by 10 in force,
    // adding a scale of 2 takes x = 1 to 2 and then to 12.
    state().transform = t.followedBy (state().transform);
}

void GLVectorContext::intersectScissor (float x, float y, float width, float height)
{
    auto& s = state();
    // A negative width or height counts as zero rather than turning the rectangle inside out.
    juce::Rectangle<float> area (x, y, std::max (width, 0.0f), std::max (height, 0.0f));

    if (s.scissor.isActive())
    {
        // The old scissor seen from the current coordinates, as a bounding box.
        const auto t = s.scissor.transform.followedBy (s.transform.inverted());
        // The half extents of the box around a transformed rectangle. Half sizes 30 and 10 under a
        // quarter turn have mat00 and mat11 at 0 and the others at 1 or -1, giving ex = 10 and ey
        // = 30. The translation part of t is the centre, because the scissor is kept centred on
        // its own origin.
        const auto hw = s.scissor.halfSize.x, hh = s.scissor.halfSize.y;
        const auto ex = std::abs (t.mat00) * hw + std::abs (t.mat01) * hh;
        const auto ey = std::abs (t.mat10) * hw + std::abs (t.mat11) * hh;
        const juce::Rectangle<float> previous (t.mat02 - ex, t.mat12 - ey, 2.0f * ex, 2.0f * ey);

        area = area.getIntersection (previous);
    }

    // Stored as a centre and half sizes, which the shader compares with an absolute distance. An
    // area at (10, 20) of 100 by 40 gets its origin at (60, 40) and half sizes 50 and 20. The
    // current transform is baked in, so later changes to it leave the scissor where it is.
    s.scissor.transform = juce::AffineTransform::translation (area.getCentreX(), area.getCentreY())
                              .followedBy (s.transform);
    s.scissor.halfSize = { area.getWidth() * 0.5f, area.getHeight() * 0.5f };
}

void GLVectorContext::beginPath()
{
    // This is what empties the path within a frame; fill leaves it alone, so the same path can be
    // filled again with another paint.
    path.clear();
}

void GLVectorContext::rect (float x, float y, float width, float height)
{
    // The corners are transformed now, so a later transform or restore does not move a rectangle
    // already in the path. They go round the outline in order, as addShape needs to pair them into
    // edges.
    const auto& t = state().transform;
    path.push_back ({ juce::Point<float> (x, y).transformedBy (t),
                      juce::Point<float> (x, y + height).transformedBy (t),
                      juce::Point<float> (x + width, y + height).transformedBy (t),
                      juce::Point<float> (x + width, y).transformedBy (t) });
}

void GLVectorContext::fillColour (juce::Colour colour)
{
    auto& fill = state().fill;
    // Starting from a fresh Paint keeps the image, extent and transform of an earlier pattern from
    // lingering under the colour.
    fill = Paint();
    fill.colour = colour;
}

void GLVectorContext::fillPaint (const Paint& paint)
{
    auto& s = state();
    s.fill = paint;
    // The pattern is fixed to the transform in force now; transforms added before the fill move
    // the shape but not its paint.
    s.fill.transform = paint.transform.followedBy (s.transform);
}

GLVectorContext::Paint GLVectorContext::imagePattern (float ox, float oy, float ex, float ey, float angle,
                                                      int image, float alpha)
{
    Paint p;
    // Turns about the image's top left corner, by an angle in radians, and then moves that corner
    // to (ox, oy). With ox = 10, ex = 20 and no angle, a fragment at x = 20 samples half way
    // across the image. Beyond the extent the edge pixels repeat, as the textures are clamped.
    p.transform = juce::AffineTransform::rotation (angle).translated (ox, oy);
    p.extent = { ex, ey };
    p.image = image;
    p.alpha = alpha;
    return p;
}

//==============================================================================
GLVectorContext::Uniforms GLVectorContext::makeUniforms (const State& s) const
{
    Uniforms u {};

    if (s.scissor.isActive())
    {
        const auto& t = s.scissor.transform;
        // Inverted, since the shader goes from a fragment's place back into the scissor's own
        // space.
        toColumns (t.inverted(), u.scissorMatrix);
        u.scissorExtent[0] = s.scissor.halfSize.x;
        u.scissorExtent[1] = s.scissor.halfSize.y;
        // The length of a unit step along each scissor axis, in device pixels. Under a scale of
        // 1.5 with a fringe of 0.5 it is 3. The shader then gives half coverage on the scissor's
        // edge, reaching none or all of it half a pixel to either side.
        u.scissorScale[0] = std::hypot (t.mat00, t.mat10) / fringeWidth;
        u.scissorScale[1] = std::hypot (t.mat01, t.mat11) / fringeWidth;
    }
    else
    {
        // A zero matrix puts every fragment at the centre of a unit rectangle.
        std::fill (std::begin (u.scissorMatrix), std::end (u.scissorMatrix), 0.0f);
        // The shader computes 0 - 1 = -1 for the distance outside, and 0.5 + 1 is clamped to 1:
        // full coverage everywhere.
        u.scissorExtent[0] = u.scissorExtent[1] = 1.0f;
        u.scissorScale[0] = u.scissorScale[1] = 1.0f;
    }

    if (s.fill.image >= 0)
    {
        toColumns (s.fill.transform.inverted(), u.paintMatrix);
        u.paintExtent[0] = s.fill.extent.x;
        u.paintExtent[1] = s.fill.extent.y;
        // For an image the shader takes only the alpha from this uniform and the colour from the
        // texture.
        std::fill (std::begin (u.colour), std::end (u.colour), s.fill.alpha);
        u.image = s.fill.image;
    }
    else
    {
        // Not read while useImage is 0; identity and 1 merely keep the values defined.
        toColumns ({}, u.paintMatrix);
        u.paintExtent[0] = u.paintExtent[1] = 1.0f;
        const auto c = s.fill.colour;
        const auto a = c.getFloatAlpha();
        // Premultiplied, to suit the GL_ONE, GL_ONE_MINUS_SRC_ALPHA blending set in endFrame. Pure
        // red at half alpha becomes 0.5, 0, 0, 0.5.
        u.colour[0] = c.getFloatRed() * a;
        u.colour[1] = c.getFloatGreen() * a;
        u.colour[2] = c.getFloatBlue() * a;
        u.colour[3] = a;
    }

    return u;
}

bool GLVectorContext::addShape (Quad p, bool forStencil)
{
    // Twice the signed area, summed over the edges. A 10 by 4 rectangle in the order rect gives it
    // comes to -80 and is reversed below; a mirroring transform makes it positive. A quad with
    // next to no area returns false before anything is appended.
    float twiceArea = 0.0f;

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % 4];
        twiceArea += a.x * b.y - b.x * a.y;
    }

    if (std::abs (twiceArea) < 1.0e-6f)
        return false;

    // One winding for every shape, so that overlaps in the stencil add up.
    if (twiceArea < 0.0f)
        std::reverse (p.begin(), p.end());

    juce::Point<float> normals[4];

    for (size_t i = 0; i < 4; ++i)
    {
        const auto d = p[(i + 1) % 4] - p[i];
        const auto length = d.getDistanceFromOrigin();
        // With the winding made uniform above, this points out of the shape. An edge of no length
        // gets a zero normal instead of a division by zero.
        normals[i] = length > 0.0f ? juce::Point<float> (d.y, -d.x) / length : juce::Point<float>();
    }

    // Each corner moves along the mean of its two edge normals, stretched so that
    // both edges move by half the fringe.
    const auto half = fringeWidth * 0.5f;
    juce::Point<float> inner[4], outer[4];

    for (size_t i = 0; i < 4; ++i)
    {
        // At a right angle the normals (1, 0) and (0, 1) have the mean (0.5, 0.5), whose squared
        // length is 0.5; dividing by that gives (1, 1), which moves both edges by the full half
        // fringe. The cap of 100 keeps a very sharp corner from shooting far out.
        auto m = (normals[(i + 3) % 4] + normals[i]) * 0.5f;
        const auto lengthSquared = m.x * m.x + m.y * m.y;

        if (lengthSquared > 1.0e-6f)
            m = m * std::min (1.0f / lengthSquared, 100.0f);

        inner[i] = p[i] - m * half;
        outer[i] = p[i] + m * half;
    }

    Shape shape;
    // Shapes refer to vertices by index, which stays valid as the vector grows and matches what
    // glDrawArrays takes once all is uploaded.
    shape.interior.first = (int) vertices.size();

    // The stencil marks the exact shape; the outer half of the fringe is then
    // drawn only outside it. A lone convex shape is filled up to its inner edge.
    for (size_t i = 0; i < 4; ++i)
        vertices.push_back (forStencil ? Vertex { p[i].x, p[i].y, 1.0f } : Vertex { inner[i].x, inner[i].y, 1.0f });

    shape.interior.count = 4;
    shape.fringe.first = (int) vertices.size();

    // Five pairs for four corners: the first pair comes again at the end to close the strip, which
    // makes the 10 vertices counted below. Coverage runs from 1 at the inner edge to 0 at the
    // outer.
    for (size_t i = 0; i <= 4; ++i)
    {
        const auto k = i % 4;
        vertices.push_back ({ inner[k].x, inner[k].y, 1.0f });
        vertices.push_back ({ outer[k].x, outer[k].y, 0.0f });
    }

    shape.fringe.count = 10;
    shapes.push_back (shape);
    return true;
}

void GLVectorContext::fill()
{
    const auto& s = state();

    // A scissor without area lets nothing through, so no call is recorded.
    if (s.scissor.isActive() && (s.scissor.halfSize.x <= 0.0f || s.scissor.halfSize.y <= 0.0f))
        return;

    // The shader divides by the extent, so an image without one is not drawn.
    if (s.fill.image >= 0 && (s.fill.extent.x == 0.0f || s.fill.extent.y == 0.0f))
        return;

    Call call;
    // Copied at this point, so that changes to the state after this fill do not alter it when
    // endFrame draws it.
    call.uniforms = makeUniforms (s);
    call.firstShape = (int) shapes.size();

    // One rectangle stays convex under any transform and can be drawn directly. Several may
    // overlap, and a translucent colour would then blend twice, so they go through the stencil.
    const auto forStencil = path.size() > 1;
    const auto firstVertex = vertices.size();

    for (const auto& quad : path)
        addShape (quad, forStencil);

    call.numShapes = (int) shapes.size() - call.firstShape;

    // Reached when the path is empty or holds only quads without area; addShape added no vertices
    // for those.
    if (call.numShapes == 0)
        return;

    if (forStencil)
    {
        // The fringes reach furthest out, so their vertices bound the whole fill.
        auto left = vertices[firstVertex].x, right = left, top = vertices[firstVertex].y, bottom = top;

        for (auto v = vertices.begin() + (std::ptrdiff_t) firstVertex; v != vertices.end(); ++v)
        {
            left = std::min (left, v->x);
            right = std::max (right, v->x);
            top = std::min (top, v->y);
            bottom = std::max (bottom, v->y);
        }

        const auto bounds = juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);
        call.cover.first = (int) vertices.size();
        call.cover.count = 4;
        // Left and right alternate by pairs, top before bottom, as a triangle strip needs to cover
        // the whole rectangle.
        vertices.push_back ({ bounds.getX(), bounds.getY(), 1.0f });
        vertices.push_back ({ bounds.getX(), bounds.getBottom(), 1.0f });
        vertices.push_back ({ bounds.getRight(), bounds.getY(), 1.0f });
        vertices.push_back ({ bounds.getRight(), bounds.getBottom(), 1.0f });
    }

    calls.push_back (call);
}

//==============================================================================
void GLVectorContext::endFrame()
{
    // With nothing to draw, GL is left untouched. The test of the view size also guards the
    // division in the vertex shader.
    if (! calls.empty() && viewWidth > 0.0f && viewHeight > 0.0f)
    {
        const auto previousProgram = getInteger (GL_CURRENT_PROGRAM);
        const auto previousArray = getInteger (GL_VERTEX_ARRAY_BINDING);
        const auto previousBuffer = getInteger (GL_ARRAY_BUFFER_BINDING);
        // The active unit is read before switching to unit 0, and the texture after it, because
        // each unit has its own binding. The restoring below goes the other way: the texture while
        // unit 0 is still active, then the unit.
        const auto previousUnit = getInteger (GL_ACTIVE_TEXTURE);
        glActiveTexture (GL_TEXTURE0);
        const auto previousTexture = getInteger (GL_TEXTURE_BINDING_2D);

        glUseProgram (program);
        glUniform2f (locViewSize, viewWidth, viewHeight);
        glUniform1i (locImage, 0);

        glBindVertexArray (vertexArray);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        // One upload serves the whole frame, since the shapes and covers of all calls index into
        // this single array.
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (Vertex)), vertices.data(), GL_STREAM_DRAW);

        glEnable (GL_BLEND);
        glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable (GL_CULL_FACE);
        glDisable (GL_DEPTH_TEST);
        // GL's own scissor could hold a rectangle set by other code; clipping here is done in the
        // fragment shader.
        glDisable (GL_SCISSOR_TEST);
        glDisable (GL_STENCIL_TEST);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

        for (const auto& call : calls)
            drawCall (call);

        glDisable (GL_STENCIL_TEST);
        // Only the program, the bindings and the active unit are put back. Blending, the disabled
        // tests and the colour mask stay as set here, so code that draws afterwards must set what
        // it needs.
        glBindTexture (GL_TEXTURE_2D, (GLuint) previousTexture);
        glActiveTexture ((GLenum) previousUnit);
        glBindBuffer (GL_ARRAY_BUFFER, (GLuint) previousBuffer);
        glBindVertexArray ((GLuint) previousArray);
        glUseProgram ((GLuint) previousProgram);
    }

    path.clear();
    vertices.clear();
    shapes.clear();
    calls.clear();
}

void GLVectorContext::drawCall (const Call& call)
{
    const auto& u = call.uniforms;
    GLuint texture = 0;

    if (u.image >= 0)
    {
        // Handles are resolved when drawing, not when filling: a call whose image was deleted
        // before endFrame is skipped and the others still draw.
        texture = findTexture (u.image);

        if (texture == 0)
            return;
    }

    glBindTexture (GL_TEXTURE_2D, texture);
    glUniform1i (locUseImage, texture != 0 ? 1 : 0);
    glUniformMatrix3fv (locScissorMatrix, 1, GL_FALSE, u.scissorMatrix);
    glUniform2fv (locScissorExtent, 1, u.scissorExtent);
    glUniform2fv (locScissorScale, 1, u.scissorScale);
    glUniformMatrix3fv (locPaintMatrix, 1, GL_FALSE, u.paintMatrix);
    glUniform2fv (locPaintExtent, 1, u.paintExtent);
    glUniform4fv (locColour, 1, u.colour);

    const auto first = shapes.begin() + call.firstShape;
    const auto last = first + call.numShapes;

    if (call.cover.count == 0)
    {
        for (auto s = first; s != last; ++s)
        {
            // The fan fills up to the inner edge at full coverage, and the strip, which shares
            // that edge, fades out over one device pixel.
            glDrawArrays (GL_TRIANGLE_FAN, s->interior.first, s->interior.count);
            glDrawArrays (GL_TRIANGLE_STRIP, s->fringe.first, s->fringe.count);
        }

        return;
    }

    // Non-zero winding through the stencil: count the shapes covering each pixel,
    // antialias the outline outside them, then cover and clear what they marked.
    glEnable (GL_STENCIL_TEST);
    // The counting starts from a stencil of zero over the fill, and the cover pass leaves it at
    // zero for the next call.
    glStencilMask (0xff);
    glStencilFunc (GL_ALWAYS, 0, 0xff);
    glColorMask (GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Shapes share one winding, so they all count the same way. Two that overlap leave 2, or 254
    // when counting down wraps below zero; both are non-zero and so inside.
    glStencilOpSeparate (GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate (GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);

    for (auto s = first; s != last; ++s)
        glDrawArrays (GL_TRIANGLE_FAN, s->interior.first, s->interior.count);

    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Passes only where no shape was counted, so a fringe is not drawn across the inside of a
    // neighbouring shape, nor over its own inner half.
    glStencilFunc (GL_EQUAL, 0, 0xff);
    glStencilOp (GL_KEEP, GL_KEEP, GL_KEEP);

    for (auto s = first; s != last; ++s)
        glDrawArrays (GL_TRIANGLE_STRIP, s->fringe.first, s->fringe.count);

    glStencilFunc (GL_NOTEQUAL, 0, 0xff);
    // Zeroes the stencil whether or not the test passes. The cover takes in every fringe, so it
    // reaches all the marked pixels, and it paints each of them once however many shapes lie
    // there.
    glStencilOp (GL_ZERO, GL_ZERO, GL_ZERO);
    glDrawArrays (GL_TRIANGLE_STRIP, call.cover.first, call.cover.count);
    glDisable (GL_STENCIL_TEST);
}

//==============================================================================
int GLVectorContext::createImageRGBA (int width, int height, const juce::uint8* pixels)
{
    // Takes straight, not premultiplied, RGBA bytes, as the shader multiplies by the texel's alpha
    // itself. Returns a handle for imagePattern, or -1, which paints treat as no image.
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return -1;

    clearGLErrors();

    GLuint id = 0;
    glGenTextures (1, &id);

    if (id == 0)
        return -1;

    const auto previousTexture = getInteger (GL_TEXTURE_BINDING_2D);
    const auto previousAlignment = getInteger (GL_UNPACK_ALIGNMENT);

    glBindTexture (GL_TEXTURE_2D, id);
    // Rows are packed without padding. Under an alignment of 8, a 3 pixel wide image with rows of
    // 12 bytes would be read as if they took 16.
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // No mipmaps are uploaded, and GL's default minifying filter needs them: without this line the
    // texture would be incomplete.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei (GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture (GL_TEXTURE_2D, (GLuint) previousTexture);

    // Too large for the driver, or out of memory.
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures (1, &id);
        return -1;
    }

    // Handles count up and are not reused, unlike GL's texture names, so a stale one finds nothing
    // instead of someone else's image.
    textures.push_back ({ id, ++lastHandle });
    return lastHandle;
}

void GLVectorContext::deleteImage (int image)
{
    // An unknown or already deleted handle is ignored.
    const auto it = std::find_if (textures.begin(), textures.end(), [image] (const Texture& t) { return t.handle == image; });

    if (it == textures.end())
        return;

    glDeleteTextures (1, &it->id);
    textures.erase (it);
}

unsigned int GLVectorContext::findTexture (int handle) const noexcept
{
    for (const auto& t : textures)
        if (t.handle == handle)
            return t.id;

    // GL does not hand out 0 as a texture name, so it can stand for not found.
    return 0;
}

} // namespace cmn
