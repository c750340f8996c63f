// The toolbar glyphs, drawn after their subjects: an open and a closed folder, three
// cubes for the geometry modes, the initials of the two colours, axes, a box outline,
// a disc for the centre of mass, a loop for inertial rotation and a cube lit from the
// front-left for the shaded mode. The icon is computed.
#include "shell/glyphs.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace facetor {

namespace {

// An XPM picture: the first string gives width, height, number of colours and characters per
// pixel, then come the colour lines, then the rows. Here 16 15 5 1 means five colour lines and
// fifteen rows of sixteen characters, 21 strings in all, so adding or removing a colour changes
// the header too. The dot maps to None, which leaves a pixel transparent, as in the glyphs below.
const char* const openFolder[] = {
    "16 15 5 1",        ". c None",         "d c #C0C000",      "k c #000000",
    "r c #FF0000",      "y c #FFFF00",      "................", "........rrrr....",
    ".......r....r...", ".............r..", ".kkkk........r..", "kyyyyk.....rrrrr",
    "kyyyyykkkkk.rrr.", "kyyyyyyyyyyk.r..", "kyyykkkkkkkkkkkk", "kyykdddddddddddk",
    "kyykddddddddddk.", "kykddddddddddk..", "kykddddddddddk..", "kkddddddddddk...",
    "kkkkkkkkkkkkk...",
};

const char* const closeFolder[] = {
    "16 15 4 1",        ". c None",         "k c #000000",      "o c #808000",
    "r c #FF0000",      "................", "..........rrrrr.", "...........rrrr.",
    ".kkkk.......rrr.", "kooook.....rrrr.", "kkkkkkkkkkrr..r.", "koooooooorrk....",
    "kooooooorrok....", "koooooorrook....", "kooooorroook....", "kooooooooook....",
    "kooooooooook....", "kooooooooook....", "kkkkkkkkkkkk....", "................",
};

// Both squares and the four edges joining them are drawn whole, since a wireframe hides nothing.
const char* const wireCube[] = {
    "16 15 2 1",        ". c None",         "k c #000000",      "................",
    ".....kkkkkkkkkk.", "....kk.......kk.", "...k.k......k.k.", "..k..k.....k..k.",
    ".kkkkkkkkkk...k.", ".k...k....k...k.", ".k...k....k...k.", ".k...k....k...k.",
    ".k...k....k...k.", ".k...kkkkkkkkkk.", ".k..k.....k..k..", ".k.k......k.k...",
    ".kk.......kk....", ".kkkkkkkkkk.....",
};

// The wireCube outline without the three edges that meet at the far lower left corner, the ones
// the front faces would cover.
const char* const hiddenLineCube[] = {
    "16 15 2 1",        ". c None",         "k c #000000",      "................",
    ".....kkkkkkkkkk.", "....k........kk.", "...k........k.k.", "..k........k..k.",
    ".kkkkkkkkkk...k.", ".k........k...k.", ".k........k...k.", ".k........k...k.",
    ".k........k...k.", ".k........k...k.", ".k........k..k..", ".k........k.k...",
    ".k........kk....", ".kkkkkkkkkk.....",
};

// The faces are filled with black, so the edges between them are grey; black lines would vanish
// into the fill.
const char* const solidCube[] = {
    "16 15 3 1",        ". c None",         "a c #808080",      "k c #000000",
    "................", "....kkkkkkkkkkk.", "...kkkkkkkkkkak.", "..kkkkkkkkkkakk.",
    ".kkkkkkkkkkakkk.", ".kaaaaaaaaakkkk.", ".kkkkkkkkkakkkk.", ".kkkkkkkkkakkkk.",
    ".kkkkkkkkkakkkk.", ".kkkkkkkkkakkkk.", ".kkkkkkkkkakk.k.", ".kkkkkkkkkak.k..",
    ".kkkkkkkkka.k...", ".kkkkkkkkkak....", ".kkkkkkkkkk.....",
};

const char* const foregroundInitials[] = {
    "16 15 2 1",        ". c None",         "b c #0000FF",      "................",
    "................", "................", ".bbbbbb...bbbb..", ".bb......bb..bb.",
    ".bb......bb.....", ".bbbbb...bb.....", ".bb......bb.....", ".bb......bb.....",
    ".bb......bb.....", ".bb......bb..bb.", ".bb.......bbbb..", "................",
    "................", "................",
};

const char* const backgroundInitials[] = {
    "16 15 2 1",        ". c None",         "b c #0000FF",      "................",
    "................", "................", ".bbbbb....bbbb..", ".bb..bb..bb..bb.",
    ".bb..bb..bb.....", ".bbbbb...bb.....", ".bb..bb..bb.....", ".bb..bb..bb.....",
    ".bb..bb..bb.....", ".bb..bb..bb..bb.", ".bbbbb....bbbb..", "................",
    "................", "................",
};

const char* const axes[] = {
    "16 15 4 1",        ". c None",         "b c #0000FF",      "g c #008000",
    "r c #FF0000",      "....gg..........", "...gggg.........", "....gg..........",
    "....gg..........", "....gg..........", "....gg..........", "....gg..........",
    "....gg......r...", "....gg.......r..", "....ggrrrrrrrrr.", "...bbgrrrrrrrrr.",
    "..bb.........r..", ".bb.........r...", "bbb.............", "bbbb............",
};

// Row for row the wireCube picture, with white w in place of black k. A change to one shape does
// not carry over to the other.
const char* const boundingBox[] = {
    "16 15 2 1",        ". c None",         "w c #FFFFFF",      "................",
    ".....wwwwwwwwww.", "....ww.......ww.", "...w.w......w.w.", "..w..w.....w..w.",
    ".wwwwwwwwww...w.", ".w...w....w...w.", ".w...w....w...w.", ".w...w....w...w.",
    ".w...w....w...w.", ".w...wwwwwwwwww.", ".w..w.....w..w..", ".w.w......w.w...",
    ".ww.......ww....", ".wwwwwwwwww.....",
};

const char* const centerDisc[] = {
    "16 15 3 1",        ". c None",         "k c #000000",      "y c #FFFF00",
    "......kkkk......", "....kkyyyykk....", "...kyyyyyyyyk...", "..kyyyyyyyyyyk..",
    ".kyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyk.", "..kyyyyyyyyyyk..",
    "...kyyyyyyyyk...", "....kkyyyykk....", "......kkkk......",
};

// Black arrowheads at the top and the bottom make the ring read as clockwise. The picture looks
// the same after half a turn, so an edit to one half needs its mirror in the other.
const char* const inertiaLoop[] = {
    "16 15 3 1",        ". c None",         "b c #0000FF",      "k c #000000",
    ".........k......", "......bbbbk.....", "....bbbbbbbk....", "...bbb....kbb...",
    "..bbb....k.bbb..", "..bb........bb..", "..bb........bb..", "..b..........b..",
    "..bb........bb..", "..bb........bb..", "..bbb.k....bbb..", "...bbk....bbb...",
    "....kbbbbbbb....", ".....kbbbb......", "......k.........",
};

// Three greys stand for the light: the top is palest, the front is in between and the right side
// is darkest.
const char* const shadedCube[] = {
    "16 15 5 1",        ". c None",         "k c #000000",      "w c #E0E0E0",
    "g c #A0A0A0",      "d c #505050",      "................", "....kkkkkkkkkkk.",
    "...kwwwwwwwwwkk.", "..kwwwwwwwwwkdk.", ".kwwwwwwwwwkddk.", ".kkkkkkkkkkkddk.",
    ".kgggggggggkddk.", ".kgggggggggkddk.", ".kgggggggggkddk.", ".kgggggggggkddk.",
    ".kgggggggggkddk.", ".kgggggggggkdk..", ".kgggggggggkk...", ".kgggggggggk....",
    ".kkkkkkkkkkk....",
};

// An index is a position in this table, so the order has to keep to the numbering in the header:
// openFolder is 0 and shadedCube is 11. A new glyph needs kGlyphCount raised with it; a count
// larger than the list would leave null entries at the end.
constexpr const char* const* kGlyphs[kGlyphCount] = {
    openFolder,         closeFolder, wireCube,    hiddenLineCube, solidCube,   foregroundInitials,
    backgroundInitials, axes,        boundingBox, centerDisc,     inertiaLoop, shadedCube,
};

// A position in pixels, with y growing downwards as the rows do.
struct Point {
    float x;
    float y;
};

// Projects p on the line through a and b, then limits t to the segment so that points beyond an
// end measure to that end. For a (0, 0), b (10, 0) and p (13, 4), t is 1.3, cut to 1, and the
// distance is 5. A segment of no length takes t as 0, which avoids dividing by zero.
float distanceToSegment(Point p, Point a, Point b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    float t = lengthSquared > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = p.x - (a.x + t * dx);
    const float ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// How much of the pixel centred at p lies inside the rounded square [0, size]^2.
float roundedSquareCoverage(Point p, float size, float radius) {
    // The nearest point of the inner square whose sides lie radius inside the outer ones. The
    // clamp needs radius to be at most half of size.
    const float cx = std::clamp(p.x, radius, size - radius);
    const float cy = std::clamp(p.y, radius, size - radius);
    const float d = std::sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy));
    // A one pixel ramp across the border smooths it: a centre right on the border gives 0.5. With
    // size 100 and radius 18, the corner pixel at (0.5, 0.5) has d near 24.7 and gets 0.
    return std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
}

}  // namespace

