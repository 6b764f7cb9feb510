#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <vector>

namespace cmn
{

/**
    A small antialiased vector painter on an OpenGL 3.2 core context (GLSL 150).

    It draws what the render manager and its renderers need: filled rectangles
    in a solid colour or an image pattern, under a transform and a rectangular
    scissor, with a stack of saved states. Calls between beginFrame and endFrame
    are recorded and drawn by endFrame in one go, so the GL state is touched only
    there (and by the image calls).

    Coordinates are drawing units: beginFrame maps its width and height onto the
    whole current GL viewport. Edges are antialiased over one device pixel, which
    is 1 / devicePixelRatio drawing units.

    Every call must be made on the thread whose GL context is current (JUCE's
    render thread), and the object must be destroyed there too.
*/
class GLVectorContext
{
public:
    /** The most states the stack holds, the base state included; a save beyond
        that is ignored. */
    static constexpr int maxStates = 64;

    /** The fill of a shape: a solid colour or an image stretched over a rectangle. */
    struct Paint
    {
        juce::AffineTransform transform;  ///< maps paint space onto drawing units
        juce::Point<float> extent;        ///< size of the image in paint space
        juce::Colour colour;              ///< the solid colour, unused by an image paint
        int image = -1;                   ///< image handle, -1 for a solid colour
        float alpha = 1.0f;               ///< opacity applied to the image
    };

    /** Compiles the shaders and makes the buffers on the current context. Null
        when that fails (a context without GLSL 150, for instance). */
    static std::unique_ptr<GLVectorContext> create();

    /** Frees every image and GL object; the context must still be current. */
    ~GLVectorContext();

    /** Starts a frame of width x height drawing units over the current viewport.
        The state stack goes back to a single state: identity transform, no
        scissor, opaque white fill. */
    void beginFrame (float width, float height, float devicePixelRatio);

    /** Draws everything recorded since beginFrame. Program, vertex array, buffer
        and texture bindings are restored afterwards; blending is left on, the
        scissor, stencil, depth and face-culling tests off. */
    void endFrame();

    /** Pushes a copy of the current state; ignored when maxStates are held. */
    void save();

    /** Pops the current state; the base state is never popped. */
    void restore();

    /** Applies t before the current transform: later coordinates pass through t first. */
    void transform (const juce::AffineTransform& t);

    /** Narrows the scissor to its intersection with the rectangle, given in the
        current coordinates. Without a scissor the rectangle becomes the scissor.
        A scissor that is not axis-aligned in the current coordinates is taken
        by its bounding box. */
    void intersectScissor (float x, float y, float width, float height);

    /** Clears the current path. */
    void beginPath();

    /** Adds a rectangle to the current path, in the current coordinates. */
    void rect (float x, float y, float width, float height);

    /** Fills with a solid colour from now on. */
    void fillColour (juce::Colour colour);

    /** Fills with the paint from now on; its transform is taken relative to the
        current coordinates. */
    void fillPaint (const Paint& paint);

    /** Fills the current path (the union of its rectangles) with the current paint,
        inside the current scissor. */
    void fill();

    /** An image paint: the image stretched over (ox, oy, ex, ey) in the current
        coordinates, turned by angle radians about (ox, oy), with the opacity alpha. */
    static Paint imagePattern (float ox, float oy, float ex, float ey, float angle, int image, float alpha);

    /** Makes an image from width x height pixels of four bytes each (R, G, B, A, not
        premultiplied), rows from the top, drawn with linear filtering and clamped
        edges. Returns its handle (at least 1), or -1 when it cannot be made. */
    int createImageRGBA (int width, int height, const juce::uint8* pixels);

    /** Frees an image; an unknown handle is ignored. A shape already recorded with
        the image in this frame is then not drawn. */
    void deleteImage (int image);

private:
    GLVectorContext() = default;
    bool initialise();

    struct Scissor
    {
        juce::AffineTransform transform;  ///< maps the centred scissor rectangle onto drawing units
        juce::Point<float> halfSize { -1.0f, -1.0f };  ///< negative: no scissor

        bool isActive() const noexcept { return halfSize.x >= 0.0f; }
    };

    struct State
    {
        juce::AffineTransform transform;
        Scissor scissor;
        Paint fill;
    };

    struct Vertex
    {
        float x, y;
        float coverage;  ///< 1 inside the shape, falling to 0 across the antialiased edge
    };

    struct VertexRange
    {
        int first = 0, count = 0;
    };

    /** Everything the fragment shader needs for one fill. */
    struct Uniforms
    {
        float scissorMatrix[9];
        float scissorExtent[2];
        float scissorScale[2];
        float paintMatrix[9];
        float paintExtent[2];
        float colour[4];  ///< premultiplied
        int image = -1;
    };

    struct Call
    {
        Uniforms uniforms;
        int firstShape = 0, numShapes = 0;  ///< into shapes
        VertexRange cover;                  ///< bounding quad, for shapes needing the stencil
    };

    struct Shape
    {
        VertexRange interior;  ///< triangle fan
        VertexRange fringe;    ///< triangle strip around the edge
    };

    struct Texture
    {
        unsigned int id = 0;
        int handle = -1;
    };

    using Quad = std::array<juce::Point<float>, 4>;

    State& state() noexcept { return states[(size_t) numStates - 1]; }
    Uniforms makeUniforms (const State&) const;
    bool addShape (Quad corners, bool forStencil);
    unsigned int findTexture (int handle) const noexcept;
    void drawCall (const Call&);

    std::array<State, maxStates> states;
    int numStates = 1;
    float viewWidth = 0.0f, viewHeight = 0.0f;
    float fringeWidth = 1.0f;

    std::vector<Quad> path;  ///< rectangles of the current path, in drawing units
    std::vector<Vertex> vertices;
    std::vector<Shape> shapes;
    std::vector<Call> calls;
    std::vector<Texture> textures;
    int lastHandle = 0;

    unsigned int program = 0, vertexArray = 0, vertexBuffer = 0;
    int locViewSize = -1, locScissorMatrix = -1, locScissorExtent = -1, locScissorScale = -1,
        locPaintMatrix = -1, locPaintExtent = -1, locColour = -1, locUseImage = -1, locImage = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GLVectorContext)
};

} // namespace cmn