// The result points into static tables, so the caller does not free it.
const char* const* toolbarGlyph(int32_t index) {
    return index >= 0 && index < kGlyphCount ? kGlyphs[index] : nullptr;
}

// Works out each pixel from its distance to the shapes, so any size from 1 to 1024 is drawn afresh
// and not scaled from a stored picture. Other sizes give an empty vector.
std::vector<uint8_t> applicationIcon(int32_t size) {
    if (size <= 0 || size > 1024) {
        return {};
    }
    const float s = static_cast<float>(size);
    // Front square and the back square shifted up and to the right: an oblique view.
    const float lo = 0.2f * s;
    const float hi = 0.64f * s;
    // Chosen with lo and hi so that the cube sits in the middle: at size 100 the front spans 20 to
    // 64 across and 36 to 80 down, the back 36 to 80 across and 20 to 64 down, together 20 to 80
    // both ways.
    const float shift = 0.16f * s;
    const std::array<Point, 4> front{
        {{lo, lo + shift}, {hi, lo + shift}, {hi, hi + shift}, {lo, hi + shift}}};
    std::array<Point, 4> back{};
    for (size_t i = 0; i < 4; ++i) {
        back[i] = {front[i].x + shift, front[i].y - shift};
    }
    // Edges 0 to 3 go round the front, 4 to 7 round the back, and 8 to 11 join matching corners.
    // The remainder closes each square by leading corner 3 back to corner 0.
    std::array<std::array<Point, 2>, 12> edges{};
    for (size_t i = 0; i < 4; ++i) {
        edges[i] = {front[i], front[(i + 1) % 4]};
        edges[4 + i] = {back[i], back[(i + 1) % 4]};
        edges[8 + i] = {front[i], back[i]};
    }
    // Lines are a twentieth of the icon wide, but at least one pixel, which takes over below size
    // 20 and keeps small icons from fading.
    const float halfWidth = std::max(0.5f, s / 40.0f);
    const float radius = 0.18f * s;

    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            // Distances are measured from the pixel's centre, hence the half.
            const Point p{x + 0.5f, y + 0.5f};
            const float ground = roundedSquareCoverage(p, s, radius);
            float nearest = s;
            for (const auto& e : edges) {
                nearest = std::min(nearest, distanceToSegment(p, e[0], e[1]));
            }
            // The same one pixel ramp as the square's border; the factor ground keeps the lines
            // inside the square.
            const float ink = std::clamp(halfWidth - nearest + 0.5f, 0.0f, 1.0f) * ground;
            uint8_t* out = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            // Blends from blue (0, 128, 255) at ink 0 to white at ink 1; ink 0.5 gives (128, 192,
            // 255). Blue is 255 at both ends and needs no blend.
            out[0] = static_cast<uint8_t>(std::lround(255.0f * ink));
            out[1] = static_cast<uint8_t>(std::lround(128.0f + 127.0f * ink));
            out[2] = 255;
            // Coverage of the square goes into alpha and does not darken the colour: a pixel
            // outside the square still holds the blue, with alpha 0.
            out[3] = static_cast<uint8_t>(std::lround(255.0f * ground));
        }
    }
    return pixels;
}

}  // namespace facetor
