// The glyphs, one constant list of shape records per id, in grid units. Unless a row says
// otherwise: corner radius 0.38 for point lists, capsule thickness 1.42, 10 segments per arc.
#include <array>

#include "dravo/icons/icons.hpp"

namespace dravo {

namespace {

using V = gui::Vec2;
using P = IconPrimitive;
// Default corner rounding for the three point-list helpers, polyline, polygon and fill_polygon.
// Rows built on them without a radius argument follow this constant, so changing it reshapes
// chevrons, arrow heads and check marks together, while rows that pass their own radius, such as
// polygon(kFolderPts, 1.4f), stay as they are.
constexpr float kCorner = 0.38f;
// Angles in this table are radians. Some rows write a multiple of kPi and others a finished
// number: the 2.9916 in kBell, for example, is pi minus 0.15, so that arc is symmetric about its
// lowest point.
constexpr float kPi = 3.1415927f;

// N is deduced from the array argument, so no row has to state a point count that could drift from
// its list. The callers pass named namespace-scope constants, which live for the whole program; a
// braced temporary would also deduce N but would end with the full expression, leaving anything
// that still viewed it dangling.
template <std::size_t N>
constexpr IconShape polyline(const V (&pts)[N], float radius = kCorner) {
    // Designated initializers have to follow the declaration order of IconShape, so reordering its
    // members can break these helpers at compile time. Members not named here, such as thickness,
    // keep whatever default IconShape gives them.
    return {.primitive = P::Polyline, .points = pts, .radius = radius};
}
// Takes the same point list as polyline and differs in the primitive tag alone. The lists passed
// here do not repeat their first point at the end: kLayersTop has four points for a diamond, and
// the closing edge is left to the Polygon primitive.
template <std::size_t N>
constexpr IconShape polygon(const V (&pts)[N], float radius = kCorner) {
    return {.primitive = P::Polygon, .points = pts, .radius = radius};
}
// The solid counterpart of polygon. The fill is chosen by the tag and not by a flag, so turning an
// outline into a filled shape means calling this helper on the same points, as kPlay and the tip
// of kUsb do.
template <std::size_t N>
constexpr IconShape fill_polygon(const V (&pts)[N], float radius = kCorner) {
    return {.primitive = P::FillPolygon, .points = pts, .radius = radius};
}
// The default thickness is the shared stroke width from the icon header, so plain lines follow
// that constant. Rows that draw bars instead of lines pass a larger value, such as 1.95 in
// kBarChart and 1.75 in kLevels, and do not follow it.
constexpr IconShape capsule(float x1, float y1, float x2, float y2, float thickness = kIconStrokeWidth) {
    return {.primitive = P::Capsule, .a = {x1, y1}, .b = {x2, y2}, .thickness = thickness};
}
// The member radius has two meanings in IconShape: here it is the size of the circle, while for
// point lists and rectangles it is the corner rounding. Code that reads the member must look at
// the primitive first.
constexpr IconShape ring(float cx, float cy, float radius) {
    return {.primitive = P::Ring, .a = {cx, cy}, .radius = radius};
}
// Stores the same fields as ring, a centre and a radius, so the tag alone separates a dot from a
// ring. kRecord uses both around one centre: a dot of radius 4.6 inside a ring of radius 7.2.
constexpr IconShape dot(float cx, float cy, float radius) {
    return {.primitive = P::Dot, .a = {cx, cy}, .radius = radius};
}
// Angles run from start to end with y growing downward, so a rising angle turns clockwise on
// screen: 0 is right, pi / 2 is down, pi is left and 3 * pi / 2 is up. In kMic, arc(10, 9.2, 4.8,
// 0, pi) therefore hangs below its centre and reaches its lowest point at (10, 14), where the
// stand begins. Long sweeps pass more than the default 10 segments, as the 20 in kRotateCw does.
constexpr IconShape arc(float cx, float cy, float radius, float start, float end, int segments = 10) {
    return {.primitive = P::Arc, .a = {cx, cy}, .radius = radius, .start = start, .end = end, .segments = segments};
}
// The four numbers are two opposite corners, left and top first, and not a position with a size.
// fill_rect(5, 5, 15, 15, 2.2) in kStop is thus a square 10 units wide. The radius has no default
// because it depends on the size of each box.
constexpr IconShape fill_rect(float x0, float y0, float x1, float y1, float radius) {
    return {.primitive = P::FillRect, .a = {x0, y0}, .b = {x1, y1}, .radius = radius};
}
// Here b holds the two half axes and not a second point. In kDatabase, a centre x of 10 with rx
// 6.2 spans 3.8 to 16.2, which is why the side lines of that icon stand at exactly those x values.
constexpr IconShape ellipse(float cx, float cy, float rx, float ry, int segments) {
    return {.primitive = P::Ellipse, .a = {cx, cy}, .b = {rx, ry}, .segments = segments};
}
// Uses the angle convention of arc with separate half axes, so 0 to pi gives the lower half, the
// front rim of a cylinder seen slightly from above. The segment count has no default; the half
// rims in this table use 12 and the short piece in kCoins uses 8.
constexpr IconShape ellipse_arc(float cx, float cy, float rx, float ry, float start, float end, int segments) {
    return {.primitive = P::EllipseArc, .a = {cx, cy}, .b = {rx, ry}, .start = start, .end = end, .segments = segments};
}
// The four points are one cubic curve: the first and last lie on it and the middle two pull it.
// Longer outlines are built from several calls, each starting at a point where another one starts
// or ends, as in kHeart and kEyeOff.
template <std::size_t N>
constexpr IconShape bezier(const V (&pts)[N], int segments) {
    // N comes from the array type, so a list of three or five points stops the build here instead
    // of reaching the drawing code as a malformed curve.
    static_assert(N == 4);
    return {.primitive = P::Bezier, .points = pts, .segments = segments};
}
// Carries the same corner and radius data as rect_inside under a different tag. Because the two
// tags place the stroke differently against the given edges, swapping one helper for the other can
// shift an outline relative to lines that were aligned with it.
constexpr IconShape rect(float x0, float y0, float x1, float y1, float radius) {
    return {.primitive = P::Rect, .a = {x0, y0}, .b = {x1, y1}, .radius = radius};
}
// The stroke lies inside the given corners, so these numbers are the outer extent of the box.
// Dividers and tabs that should reach the border use the same edge coordinates, as the lines
// through kFrame do.
constexpr IconShape rect_inside(float x0, float y0, float x1, float y1, float radius) {
    return {.primitive = P::RectInside, .a = {x0, y0}, .b = {x1, y1}, .radius = radius};
}

// Navigation and window, 0-29.
constexpr V kHomeRoof[] = {{3, 9.2f}, {10, 3}, {17, 9.2f}};
constexpr V kHomeHouse[] = {{5, 8}, {5, 16.8f}, {8.6f, 16.8f}, {8.6f, 12}, {11.4f, 12}, {11.4f, 16.8f}, {15, 16.8f}, {15, 8}};
constexpr IconShape kHome[] = {polyline(kHomeRoof), polyline(kHomeHouse)};
// The handle starts just outside the lens. At 45 degrees the rim lies at 8.6 + 5.1 * 0.7071, about
// 12.21 on both axes, and the capsule begins at 12.3. A change to the radius or centre of the ring
// needs a new start point here.
constexpr IconShape kSearch[] = {ring(8.6f, 8.6f, 5.1f), capsule(12.3f, 12.3f, 17, 17)};
// The four chevrons are one shape mirrored about the grid centre (10, 10). Left becomes right by x
// to 20 - x, so 12.2 turns into 7.8 and 7.2 into 12.8, and up becomes down by the same step in y.
// An edit to one should be carried to the others or the set stops matching.
constexpr V kChevronLeftPts[] = {{12.2f, 5}, {7.2f, 10}, {12.2f, 15}};
constexpr V kChevronRightPts[] = {{7.8f, 5}, {12.8f, 10}, {7.8f, 15}};
constexpr V kChevronUpPts[] = {{5, 12.2f}, {10, 7.2f}, {15, 12.2f}};
constexpr V kChevronDownPts[] = {{5, 7.8f}, {10, 12.8f}, {15, 7.8f}};
constexpr IconShape kChevronLeft[] = {polyline(kChevronLeftPts)};
constexpr IconShape kChevronRight[] = {polyline(kChevronRightPts)};
constexpr IconShape kChevronUp[] = {polyline(kChevronUpPts)};
constexpr IconShape kChevronDown[] = {polyline(kChevronDownPts)};
// The second chevron is the first moved 4.2 units along x: 10.6 becomes 14.8 and 5.8 becomes 10.
// The pair for the other direction uses the same step, and its B list mirrors this A list.
constexpr V kChevronsLeftA[] = {{10.6f, 5.2f}, {5.8f, 10}, {10.6f, 14.8f}};
constexpr V kChevronsLeftB[] = {{14.8f, 5.2f}, {10, 10}, {14.8f, 14.8f}};
constexpr IconShape kChevronsLeft[] = {polyline(kChevronsLeftA), polyline(kChevronsLeftB)};
constexpr V kChevronsRightA[] = {{5.2f, 5.2f}, {10, 10}, {5.2f, 14.8f}};
constexpr V kChevronsRightB[] = {{9.4f, 5.2f}, {14.2f, 10}, {9.4f, 14.8f}};
constexpr IconShape kChevronsRight[] = {polyline(kChevronsRightA), polyline(kChevronsRightB)};
constexpr V kUpDownUp[] = {{6.5f, 7.6f}, {10, 4}, {13.5f, 7.6f}};
constexpr V kUpDownDown[] = {{6.5f, 12.4f}, {10, 16}, {13.5f, 12.4f}};
constexpr IconShape kChevronsUpDown[] = {polyline(kUpDownUp), polyline(kUpDownDown)};
constexpr V kArrowLeftHead[] = {{8.6f, 5.2f}, {3.8f, 10}, {8.6f, 14.8f}};
constexpr V kArrowRightHead[] = {{11.4f, 5.2f}, {16.2f, 10}, {11.4f, 14.8f}};
constexpr V kArrowUpHead[] = {{5.2f, 8.6f}, {10, 3.8f}, {14.8f, 8.6f}};
constexpr V kArrowDownHead[] = {{5.2f, 11.4f}, {10, 16.2f}, {14.8f, 11.4f}};
constexpr V kArrowUpRightHead[] = {{8.2f, 4.8f}, {15.2f, 4.8f}, {15.2f, 11.8f}};
constexpr V kArrowDownLeftHead[] = {{11.8f, 15.2f}, {4.8f, 15.2f}, {4.8f, 8.2f}};
// The shaft ends at (3.8, 10), the middle point of the head, so the two shapes meet at the tip.
// The other five arrows keep the same rule, with the diagonal ones ending at the corner of their
// head.
constexpr IconShape kArrowLeft[] = {capsule(16.5f, 10, 3.8f, 10), polyline(kArrowLeftHead)};
constexpr IconShape kArrowRight[] = {capsule(3.5f, 10, 16.2f, 10), polyline(kArrowRightHead)};
constexpr IconShape kArrowUp[] = {capsule(10, 16.5f, 10, 3.8f), polyline(kArrowUpHead)};
constexpr IconShape kArrowDown[] = {capsule(10, 3.5f, 10, 16.2f), polyline(kArrowDownHead)};
constexpr IconShape kArrowUpRight[] = {capsule(4.8f, 15.2f, 15.2f, 4.8f), polyline(kArrowUpRightHead)};
constexpr IconShape kArrowDownLeft[] = {capsule(15.2f, 4.8f, 4.8f, 15.2f), polyline(kArrowDownLeftHead)};
constexpr V kCornerDownRightLine[] = {{4.5f, 4}, {4.5f, 11.5f}, {15.8f, 11.5f}};
constexpr V kCornerDownRightHead[] = {{12, 7.8f}, {15.8f, 11.5f}, {12, 15.2f}};
constexpr IconShape kCornerDownRight[] = {polyline(kCornerDownRightLine), polyline(kCornerDownRightHead)};
// The lists for this icon are those of kCornerDownRight turned by half a circle, x to 20 - x and y
// to 20 - y: (4.5, 4) becomes (15.5, 16) and (15.8, 11.5) becomes (4.2, 8.5).
constexpr V kCornerUpLeftLine[] = {{15.5f, 16}, {15.5f, 8.5f}, {4.2f, 8.5f}};
constexpr V kCornerUpLeftHead[] = {{8, 4.8f}, {4.2f, 8.5f}, {8, 12.2f}};
constexpr IconShape kCornerUpLeft[] = {polyline(kCornerUpLeftLine), polyline(kCornerUpLeftHead)};
// An open outline that leaves out the top right corner: it starts on the top edge at x 9.2 and
// stops on the right edge at y 10.8. The arrow passes through that opening, so closing the list
// into a polygon would draw a corner across it.
constexpr V kExternalBox[] = {{9.2f, 4.6f}, {3.6f, 4.6f}, {3.6f, 16.4f}, {15.4f, 16.4f}, {15.4f, 10.8f}};
constexpr V kExternalHead[] = {{11.8f, 3.4f}, {16.6f, 3.4f}, {16.6f, 8.2f}};
constexpr IconShape kExternalLink[] = {polyline(kExternalBox, 1.6f), polyline(kExternalHead),
                                       capsule(9.6f, 10.4f, 16.4f, 3.6f)};
constexpr IconShape kMoreHorizontal[] = {dot(5, 10, 1.25f), dot(10, 10, 1.25f), dot(15, 10, 1.25f)};
constexpr IconShape kMoreVertical[] = {dot(10, 5, 1.25f), dot(10, 10, 1.25f), dot(10, 15, 1.25f)};
constexpr V kMoveLeft[] = {{5.2f, 7.8f}, {3, 10}, {5.2f, 12.2f}};
constexpr V kMoveRight[] = {{14.8f, 7.8f}, {17, 10}, {14.8f, 12.2f}};
constexpr V kMoveTop[] = {{7.8f, 5.2f}, {10, 3}, {12.2f, 5.2f}};
constexpr V kMoveBottom[] = {{7.8f, 14.8f}, {10, 17}, {12.2f, 14.8f}};
// Two crossing lines supply the four shafts and each end gets a head. The tip of every head equals
// a line end, for example (3, 10) on the left, so lengthening a line means moving the middle point
// of the matching head too.
constexpr IconShape kMove[] = {capsule(3, 10, 17, 10), capsule(10, 3, 10, 17), polyline(kMoveLeft),
                               polyline(kMoveRight), polyline(kMoveTop), polyline(kMoveBottom)};
constexpr IconShape kGripVertical[] = {dot(7.6f, 5, 1.05f),  dot(12.4f, 5, 1.05f),  dot(7.6f, 10, 1.05f),
                                       dot(12.4f, 10, 1.05f), dot(7.6f, 15, 1.05f), dot(12.4f, 15, 1.05f)};
constexpr IconShape kGripHorizontal[] = {dot(5, 7.6f, 1.05f),  dot(10, 7.6f, 1.05f),  dot(15, 7.6f, 1.05f),
                                         dot(5, 12.4f, 1.05f), dot(10, 12.4f, 1.05f), dot(15, 12.4f, 1.05f)};
constexpr V kExpandA[] = {{12.2f, 3.5f}, {16.5f, 3.5f}, {16.5f, 7.8f}};
constexpr V kExpandB[] = {{7.8f, 16.5f}, {3.5f, 16.5f}, {3.5f, 12.2f}};
constexpr IconShape kExpand[] = {polyline(kExpandA), polyline(kExpandB), capsule(16.5f, 3.5f, 11.5f, 8.5f),
                                 capsule(3.5f, 16.5f, 8.5f, 11.5f)};
// Here the corner of each bracket points inward, at (12.2, 7.8) and (7.8, 12.2), and the diagonal
// capsules end on those corners. In kExpand the corners lie at the outside and the diagonals start
// from them, which is what reverses the direction of the arrows.
constexpr V kShrinkA[] = {{12.2f, 3.6f}, {12.2f, 7.8f}, {16.4f, 7.8f}};
constexpr V kShrinkB[] = {{7.8f, 16.4f}, {7.8f, 12.2f}, {3.6f, 12.2f}};
constexpr IconShape kShrink[] = {polyline(kShrinkA), polyline(kShrinkB), capsule(16.8f, 3.2f, 12.2f, 7.8f),
                                 capsule(3.2f, 16.8f, 7.8f, 12.2f)};
constexpr V kFullTopLeft[] = {{3.2f, 7.2f}, {3.2f, 3.2f}, {7.2f, 3.2f}};
constexpr V kFullTopRight[] = {{12.8f, 3.2f}, {16.8f, 3.2f}, {16.8f, 7.2f}};
constexpr V kFullBottomRight[] = {{16.8f, 12.8f}, {16.8f, 16.8f}, {12.8f, 16.8f}};
constexpr V kFullBottomLeft[] = {{7.2f, 16.8f}, {3.2f, 16.8f}, {3.2f, 12.8f}};
constexpr IconShape kFullscreen[] = {polyline(kFullTopLeft), polyline(kFullTopRight), polyline(kFullBottomRight),
                                     polyline(kFullBottomLeft)};
// The outline of the rear window, drawn where the front one does not cover it. It starts at (6.6,
// 6.6) on the top edge of the front box and ends at (13.4, 13.4) on its right edge. Both windows
// measure 10.2 by 10.2, offset by 3.4 on each axis, so moving the front box means moving both ends
// of this list.
constexpr V kRestoreRear[] = {{6.6f, 6.6f}, {6.6f, 3.2f}, {16.8f, 3.2f}, {16.8f, 13.4f}, {13.4f, 13.4f}};
constexpr IconShape kRestore[] = {rect_inside(3.2f, 6.6f, 13.4f, 16.8f, 1.5f), polyline(kRestoreRear)};
constexpr V kLogInBracket[] = {{11, 3.5f}, {16.2f, 3.5f}, {16.2f, 16.5f}, {11, 16.5f}};
constexpr V kLogInHead[] = {{9.2f, 6.6f}, {12.6f, 10}, {9.2f, 13.4f}};
constexpr IconShape kLogIn[] = {polyline(kLogInBracket), capsule(3.2f, 10, 12.5f, 10), polyline(kLogInHead)};
constexpr V kLogOutBracket[] = {{9.2f, 3.5f}, {3.8f, 3.5f}, {3.8f, 16.5f}, {9.2f, 16.5f}};
constexpr V kLogOutHead[] = {{13.4f, 6.6f}, {16.8f, 10}, {13.4f, 13.4f}};
constexpr IconShape kLogOut[] = {polyline(kLogOutBracket), capsule(7.6f, 10, 16.8f, 10), polyline(kLogOutHead)};
// The needle is symmetric about (10, 10), the centre of the ring: (13.4, 6.6) answers (6.6, 13.4)
// and (11.3, 11.3) answers (8.7, 8.7).
constexpr V kCompassNeedle[] = {{13.4f, 6.6f}, {11.3f, 11.3f}, {6.6f, 13.4f}, {8.7f, 8.7f}};
constexpr IconShape kCompass[] = {ring(10, 10, 7.2f), polygon(kCompassNeedle, 0.45f)};

// Layout and view, 30-49.
constexpr IconShape kFrame = rect_inside(2.4f, 3.2f, 17.6f, 16.8f, 2);
// The stroke through the struck-out variants kPinOff, kMicOff, kEyeOff, kWifiOff and kBellOff. It
// runs along y = x, and several of those icons leave gaps in their outlines where it passes, so
// moving it would put the stroke and the gaps out of line.
constexpr IconShape kSlash = capsule(3.4f, 3.4f, 16.6f, 16.6f);
// Four cells of 6 by 6 with a gap of 2 between them: 3 to 9, then 11 to 17, on both axes. Cell
// size and gap have to add up to the same 14 units to keep the icon centred on 10.
constexpr IconShape kGrid[] = {rect_inside(3, 3, 9, 9, 1.2f), rect_inside(11, 3, 17, 9, 1.2f),
                               rect_inside(3, 11, 9, 17, 1.2f), rect_inside(11, 11, 17, 17, 1.2f)};
constexpr IconShape kSidebarLeft[] = {kFrame, capsule(7.4f, 3.2f, 7.4f, 16.8f), capsule(4.4f, 7, 5.6f, 7),
                                      capsule(4.4f, 9.8f, 5.6f, 9.8f)};
// The mirror image of kSidebarLeft: the divider moves from 7.4 to 12.6 and the short marks from
// 4.4 to 5.6 over to 14.4 to 15.6.
constexpr IconShape kSidebarRight[] = {kFrame, capsule(12.6f, 3.2f, 12.6f, 16.8f), capsule(14.4f, 7, 15.6f, 7),
                                       capsule(14.4f, 9.8f, 15.6f, 9.8f)};
constexpr IconShape kPanelTop[] = {kFrame, capsule(2.4f, 7.6f, 17.6f, 7.6f)};
constexpr IconShape kPanelBottom[] = {kFrame, capsule(2.4f, 12.4f, 17.6f, 12.4f)};
constexpr V kSplitColumnsL[] = {{7.2f, 8}, {5.2f, 10}, {7.2f, 12}};
constexpr V kSplitColumnsR[] = {{12.8f, 8}, {14.8f, 10}, {12.8f, 12}};
constexpr IconShape kSplitColumns[] = {kFrame, capsule(10, 3.2f, 10, 16.8f), polyline(kSplitColumnsL),
                                       polyline(kSplitColumnsR)};
constexpr V kSplitRowsT[] = {{8, 7.2f}, {10, 5.2f}, {12, 7.2f}};
constexpr V kSplitRowsB[] = {{8, 12.8f}, {10, 14.8f}, {12, 12.8f}};
constexpr IconShape kSplitRows[] = {kFrame, capsule(2.4f, 10, 17.6f, 10), polyline(kSplitRowsT), polyline(kSplitRowsB)};
constexpr IconShape kColumns[] = {kFrame, capsule(7.5f, 3.2f, 7.5f, 16.8f), capsule(12.5f, 3.2f, 12.5f, 16.8f)};
constexpr IconShape kRows[] = {kFrame, capsule(2.4f, 7.7f, 17.6f, 7.7f), capsule(2.4f, 12.3f, 17.6f, 12.3f)};
constexpr IconShape kList[] = {dot(4.2f, 5.5f, 0.95f), capsule(7.4f, 5.5f, 16.6f, 5.5f),
                               dot(4.2f, 10, 0.95f),   capsule(7.4f, 10, 16.6f, 10),
                               dot(4.2f, 14.5f, 0.95f), capsule(7.4f, 14.5f, 16.6f, 14.5f)};
constexpr V kListTreeStem[] = {{5, 4.8f}, {5, 14.8f}, {8.6f, 14.8f}};
constexpr IconShape kListTree[] = {capsule(3.5f, 4.8f, 11.5f, 4.8f), polyline(kListTreeStem),
                                   capsule(5, 9.8f, 8.6f, 9.8f), capsule(10.6f, 9.8f, 16.6f, 9.8f),
                                   capsule(10.6f, 14.8f, 16.6f, 14.8f)};
constexpr IconShape kBoard[] = {rect_inside(2.5f, 3.2f, 17.5f, 16.8f, 2), capsule(6.4f, 6.4f, 6.4f, 13.4f, 1.95f),
                                capsule(10, 6.4f, 10, 10.6f, 1.95f), capsule(13.6f, 6.4f, 13.6f, 14, 1.95f)};
// The vertical line starts at y 7.5, on the first horizontal line, and not at the top edge 3.2.
// The top row therefore stays undivided while the rows below it are split at x 8.
constexpr IconShape kTable[] = {rect_inside(2.5f, 3.2f, 17.5f, 16.8f, 2), capsule(2.5f, 7.5f, 17.5f, 7.5f),
                                capsule(2.5f, 12, 17.5f, 12), capsule(8, 7.5f, 8, 16.8f)};
constexpr V kLayersTop[] = {{10, 3.2f}, {17, 7}, {10, 10.8f}, {3, 7}};
// Of the two lower sheets only the front edges are listed, as open lines, because the sheet above
// hides the rest. The middle one drops 3.8 units from its sides to its tip, from 10.4 to 14.2, the
// same as the lower half of the top diamond, from 7 to 10.8.
constexpr V kLayersMiddle[] = {{3, 10.4f}, {10, 14.2f}, {17, 10.4f}};
constexpr V kLayersBottom[] = {{3, 13.6f}, {10, 17.2f}, {17, 13.6f}};
constexpr IconShape kLayers[] = {polygon(kLayersTop, 0.45f), polyline(kLayersMiddle), polyline(kLayersBottom)};
constexpr IconShape kZoomIn[] = {ring(8.6f, 8.6f, 5.2f), capsule(12.4f, 12.4f, 17, 17), capsule(6.2f, 8.6f, 11, 8.6f),
                                 capsule(8.6f, 6.2f, 8.6f, 11)};
constexpr IconShape kZoomOut[] = {ring(8.6f, 8.6f, 5.2f), capsule(12.4f, 12.4f, 17, 17), capsule(6.2f, 8.6f, 11, 8.6f)};
constexpr IconShape kCrosshair[] = {ring(10, 10, 6.5f),          capsule(2.5f, 10, 6.2f, 10), capsule(17.5f, 10, 13.8f, 10),
                                    capsule(10, 2.5f, 10, 6.2f), capsule(10, 17.5f, 10, 13.8f)};
constexpr V kPinHead[] = {{7, 3.2f}, {13, 3.2f}, {12.2f, 8}, {14.8f, 10.8f}, {5.2f, 10.8f}, {7.8f, 8}};
constexpr IconShape kPin[] = {polygon(kPinHead, 0.45f), capsule(10, 10.8f, 10, 16.8f)};
// The shapes of kPin are repeated whole with the slash added, so this icon has no gaps where the
// stroke passes. A change to the stem has to be made in both rows, while the head is shared
// through kPinHead.
constexpr IconShape kPinOff[] = {polygon(kPinHead, 0.45f), capsule(10, 10.8f, 10, 16.8f), kSlash};
constexpr IconShape kAppWindow[] = {rect_inside(2.4f, 3.4f, 17.6f, 16.6f, 2), capsule(2.4f, 7.4f, 17.6f, 7.4f),
                                    dot(5, 5.4f, 0.75f), dot(7.4f, 5.4f, 0.75f), dot(9.8f, 5.4f, 0.75f)};

// Files and storage, 50-73.
constexpr V kFolderPts[] = {{2.8f, 4.2f}, {8, 4.2f}, {9.8f, 6.2f}, {17.2f, 6.2f}, {17.2f, 16.2f}, {2.8f, 16.2f}};
constexpr IconShape kFolder[] = {polygon(kFolderPts, 1.4f)};
// The back stops at (15.8, 8.6), just above the top edge of the front flap at y 8.8, and starts at
// (2.6, 15.8), which is also the lower left point of the flap. The two outlines therefore read as
// one folder although they are separate shapes.
constexpr V kFolderOpenBack[] = {{2.6f, 15.8f}, {2.6f, 4.4f}, {7.6f, 4.4f}, {9.4f, 6.2f}, {15.8f, 6.2f}, {15.8f, 8.6f}};
constexpr V kFolderOpenFront[] = {{2.6f, 15.8f}, {5, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}};
constexpr IconShape kFolderOpen[] = {polyline(kFolderOpenBack, 1.3f), polygon(kFolderOpenFront, 1.2f)};
constexpr IconShape kFolderPlus[] = {polygon(kFolderPts, 1.4f), capsule(7.6f, 11.2f, 12.4f, 11.2f),
                                     capsule(10, 8.8f, 10, 13.6f)};
constexpr V kDocumentPts[] = {{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}};
constexpr V kDocumentFold[] = {{11.6f, 3}, {11.6f, 6.7f}, {15.3f, 6.7f}};
// The sheet and the fold after it are common to the plain file icon and the variants that add a
// mark. Marks belong below y 6.7, where the fold ends, and between the sheet edges at x 4.5 and
// 15.5.
constexpr IconShape kDocument = polygon(kDocumentPts, 1.3f);
// The ends sit 0.2 inside the sheet: (11.6, 3) against the outline corner (11.8, 2.8), and (15.3,
// 6.7) against (15.5, 6.5). If the cut corner of kDocumentPts moves, these three points have to
// move with it.
constexpr IconShape kFold = polyline(kDocumentFold, 0.8f);
constexpr IconShape kFile[] = {kDocument, kFold};
constexpr IconShape kFileText[] = {kDocument, kFold, capsule(7.2f, 9.4f, 12.8f, 9.4f), capsule(7.2f, 12, 12.8f, 12),
                                   capsule(7.2f, 14.6f, 10.8f, 14.6f)};
constexpr IconShape kFilePlus[] = {kDocument, kFold, capsule(7.4f, 11.8f, 12.6f, 11.8f), capsule(10, 9.2f, 10, 14.4f)};
constexpr V kFileCodeL[] = {{8.8f, 9.6f}, {6.8f, 11.8f}, {8.8f, 14}};
constexpr V kFileCodeR[] = {{11.2f, 9.6f}, {13.2f, 11.8f}, {11.2f, 14}};
constexpr IconShape kFileCode[] = {kDocument, kFold, polyline(kFileCodeL), polyline(kFileCodeR)};
constexpr V kFileMusicStem[] = {{9.8f, 14}, {9.8f, 9}, {12.5f, 9.9f}};
// The note head, radius 1.35 around x 8.5, reaches to 9.85 and so just touches the stem at x 9.8.
// Shrinking the dot without moving it would detach it from the stem.
constexpr IconShape kFileMusic[] = {kDocument, kFold, polyline(kFileMusicStem), dot(8.5f, 14.1f, 1.35f)};
constexpr V kFileImageHills[] = {{6.4f, 14.8f}, {9.4f, 11.6f}, {11.4f, 13.6f}, {12.6f, 12.4f}, {14, 14.8f}};
constexpr IconShape kFileImage[] = {kDocument, kFold, dot(8, 9.2f, 1), polyline(kFileImageHills)};
// The pull tab is small enough that an inside stroke nearly fills it, which reads as a solid tab.
constexpr IconShape kFileArchive[] = {kDocument,
                                      kFold,
                                      capsule(7.3f, 5.8f, 8.8f, 5.8f),
                                      capsule(8.2f, 7.8f, 9.7f, 7.8f),
                                      capsule(7.3f, 9.8f, 8.8f, 9.8f),
                                      capsule(8.2f, 11.8f, 9.7f, 11.8f),
                                      rect_inside(7.3f, 13.5f, 9.7f, 15.4f, 0.5f)};
constexpr V kFileCheckPts[] = {{7.2f, 11.8f}, {9.2f, 13.8f}, {13, 9.8f}};
constexpr IconShape kFileCheck[] = {kDocument, kFold, polyline(kFileCheckPts)};
// The open tray serves both kDownload and kUpload. The download head ends at y 13.2, level with
// the upper ends of the tray and 3.6 units above its floor, which keeps the arrow clear of the
// base line.
constexpr V kTray[] = {{3.2f, 13.2f}, {3.2f, 16.8f}, {16.8f, 16.8f}, {16.8f, 13.2f}};
constexpr V kDownloadHead[] = {{6, 9.2f}, {10, 13.2f}, {14, 9.2f}};
constexpr IconShape kDownload[] = {capsule(10, 3, 10, 13), polyline(kDownloadHead), polyline(kTray)};
constexpr V kUploadHead[] = {{6, 7}, {10, 3}, {14, 7}};
constexpr IconShape kUpload[] = {capsule(10, 13.2f, 10, 3.2f), polyline(kUploadHead), polyline(kTray)};
// An open outline with a gap in its left side between y 6.6 and 14.4. The arrow enters through it
// at y 10.5, so a closed polygon would draw the edge across the shaft.
constexpr V kImportDoc[] = {{6.6f, 6.6f}, {6.6f, 2.8f}, {12.6f, 2.8f}, {16.4f, 6.6f}, {16.4f, 17.2f}, {6.6f, 17.2f}, {6.6f, 14.4f}};
constexpr V kImportFold[] = {{12.5f, 3}, {12.5f, 6.7f}, {16.2f, 6.7f}};
constexpr V kImportHead[] = {{9.2f, 7.8f}, {12, 10.5f}, {9.2f, 13.2f}};
constexpr IconShape kImport[] = {polyline(kImportDoc, 1.3f), polyline(kImportFold, 0.8f), capsule(2.4f, 10.5f, 12, 10.5f),
                                 polyline(kImportHead)};
// The gap is on the right side here, at x 13.4 between y 7 and 14.4, and the arrow leaves through
// it at y 10.7. The list runs from the lower end of the gap round the sheet to the upper end.
constexpr V kExportDoc[] = {{13.4f, 14.4f}, {13.4f, 17.2f}, {3.6f, 17.2f}, {3.6f, 2.8f}, {10, 2.8f}, {13.4f, 6.2f}, {13.4f, 7}};
constexpr V kExportFold[] = {{9.9f, 3}, {9.9f, 6.3f}, {13.2f, 6.3f}};
constexpr V kExportHead[] = {{14.8f, 8}, {17.6f, 10.7f}, {14.8f, 13.4f}};
constexpr IconShape kExport[] = {polyline(kExportDoc, 1.3f), polyline(kExportFold, 0.8f), capsule(8, 10.7f, 17.6f, 10.7f),
                                 polyline(kExportHead)};
constexpr V kSaveBody[] = {{3.2f, 3.2f}, {14, 3.2f}, {16.8f, 6}, {16.8f, 16.8f}, {3.2f, 16.8f}};
// The two inner boxes share an edge with the body, the upper one at y 3.2 and the lower one at y
// 16.8. They use rect and not rect_inside, so their outlines are tied to the same coordinates as
// the points of the body.
constexpr IconShape kSave[] = {polygon(kSaveBody, 0.45f), rect(6.2f, 3.2f, 12.8f, 7.8f, 0.5f),
                               rect(5.8f, 11.8f, 14.2f, 16.8f, 0.5f)};
constexpr V kArchiveBox[] = {{3.8f, 7.2f}, {3.8f, 16.6f}, {16.2f, 16.6f}, {16.2f, 7.2f}};
constexpr IconShape kArchive[] = {rect_inside(2.6f, 3.6f, 17.4f, 7.2f, 1.2f), polyline(kArchiveBox),
                                  capsule(8, 10.6f, 12, 10.6f)};
constexpr V kInboxTray[] = {{4.8f, 3.6f}, {15.2f, 3.6f}, {17.2f, 11.2f}, {17.2f, 16.4f}, {2.8f, 16.4f}, {2.8f, 11.2f}};
constexpr V kInboxSlot[] = {{2.8f, 11.4f}, {7, 11.4f}, {8.2f, 13.4f}, {11.8f, 13.4f}, {13, 11.4f}, {17.2f, 11.4f}};
constexpr IconShape kInbox[] = {polygon(kInboxTray, 0.45f), polyline(kInboxSlot)};
// The board starts and ends on the sides of the clip, at (7.2, 4.2) and (12.8, 4.2), so no line
// runs behind the clip. kClipboardCheck reuses the list and repeats the clip as literals, which
// have to stay equal in both rows.
constexpr V kClipboardBoard[] = {{7.2f, 4.2f}, {4.4f, 4.2f}, {4.4f, 17}, {15.6f, 17}, {15.6f, 4.2f}, {12.8f, 4.2f}};
constexpr IconShape kClipboard[] = {rect(7.2f, 2.8f, 12.8f, 5.4f, 1), polyline(kClipboardBoard)};
constexpr V kClipboardCheckPts[] = {{7.2f, 11.2f}, {9.2f, 13.2f}, {13.2f, 9}};
constexpr IconShape kClipboardCheck[] = {rect(7.2f, 2.8f, 12.8f, 5.4f, 1), polyline(kClipboardBoard),
                                         polyline(kClipboardCheckPts)};
// From the outer leg up around the large bend over (12.74, 6.56), down to the small bend under
// (6.53, 14.5) and back up the inner leg.
constexpr V kPaperclipPts[] = {{5.35f, 10.49f}, {10.81f, 5.051f}, {11.535f, 4.427f}, {12.443f, 4.128f}, {13.396f, 4.199f}, {14.249f, 4.63f}, {14.873f, 5.355f}, {15.172f, 6.263f}, {15.101f, 7.216f}, {14.67f, 8.069f}, {7.491f, 15.252f}, {6.986f, 15.631f}, {6.36f, 15.708f}, {5.778f, 15.461f}, {5.399f, 14.956f}, {5.322f, 14.33f}, {5.569f, 13.748f}, {12.17f, 7.13f}};
// The points already trace the bends, and in the small one neighbours lie about 0.63 apart, which
// leaves little room for rounding. The radius is therefore 0.2 and not the default 0.38.
constexpr IconShape kPaperclip[] = {polyline(kPaperclipPts, 0.2f)};
constexpr IconShape kLink[] = {arc(6.6f, 10, 3.4f, kPi / 2, 3 * kPi / 2), arc(13.4f, 10, 3.4f, -kPi / 2, kPi / 2),
                               capsule(6.6f, 6.6f, 9.2f, 6.6f),        capsule(6.6f, 13.4f, 9.2f, 13.4f),
                               capsule(10.8f, 6.6f, 13.4f, 6.6f),      capsule(10.8f, 13.4f, 13.4f, 13.4f),
                               capsule(7.4f, 10, 12.6f, 10)};
constexpr IconShape kUnlink[] = {arc(6, 10, 3.2f, kPi / 2, 3 * kPi / 2), arc(14, 10, 3.2f, -kPi / 2, kPi / 2),
                                 capsule(6, 6.8f, 7.6f, 6.8f),          capsule(6, 13.2f, 7.6f, 13.2f),
                                 capsule(12.4f, 6.8f, 14, 6.8f),        capsule(12.4f, 13.2f, 14, 13.2f),
                                 capsule(4.2f, 4.2f, 15.8f, 15.8f)};
constexpr V kBookmarkPts[] = {{5.2f, 3.2f}, {14.8f, 3.2f}, {14.8f, 16.8f}, {10, 13.2f}, {5.2f, 16.8f}};
constexpr IconShape kBookmark[] = {polygon(kBookmarkPts, 1)};

// Editing, 74-99.
constexpr IconShape kFrameWide = rect_inside(2.4f, 4.2f, 17.6f, 15.8f, 1.4f);
constexpr IconShape kPlus[] = {capsule(10, 4, 10, 16), capsule(4, 10, 16, 10)};
constexpr IconShape kMinus[] = {capsule(4, 10, 16, 10)};
constexpr IconShape kClose[] = {capsule(5, 5, 15, 15), capsule(15, 5, 5, 15)};
constexpr V kUndoHead[] = {{7, 4.2f}, {3.2f, 8}, {7, 11.8f}};
// The upper line, the arc and the lower line form one path. The arc goes from -pi / 2 through 0 to
// pi / 2 around (12, 12) with radius 4, so it starts at (12, 8), bulges right and ends at (12,
// 16), the points where the lines meet it.
constexpr IconShape kUndo[] = {polyline(kUndoHead), capsule(3.2f, 8, 12, 8), arc(12, 12, 4, -kPi / 2, kPi / 2),
                               capsule(8.5f, 16, 12, 16)};
constexpr V kRedoHead[] = {{13, 4.2f}, {16.8f, 8}, {13, 11.8f}};
// The mirror image of kUndo about x 10. Its arc is the one row whose end angle is below its start:
// from -pi / 2 down through -pi to -3 * pi / 2, so it turns counterclockwise from (8, 8) by way of
// the left side to (8, 16). Code that draws arcs must accept a negative sweep; swapping or
// clamping the angles on the assumption that start is lower would change this row first.
constexpr IconShape kRedo[] = {polyline(kRedoHead), capsule(16.8f, 8, 8, 8), arc(8, 12, 4, -kPi / 2, -3 * kPi / 2),
                               capsule(8, 16, 11.5f, 16)};
// The visible part of the rear sheet, from (13, 7) on the top edge of the front sheet round to (7,
// 13) on its left edge. kCopyPlus has its own list with ends at 6.8 because its front sheet starts
// there.
constexpr V kCopyRear[] = {{13, 7}, {13, 3.4f}, {3.4f, 3.4f}, {3.4f, 13}, {7, 13}};
constexpr IconShape kCopy[] = {rect_inside(7, 7, 16.6f, 16.8f, 2), polyline(kCopyRear)};
constexpr V kCopyPlusRear[] = {{12.8f, 6.8f}, {12.8f, 3.2f}, {3.2f, 3.2f}, {3.2f, 12.8f}, {6.8f, 12.8f}};
constexpr IconShape kCopyPlus[] = {rect_inside(6.8f, 6.8f, 16.8f, 16.8f, 2), polyline(kCopyPlusRear),
                                   capsule(9.6f, 11.8f, 14, 11.8f), capsule(11.8f, 9.6f, 11.8f, 14)};
constexpr V kTrashHandle[] = {{7.5f, 5.5f}, {7.5f, 3.4f}, {12.5f, 3.4f}, {12.5f, 5.5f}};
constexpr V kTrashCan[] = {{5.2f, 5.5f}, {6, 16.8f}, {14, 16.8f}, {14.8f, 5.5f}};
constexpr IconShape kTrash[] = {capsule(3.5f, 5.5f, 16.5f, 5.5f), polyline(kTrashHandle), polyline(kTrashCan),
                                capsule(8.5f, 8.5f, 8.8f, 14), capsule(11.5f, 8.5f, 11.2f, 14)};
constexpr V kPencilBody[] = {{12.8f, 3.4f}, {16.6f, 7.2f}, {7.2f, 16.6f}, {3.4f, 16.6f}, {3.4f, 12.8f}};
constexpr IconShape kPencil[] = {polygon(kPencilBody, 0.45f), capsule(10.8f, 5.4f, 14.6f, 9.2f)};
// The two blades mirror each other about y 10 and cross near x 10.7. Changing one end of a blade
// without its partner, for example 14.6 without 5.4, moves the crossing off the centre line.
constexpr IconShape kScissors[] = {ring(5.6f, 5.8f, 2.2f), ring(5.6f, 14.2f, 2.2f), capsule(7.3f, 7.2f, 16.4f, 14.6f),
                                   capsule(7.3f, 12.8f, 16.4f, 5.4f)};
constexpr V kEraserBody[] = {{11.6f, 3.4f}, {16.8f, 8.6f}, {9.8f, 15.6f}, {5.4f, 15.6f}, {3, 13.2f}};
constexpr IconShape kEraser[] = {polygon(kEraserBody, 0.45f), capsule(7.4f, 7.6f, 12.6f, 12.8f),
                                 capsule(9.8f, 15.6f, 16.8f, 15.6f)};
constexpr IconShape kWand[] = {capsule(3.4f, 16.6f, 13.6f, 6.4f), capsule(11.4f, 8.6f, 12.8f, 10),
                               capsule(13.4f, 4.6f, 16.6f, 4.6f), capsule(15, 3, 15, 6.2f),
                               capsule(6.6f, 4.6f, 9, 4.6f),      capsule(7.8f, 3.4f, 7.8f, 5.8f),
                               capsule(14.2f, 11.8f, 16.6f, 11.8f), capsule(15.4f, 10.6f, 15.4f, 13)};
constexpr IconShape kDice[] = {rect_inside(3.2f, 3.2f, 16.8f, 16.8f, 2.5f), dot(6.6f, 6.6f, 1.05f), dot(13.4f, 6.6f, 1.05f),
                               dot(10, 10, 1.05f), dot(6.6f, 13.4f, 1.05f), dot(13.4f, 13.4f, 1.05f)};
// The divider is three dashes, each 3.2 long with gaps of 2.6, centred on y 10. The outer two run
// past the frame, crossing its top at 4.2 and its bottom at 15.8, unlike the whole line in kMerge,
// which stops at those edges.
constexpr IconShape kSplit[] = {kFrameWide, capsule(10, 2.6f, 10, 5.8f), capsule(10, 8.4f, 10, 11.6f),
                                capsule(10, 14.2f, 10, 17.4f)};
constexpr V kMergeL[] = {{5.4f, 7.6f}, {7.8f, 10}, {5.4f, 12.4f}};
constexpr V kMergeR[] = {{14.6f, 7.6f}, {12.2f, 10}, {14.6f, 12.4f}};
constexpr IconShape kMerge[] = {kFrameWide, capsule(10, 4.2f, 10, 15.8f), polyline(kMergeL), polyline(kMergeR)};
constexpr IconShape kSectionPlus[] = {kFrameWide, capsule(5.6f, 4.2f, 5.6f, 15.8f), capsule(8.8f, 10, 14.4f, 10),
                                      capsule(11.6f, 7.2f, 11.6f, 12.8f)};
constexpr IconShape kSectionMinus[] = {kFrameWide, capsule(5.6f, 4.2f, 5.6f, 15.8f), capsule(8.8f, 10, 14.4f, 10)};
constexpr V kFilterFunnel[] = {{3, 4}, {17, 4}, {11.6f, 10.2f}, {11.6f, 16.2f}, {8.4f, 14.6f}, {8.4f, 10.2f}};
constexpr IconShape kFilter[] = {polygon(kFilterFunnel, 0.45f)};
constexpr V kArrowUpDownUp[] = {{3.8f, 6.8f}, {6.5f, 4}, {9.2f, 6.8f}};
constexpr V kArrowUpDownDown[] = {{10.8f, 13.2f}, {13.5f, 16}, {16.2f, 13.2f}};
constexpr IconShape kArrowUpDown[] = {capsule(6.5f, 16, 6.5f, 4), polyline(kArrowUpDownUp), capsule(13.5f, 4, 13.5f, 16),
                                      polyline(kArrowUpDownDown)};
constexpr V kRotateHead[] = {{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}};
// The sweep goes from 0.52 to 5.66, about 295 degrees clockwise, and leaves the opening on the
// right. It ends near (15.2, 6.27), close to the corner of the head at (15.3, 6.4). A sweep this
// long gets 20 segments so that the chords stay short.
constexpr IconShape kRotateCw[] = {arc(10, 10, 6.4f, 0.52f, 5.66f, 20), polyline(kRotateHead)};
constexpr IconShape kAlignLeft[] = {capsule(3.4f, 4.6f, 16.6f, 4.6f), capsule(3.4f, 8.2f, 12.4f, 8.2f),
                                    capsule(3.4f, 11.8f, 16.6f, 11.8f), capsule(3.4f, 15.4f, 11.2f, 15.4f)};
constexpr IconShape kAlignCenter[] = {capsule(3.4f, 4.6f, 16.6f, 4.6f), capsule(5.6f, 8.2f, 14.4f, 8.2f),
                                      capsule(3.4f, 11.8f, 16.6f, 11.8f), capsule(6.2f, 15.4f, 13.8f, 15.4f)};
constexpr IconShape kAlignRight[] = {capsule(3.4f, 4.6f, 16.6f, 4.6f), capsule(7.6f, 8.2f, 16.6f, 8.2f),
                                     capsule(3.4f, 11.8f, 16.6f, 11.8f), capsule(8.8f, 15.4f, 16.6f, 15.4f)};
constexpr V kTypeTop[] = {{4.2f, 6.4f}, {4.2f, 4}, {15.8f, 4}, {15.8f, 6.4f}};
constexpr IconShape kType[] = {polyline(kTypeTop), capsule(10, 4, 10, 16.2f), capsule(7.2f, 16.2f, 12.8f, 16.2f)};
// The rim from the bottom round by the left, top and right, then the thumb notch back to the rim.
constexpr V kPalettePts[] = {{10, 17.2f}, {8.137f, 16.955f}, {6.4f, 16.235f}, {4.909f, 15.091f}, {3.765f, 13.6f}, {3.045f, 11.863f}, {2.8f, 10}, {3.045f, 8.137f}, {3.765f, 6.4f}, {4.909f, 4.909f}, {6.4f, 3.765f}, {8.137f, 3.045f}, {10, 2.8f}, {11.863f, 3.045f}, {13.6f, 3.765f}, {15.091f, 4.909f}, {16.235f, 6.4f}, {16.955f, 8.137f}, {17.2f, 10}, {13.4f, 10.6f}, {11.8f, 12.2f}, {12.4f, 14.4f}, {13.266f, 16.417f}, {12.223f, 16.848f}, {11.125f, 17.112f}};
constexpr IconShape kPalette[] = {polygon(kPalettePts, 0.15f), dot(6.4f, 10.6f, 1.05f), dot(7.4f, 6.8f, 1.05f),
                                  dot(11.2f, 5.8f, 1.05f), dot(14, 8.2f, 1.05f)};
// The tip, then the round body every 15 degrees from -30 to 210 (centre (10, 12.2), radius 4.8).
constexpr V kDropletPts[] = {{10, 2.6f}, {14.157f, 9.8f}, {14.636f, 10.958f}, {14.8f, 12.2f}, {14.636f, 13.442f}, {14.157f, 14.6f}, {13.394f, 15.594f}, {12.4f, 16.357f}, {11.242f, 16.836f}, {10, 17}, {8.758f, 16.836f}, {7.6f, 16.357f}, {6.606f, 15.594f}, {5.843f, 14.6f}, {5.364f, 13.442f}, {5.2f, 12.2f}, {5.364f, 10.958f}, {5.843f, 9.8f}};
constexpr IconShape kDroplet[] = {polygon(kDropletPts, 0.45f)};

// Audio and media, 100-130.
constexpr IconShape kSlidersVertical[] = {
    capsule(5, 3, 5, 5.1f),        capsule(5, 8.9f, 5, 17),    rect(3.1f, 5.1f, 6.9f, 8.9f, 0.9f),
    capsule(10, 3, 10, 11.1f),     capsule(10, 14.9f, 10, 17), rect(8.1f, 11.1f, 11.9f, 14.9f, 0.9f),
    capsule(15, 3, 15, 4.3f),      capsule(15, 8.1f, 15, 17),  rect(13.1f, 4.3f, 16.9f, 8.1f, 0.9f)};
// The same construction with the axes exchanged. The handles are again 3.8 by 3.8 and centred on
// their track: the first spans y 3.3 to 7.1 around 5.2.
constexpr IconShape kSlidersHorizontal[] = {
    capsule(3, 5.2f, 5.5f, 5.2f),   capsule(9.3f, 5.2f, 17, 5.2f),  rect(5.5f, 3.3f, 9.3f, 7.1f, 0.9f),
    capsule(3, 10, 11.3f, 10),      capsule(15.1f, 10, 17, 10),     rect(11.3f, 8.1f, 15.1f, 11.9f, 0.9f),
    capsule(3, 14.8f, 4.5f, 14.8f), capsule(8.3f, 14.8f, 17, 14.8f), rect(4.5f, 12.9f, 8.3f, 16.7f, 0.9f)};
constexpr IconShape kWaveform[] = {capsule(3, 7.8f, 3, 12.2f), capsule(6.5f, 4.8f, 6.5f, 15.2f), capsule(10, 2.4f, 10, 17.6f),
                                   capsule(13.5f, 5.8f, 13.5f, 14.2f), capsule(17, 7.8f, 17, 12.2f)};
// The bars share the base at y 16.4 and stand 3 units apart, so a thickness of 1.75 leaves about
// 1.25 between neighbours. A thicker bar needs a wider step or the bars run together.
constexpr IconShape kLevels[] = {capsule(4, 16.4f, 4, 10.6f, 1.75f), capsule(7, 16.4f, 7, 5.8f, 1.75f),
                                 capsule(10, 16.4f, 10, 8.2f, 1.75f), capsule(13, 16.4f, 13, 3.8f, 1.75f),
                                 capsule(16, 16.4f, 16, 7.2f, 1.75f)};
constexpr V kPlayPts[] = {{6, 3.9f}, {16.2f, 10}, {6, 16.1f}};
constexpr IconShape kPlay[] = {fill_polygon(kPlayPts, 1.15f)};
constexpr IconShape kPause[] = {fill_rect(5.5f, 4.5f, 8.5f, 15.5f, 1.2f), fill_rect(11.5f, 4.5f, 14.5f, 15.5f, 1.2f)};
constexpr IconShape kStop[] = {fill_rect(5, 5, 15, 15, 2.2f)};
constexpr IconShape kRecord[] = {dot(10, 10, 4.6f), ring(10, 10, 7.2f)};
constexpr V kSkipBackTri[] = {{15.4f, 4.8f}, {7.6f, 10}, {15.4f, 15.2f}};
constexpr IconShape kSkipBack[] = {capsule(4.6f, 4.6f, 4.6f, 15.4f, 1.6f), polygon(kSkipBackTri, 0.85f)};
constexpr V kSkipForwardTri[] = {{4.6f, 4.8f}, {12.4f, 10}, {4.6f, 15.2f}};
constexpr IconShape kSkipForward[] = {polygon(kSkipForwardTri, 0.85f), capsule(15.4f, 4.6f, 15.4f, 15.4f, 1.6f)};
constexpr V kRewindA[] = {{10.2f, 5.2f}, {3.4f, 10}, {10.2f, 14.8f}};
// This triangle is the first one moved 6.4 units to the right. Its tip at 9.8 lies slightly left
// of the first one's base at 10.2, so the two overlap by 0.4 and read as one symbol.
constexpr V kRewindB[] = {{16.6f, 5.2f}, {9.8f, 10}, {16.6f, 14.8f}};
constexpr IconShape kRewind[] = {polygon(kRewindA, 0.8f), polygon(kRewindB, 0.8f)};
constexpr V kFastForwardA[] = {{3.4f, 5.2f}, {10.2f, 10}, {3.4f, 14.8f}};
constexpr V kFastForwardB[] = {{9.8f, 5.2f}, {16.6f, 10}, {9.8f, 14.8f}};
constexpr IconShape kFastForward[] = {polygon(kFastForwardA, 0.8f), polygon(kFastForwardB, 0.8f)};
constexpr V kRepeatTop[] = {{3.4f, 9.2f}, {3.4f, 5.6f}, {16.6f, 5.6f}};
constexpr V kRepeatTopHead[] = {{14.2f, 3.2f}, {16.6f, 5.6f}, {14.2f, 8}};
constexpr V kRepeatBottom[] = {{16.6f, 10.8f}, {16.6f, 14.4f}, {3.4f, 14.4f}};
constexpr V kRepeatBottomHead[] = {{5.8f, 16.8f}, {3.4f, 14.4f}, {5.8f, 12}};
constexpr IconShape kRepeat[] = {polyline(kRepeatTop, 1.6f), polyline(kRepeatTopHead), polyline(kRepeatBottom, 1.6f),
                                 polyline(kRepeatBottomHead)};
// The rails lie further apart than in kRepeat, at y 5 and 15 in place of 5.6 and 14.4. That makes
// room for the figure, which occupies y 7.9 to 12.1; the heads are moved by the same 0.6.
constexpr V kRepeatOneTop[] = {{3.4f, 9.2f}, {3.4f, 5}, {16.6f, 5}};
constexpr V kRepeatOneTopHead[] = {{14.2f, 2.6f}, {16.6f, 5}, {14.2f, 7.4f}};
constexpr V kRepeatOneBottom[] = {{16.6f, 10.8f}, {16.6f, 15}, {3.4f, 15}};
constexpr V kRepeatOneBottomHead[] = {{5.8f, 17.4f}, {3.4f, 15}, {5.8f, 12.6f}};
constexpr V kFigureOne[] = {{9.1f, 8.8f}, {10.3f, 7.9f}, {10.3f, 12.1f}};
constexpr IconShape kRepeatOne[] = {polyline(kRepeatOneTop, 1.6f), polyline(kRepeatOneTopHead),
                                    polyline(kRepeatOneBottom, 1.6f), polyline(kRepeatOneBottomHead),
                                    polyline(kFigureOne)};
constexpr V kShuffleStrand[] = {{3.2f, 6.2f}, {6.8f, 6.2f}, {13.2f, 13.8f}, {16.6f, 13.8f}};
constexpr V kShuffleLowHead[] = {{14.2f, 11.4f}, {16.6f, 13.8f}, {14.2f, 16.2f}};
// The strand that passes behind is drawn in two pieces. Both lie on the straight line from (6.8,
// 13.8) to (13.2, 6.2): the first stops at (8.4, 11.9), the second starts at (11.6, 8.1), and the
// gap between them is centred on (10, 10), where the whole strand crosses.
constexpr V kShuffleBrokenA[] = {{3.2f, 13.8f}, {6.8f, 13.8f}, {8.4f, 11.9f}};
constexpr V kShuffleBrokenB[] = {{11.6f, 8.1f}, {13.2f, 6.2f}, {16.6f, 6.2f}};
constexpr V kShuffleHighHead[] = {{14.2f, 3.8f}, {16.6f, 6.2f}, {14.2f, 8.6f}};
constexpr IconShape kShuffle[] = {polyline(kShuffleStrand), polyline(kShuffleLowHead), polyline(kShuffleBrokenA),
                                  polyline(kShuffleBrokenB), polyline(kShuffleHighHead)};
constexpr V kMusicStems[] = {{8, 14}, {8, 4.2f}, {16, 3}, {16, 13}};
// The note heads hang to the left of their stems: 5.6 + 2.3 gives 7.9 beside the stem at 8, and
// 13.6 + 2.3 gives 15.9 beside the stem at 16. The second beam runs parallel to the top one, 3
// units lower at both ends.
constexpr IconShape kMusic[] = {polyline(kMusicStems), capsule(8, 7.2f, 16, 6), dot(5.6f, 14.5f, 2.3f),
                                dot(13.6f, 13.5f, 2.3f)};
constexpr V kSpeakerPts[] = {{3.5f, 8}, {6.8f, 8}, {11, 4.5f}, {11, 15.5f}, {6.8f, 12}, {3.5f, 12}};
constexpr IconShape kVolume[] = {polygon(kSpeakerPts, 0.45f), arc(11.5f, 10, 3, -0.8f, 0.8f), arc(11.5f, 10, 5.3f, -0.8f, 0.8f)};
// This is kSpeakerPts moved 0.7 to the right, 3.5 becoming 4.2 and 11 becoming 11.7. With a single
// wave the icon is narrower, so the shift brings it nearer the middle. The centre of the arc moves
// by the same amount, from 11.5 to 12.2.
constexpr V kSpeakerLowPts[] = {{4.2f, 8}, {7.5f, 8}, {11.7f, 4.5f}, {11.7f, 15.5f}, {7.5f, 12}, {4.2f, 12}};
constexpr IconShape kVolumeLow[] = {polygon(kSpeakerLowPts, 0.45f), arc(12.2f, 10, 3.2f, -0.85f, 0.85f)};
constexpr IconShape kVolumeMute[] = {polygon(kSpeakerPts, 0.45f), capsule(13.5f, 7.8f, 17.2f, 12.2f),
                                     capsule(17.2f, 7.8f, 13.5f, 12.2f)};
// The corner radius 2.6 is half of the width, 12.6 - 7.4 = 5.2, which turns the ends of the body
// into half circles. The cradle has its lowest point at 9.2 + 4.8 = 14, the start of the stand.
// kMicOff repeats these measurements in separate pieces, so a resize has to be carried over by
// hand.
constexpr IconShape kMic[] = {rect(7.4f, 2.8f, 12.6f, 10.8f, 2.6f), arc(10, 9.2f, 4.8f, 0, kPi), capsule(10, 14, 10, 17),
                              capsule(6.8f, 17, 13.2f, 17)};
// The body in pieces: its top cap, its right side and the lower right quarter, leaving the
// part under the slash open.
constexpr IconShape kMicOff[] = {arc(10, 5.4f, 2.6f, kPi, 2 * kPi), capsule(12.6f, 5.4f, 12.6f, 9.2f),
                                 arc(10, 8.2f, 2.6f, 0, kPi / 2), arc(10, 9.2f, 4.8f, 1.05f, kPi),
                                 capsule(10, 14, 10, 17), capsule(6.8f, 17, 13.2f, 17), kSlash};
// The band ends at x 10 - 6.6 = 3.4 and 10 + 6.6 = 16.6, both at y 10.2. The side lines continue
// from there along the outer edges of the ear cups, so the radius of the band and the x values of
// the cups change together.
constexpr IconShape kHeadphones[] = {arc(10, 10.2f, 6.6f, kPi, 2 * kPi), capsule(3.4f, 10.2f, 3.4f, 14),
                                     capsule(16.6f, 10.2f, 16.6f, 14), rect(3.4f, 10.8f, 6.4f, 16, 1.4f),
                                     rect(13.6f, 10.8f, 16.6f, 16, 1.4f)};
constexpr IconShape kSpeaker[] = {rect_inside(4.6f, 2.6f, 15.4f, 17.4f, 2), dot(10, 6, 1), ring(10, 12.2f, 3),
                                  dot(10, 12.2f, 0.85f)};
// The frame is 15.2 wide, and the three dividers split it into four keys of 3.8 at x 6.2, 10 and
// 13.8. Each filled key is centred on a divider, as 5.1 to 7.3 is on 6.2, and reaches y 10.6,
// slightly past the start of the divider at 10.4, so no gap shows between them.
constexpr IconShape kPiano[] = {rect_inside(2.4f, 4.2f, 17.6f, 15.8f, 1.6f), capsule(6.2f, 10.4f, 6.2f, 15.8f),
                                capsule(10, 10.4f, 10, 15.8f), capsule(13.8f, 10.4f, 13.8f, 15.8f),
                                fill_rect(5.1f, 4.2f, 7.3f, 10.6f, 0.6f), fill_rect(8.9f, 4.2f, 11.1f, 10.6f, 0.6f),
                                fill_rect(12.7f, 4.2f, 14.9f, 10.6f, 0.6f)};
constexpr V kMetronomeBody[] = {{3.6f, 16.6f}, {6.8f, 3.2f}, {13.2f, 3.2f}, {16.4f, 16.6f}};
// The weight sits on the arm, two thirds of the way from (10, 13.4) to (14.8, 5.2), which gives
// about (13.2, 7.93). If the arm is tilted differently, the dot has to be worked out again along
// the new line.
constexpr IconShape kMetronome[] = {polygon(kMetronomeBody, 0.45f), capsule(5.8f, 13.4f, 14.2f, 13.4f),
                                    capsule(10, 13.4f, 14.8f, 5.2f), dot(13.2f, 7.9f, 1.35f)};
constexpr V kLoopPath[] = {{14.4f, 8}, {14.4f, 3.6f}, {3.4f, 3.6f}, {3.4f, 14.6f}, {9.2f, 14.6f}};
constexpr V kLoopHead[] = {{6.8f, 12.2f}, {9.4f, 14.6f}, {6.8f, 17}};
constexpr IconShape kLoopPlus[] = {polyline(kLoopPath, 1.8f), polyline(kLoopHead), capsule(12, 13.8f, 17.2f, 13.8f),
                                   capsule(14.6f, 11.2f, 14.6f, 16.4f)};
// The arc of radius 2.8 around (10, 8.6) joins the prongs at x 7.2 and 12.8 and bottoms out at y
// 11.4, where the stem starts.
constexpr IconShape kTuningFork[] = {capsule(7.2f, 3.2f, 7.2f, 8.6f), capsule(12.8f, 3.2f, 12.8f, 8.6f),
                                     arc(10, 8.6f, 2.8f, 0, kPi), capsule(10, 11.4f, 10, 16.6f), dot(10, 16.4f, 1.05f)};
constexpr IconShape kMidiPort[] = {ring(10, 10, 7.2f),          dot(5.9f, 10.2f, 0.95f), dot(7.1f, 7.3f, 0.95f),
                                   dot(10, 6.1f, 0.95f),        dot(12.9f, 7.3f, 0.95f), dot(14.1f, 10.2f, 0.95f),
                                   rect(8.6f, 15.2f, 11.4f, 17, 0.5f)};
constexpr V kJackBody[] = {{5.2f, 12}, {8, 14.8f}, {11.6f, 11.2f}, {8.8f, 8.4f}};
constexpr IconShape kJack[] = {capsule(3.2f, 16.8f, 5.8f, 14.2f), polygon(kJackBody, 0.45f),
                               capsule(10.2f, 9.8f, 16.2f, 3.8f, 1.8f), capsule(12.8f, 5.8f, 14.2f, 7.2f)};
constexpr V kVideoLens[] = {{12.8f, 8.2f}, {17.4f, 5.8f}, {17.4f, 14.2f}, {12.8f, 11.8f}};
constexpr IconShape kVideo[] = {rect_inside(2.6f, 5.2f, 12.8f, 14.8f, 2), polygon(kVideoLens, 0.45f)};
constexpr V kCameraBody[] = {{2.6f, 6.4f}, {6, 6.4f}, {7.4f, 4.2f}, {12.6f, 4.2f}, {14, 6.4f}, {17.4f, 6.4f}, {17.4f, 16}, {2.6f, 16}};
constexpr IconShape kCamera[] = {polygon(kCameraBody, 0.45f), ring(10, 11, 3)};

// Status and security, 131-152.
constexpr V kCheckPts[] = {{4, 10.2f}, {8, 14.2f}, {16, 6}};
constexpr IconShape kCheck[] = {polyline(kCheckPts)};
constexpr IconShape kInfo[] = {ring(10, 10, 7.2f), dot(10, 6.6f, 0.9f), capsule(10, 9.4f, 10, 14)};
constexpr V kWarningTri[] = {{10, 2.9f}, {17.5f, 16.3f}, {2.5f, 16.3f}};
constexpr IconShape kWarning[] = {polygon(kWarningTri, 1.45f), capsule(10, 8.2f, 10, 12.1f), dot(10, 14.3f, 0.85f)};
constexpr IconShape kAlertCircle[] = {ring(10, 10, 7.2f), capsule(10, 6.2f, 10, 11.2f), dot(10, 13.8f, 0.9f)};
// Two parabolas from corner to corner through (10, 5.35) and (10, 14.65), 16 steps each.
constexpr V kEyeLens[] = {{2.2f, 10}, {3.175f, 8.91f}, {4.15f, 7.966f}, {5.125f, 7.166f}, {6.1f, 6.513f}, {7.075f, 6.004f}, {8.05f, 5.641f}, {9.025f, 5.423f}, {10, 5.35f}, {10.975f, 5.423f}, {11.95f, 5.641f}, {12.925f, 6.004f}, {13.9f, 6.512f}, {14.875f, 7.166f}, {15.85f, 7.966f}, {16.825f, 8.91f}, {17.8f, 10}, {16.825f, 11.09f}, {15.85f, 12.034f}, {14.875f, 12.834f}, {13.9f, 13.488f}, {12.925f, 13.996f}, {11.95f, 14.359f}, {10.975f, 14.577f}, {10, 14.65f}, {9.025f, 14.577f}, {8.05f, 14.359f}, {7.075f, 13.996f}, {6.1f, 13.488f}, {5.125f, 12.834f}, {4.15f, 12.034f}, {3.175f, 11.09f}};
constexpr IconShape kEye[] = {polygon(kEyeLens, 0.45f), ring(10, 10, 2.35f)};
// The outline of the crossed eye is four curves with two openings for the slash. This one and the
// next meet at the right corner (17.6, 10), the other two at the left corner (2.4, 10). The
// openings lie between (5.3, 6.7) and (8, 5.4) and between (12, 14.6) and (14.7, 13.3). The
// outline is unchanged by a half turn about (10, 10), so a point moved on one side has a partner
// on the other.
constexpr V kEyeOffA[] = {{8, 5.4f}, {11.6f, 4.4f}, {15.4f, 6.2f}, {17.6f, 10}};
constexpr V kEyeOffB[] = {{17.6f, 10}, {16.8f, 11.4f}, {15.8f, 12.5f}, {14.7f, 13.3f}};
constexpr V kEyeOffC[] = {{5.3f, 6.7f}, {4.2f, 7.5f}, {3.2f, 8.6f}, {2.4f, 10}};
constexpr V kEyeOffD[] = {{2.4f, 10}, {4.6f, 13.8f}, {8.4f, 15.6f}, {12, 14.6f}};
// The iris is limited to the part below and left of the slash. Angles 1.3352 to 3.6128 are about
// 76 to 207 degrees clockwise from the right, so neither end reaches the slash, which cuts the
// circle at 45 and 225 degrees.
constexpr IconShape kEyeOff[] = {bezier(kEyeOffA, 12), bezier(kEyeOffB, 8), bezier(kEyeOffC, 8), bezier(kEyeOffD, 12),
                                 arc(10, 10, 2.35f, 1.3352f, 3.6128f), kSlash};
constexpr IconShape kLockBody = rect_inside(4.5f, 9.2f, 15.5f, 16.8f, 2);
// The shackle is a half circle with its ends at x 10 - 3.3 = 6.7 and 10 + 3.3 = 13.3. The two
// short lines bring it down from y 7 to 9.2, the top of the body.
constexpr IconShape kLock[] = {kLockBody, arc(10, 7, 3.3f, kPi, 2 * kPi), capsule(6.7f, 7, 6.7f, 9.2f),
                               capsule(13.3f, 7, 13.3f, 9.2f), dot(10, 13, 1)};
// The shackle stops at 5.7332, about 328 degrees, near (12.8, 5.1), and has no line on the right,
// which leaves that side open. The left line still reaches the body at y 9.2.
constexpr IconShape kUnlock[] = {kLockBody, arc(10, 6.8f, 3.3f, kPi, 5.7332f), capsule(6.7f, 6.8f, 6.7f, 9.2f), dot(10, 13, 1)};
constexpr V kCheckCirclePts[] = {{6.8f, 10.2f}, {9, 12.4f}, {13.4f, 7.8f}};
constexpr IconShape kCheckCircle[] = {ring(10, 10, 7.2f), polyline(kCheckCirclePts)};
constexpr IconShape kXCircle[] = {ring(10, 10, 7.2f), capsule(7.4f, 7.4f, 12.6f, 12.6f), capsule(12.6f, 7.4f, 7.4f, 12.6f)};
// The hook: an arch of radius 2.2 over (10, 7.75), then down to the stem at (10, 11.4).
constexpr V kHelpHook[] = {{7.8f, 7.7f}, {7.967f, 6.908f}, {8.444f, 6.194f}, {9.158f, 5.717f}, {10, 5.55f}, {10.842f, 5.717f}, {11.556f, 6.194f}, {12.033f, 6.908f}, {12.2f, 7.8f}, {12, 8.9f}, {11.3f, 9.7f}, {10.4f, 10.3f}, {10, 11.4f}};
constexpr IconShape kHelp[] = {ring(10, 10, 7.2f), polyline(kHelpHook, 0.15f), dot(10, 14, 0.92f)};
constexpr IconShape kMinusCircle[] = {ring(10, 10, 7.2f), capsule(6.8f, 10, 13.2f, 10)};
constexpr IconShape kPlusCircle[] = {ring(10, 10, 7.2f), capsule(6.8f, 10, 13.2f, 10), capsule(10, 6.8f, 10, 13.2f)};
// The line ends on the ring itself. At 45 degrees the rim lies at 10 - 7.2 * 0.7071, about 4.9,
// and at 15.1 on the far side.
constexpr IconShape kBan[] = {ring(10, 10, 7.2f), capsule(4.9f, 4.9f, 15.1f, 15.1f)};
constexpr V kShieldPts[] = {{10, 2.8f}, {16.2f, 5}, {16.2f, 10.2f}, {14.4f, 14.4f}, {10, 17.2f}, {5.6f, 14.4f}, {3.8f, 10.2f}, {3.8f, 5}};
constexpr IconShape kShield[] = {polygon(kShieldPts, 1.2f)};
constexpr V kShieldCheckPts[] = {{7.2f, 10}, {9.2f, 12}, {13, 8}};
constexpr IconShape kShieldCheck[] = {polygon(kShieldPts, 1.2f), polyline(kShieldCheckPts)};
constexpr IconShape kShieldAlert[] = {polygon(kShieldPts, 1.2f), capsule(10, 6.6f, 10, 11), dot(10, 13.4f, 0.85f)};
constexpr IconShape kKey[] = {ring(6.4f, 10, 3.2f), capsule(9.6f, 10, 16.8f, 10), capsule(13.6f, 10, 13.6f, 13),
                              capsule(16, 10, 16, 12.2f)};
// Nested arches: straight sides rising into half circles over (9.96, 10.4) and (9.7, 10.6).
constexpr V kFingerprintOuter[] = {{5.3f, 14.2f}, {5.3f, 10.4f}, {5.655f, 8.617f}, {6.665f, 7.105f}, {8.177f, 6.095f}, {9.96f, 5.74f}, {11.743f, 6.095f}, {13.255f, 7.105f}, {14.265f, 8.617f}, {14.62f, 10.4f}, {14.62f, 10.84f}};
constexpr V kFingerprintInner[] = {{7.5f, 15.8f}, {7.5f, 10.6f}, {7.795f, 9.5f}, {8.6f, 8.695f}, {9.7f, 8.4f}, {10.8f, 8.695f}, {11.605f, 9.5f}, {11.9f, 10.6f}, {11.9f, 14.2f}};
constexpr IconShape kFingerprint[] = {arc(10, 10, 6.8f, -2.5133f, -0.6283f), polyline(kFingerprintOuter, 0.15f),
                                      polyline(kFingerprintInner, 0.15f), capsule(14.4f, 12.4f, 13.8f, 15.4f),
                                      capsule(10, 9.8f, 10, 16.6f)};
// Sixteen points around (10, 10): radius 7.2 at every 45 degrees, 5.8 between.
constexpr V kRosette[] = {{17.2f, 10}, {15.359f, 12.22f}, {15.091f, 15.091f}, {12.22f, 15.359f}, {10, 17.2f}, {7.78f, 15.359f}, {4.909f, 15.091f}, {4.641f, 12.22f}, {2.8f, 10}, {4.641f, 7.78f}, {4.909f, 4.909f}, {7.78f, 4.641f}, {10, 2.8f}, {12.22f, 4.641f}, {15.091f, 4.909f}, {15.359f, 7.78f}};
constexpr V kBadgeCheckPts[] = {{7.2f, 10.2f}, {9.2f, 12.2f}, {13, 8}};
constexpr IconShape kBadgeCheck[] = {polygon(kRosette, 0.45f), polyline(kBadgeCheckPts)};
// Eight spokes at 45 degree steps, clockwise from the right, each from radius 4 to radius 7.2. The
// diagonal ends come from 10 + 4 * 0.7071 = 12.828 and 10 + 7.2 * 0.7071 = 15.091, so a new length
// means recomputing those four rows and not just the straight ones.
constexpr IconShape kLoader[] = {capsule(14, 10, 17.2f, 10), capsule(12.828f, 12.828f, 15.091f, 15.091f), capsule(10, 14, 10, 17.2f), capsule(7.172f, 12.828f, 4.909f, 15.091f), capsule(6, 10, 2.8f, 10), capsule(7.172f, 7.172f, 4.909f, 4.909f), capsule(10, 6, 10, 2.8f), capsule(12.828f, 7.172f, 15.091f, 4.909f)};
// Each list follows one strand from the top on one side through the shared waist at (10, 10) to
// the bottom on the other side. The second is the mirror image about x 10, so the two outlines
// cross at the waist instead of turning back there.
constexpr V kHourglassA[] = {{5.8f, 3.2f}, {5.8f, 6.6f}, {10, 10}, {14.2f, 13.4f}, {14.2f, 16.8f}};
constexpr V kHourglassB[] = {{14.2f, 3.2f}, {14.2f, 6.6f}, {10, 10}, {5.8f, 13.4f}, {5.8f, 16.8f}};
constexpr IconShape kHourglass[] = {capsule(4.8f, 3.2f, 15.2f, 3.2f), capsule(4.8f, 16.8f, 15.2f, 16.8f),
                                    polyline(kHourglassA), polyline(kHourglassB)};

// Computing and network, 153-176.
// Each corner loop leaves open the quarter facing the square and joins its corner by two capsules.
constexpr IconShape kCommand[] = {rect(7.2f, 7.2f, 12.8f, 12.8f, 0),
                                  arc(5.4f, 5.4f, 1.8f, kPi / 2, 2 * kPi),   capsule(7.2f, 5.4f, 7.2f, 7.2f),
                                  capsule(5.4f, 7.2f, 7.2f, 7.2f),           arc(14.6f, 5.4f, 1.8f, kPi, 5 * kPi / 2),
                                  capsule(12.8f, 5.4f, 12.8f, 7.2f),         capsule(14.6f, 7.2f, 12.8f, 7.2f),
                                  arc(14.6f, 14.6f, 1.8f, -kPi / 2, kPi),    capsule(12.8f, 14.6f, 12.8f, 12.8f),
                                  capsule(14.6f, 12.8f, 12.8f, 12.8f),       arc(5.4f, 14.6f, 1.8f, 0, 3 * kPi / 2),
                                  capsule(7.2f, 14.6f, 7.2f, 12.8f),         capsule(5.4f, 12.8f, 7.2f, 12.8f)};
constexpr V kTerminalPrompt[] = {{5.5f, 7.5f}, {8.8f, 10.2f}, {5.5f, 12.9f}};
constexpr IconShape kTerminal[] = {rect_inside(2.5f, 3.5f, 17.5f, 16.5f, 2), polyline(kTerminalPrompt),
                                   capsule(10.5f, 13, 14.5f, 13)};
constexpr V kCodeL[] = {{7.2f, 6.2f}, {3.2f, 10}, {7.2f, 13.8f}};
constexpr V kCodeR[] = {{12.8f, 6.2f}, {16.8f, 10}, {12.8f, 13.8f}};
constexpr IconShape kCode[] = {polyline(kCodeL), polyline(kCodeR), capsule(11.2f, 4.8f, 8.8f, 15.2f)};
constexpr V kBraceL[] = {{7.6f, 3.6f}, {5.8f, 3.6f}, {5.8f, 8.6f}, {3.8f, 10}, {5.8f, 11.4f}, {5.8f, 16.4f}, {7.6f, 16.4f}};
constexpr V kBraceR[] = {{12.4f, 3.6f}, {14.2f, 3.6f}, {14.2f, 8.6f}, {16.2f, 10}, {14.2f, 11.4f}, {14.2f, 16.4f}, {12.4f, 16.4f}};
constexpr IconShape kBraces[] = {polyline(kBraceL), polyline(kBraceR)};
constexpr V kBracketL[] = {{7.6f, 3.6f}, {4.6f, 3.6f}, {4.6f, 16.4f}, {7.6f, 16.4f}};
constexpr V kBracketR[] = {{12.4f, 3.6f}, {15.4f, 3.6f}, {15.4f, 16.4f}, {12.4f, 16.4f}};
constexpr IconShape kBrackets[] = {polyline(kBracketL), polyline(kBracketR)};
// The body radius 3.7 is half of its width of 7.4, so the ends are fully round. The head is a half
// circle standing on y 7.2, the top of the body, and the legs on each side stop at the body edges
// 6.3 and 13.7.
constexpr IconShape kBug[] = {arc(10, 7.2f, 2.1f, kPi, 2 * kPi), capsule(8.4f, 5.5f, 6.8f, 3.8f), capsule(11.6f, 5.5f, 13.2f, 3.8f),
                              rect(6.3f, 7.2f, 13.7f, 16.2f, 3.7f), capsule(6.4f, 10.2f, 13.6f, 10.2f),
                              capsule(10, 10.2f, 10, 16.2f), capsule(3.2f, 7.8f, 6.3f, 8.8f), capsule(3, 11.5f, 6.3f, 11.5f),
                              capsule(3.2f, 15.2f, 6.3f, 14.2f), capsule(16.8f, 7.8f, 13.7f, 8.8f),
                              capsule(17, 11.5f, 13.7f, 11.5f), capsule(16.8f, 15.2f, 13.7f, 14.2f)};
constexpr IconShape kCpu[] = {rect_inside(5.2f, 5.2f, 14.8f, 14.8f, 1.6f), rect(8, 8, 12, 12, 0.6f),
                              capsule(2.8f, 7.8f, 5.2f, 7.8f),   capsule(2.8f, 12.2f, 5.2f, 12.2f),
                              capsule(14.8f, 7.8f, 17.2f, 7.8f), capsule(14.8f, 12.2f, 17.2f, 12.2f),
                              capsule(7.8f, 2.8f, 7.8f, 5.2f),   capsule(12.2f, 2.8f, 12.2f, 5.2f),
                              capsule(7.8f, 14.8f, 7.8f, 17.2f), capsule(12.2f, 14.8f, 12.2f, 17.2f)};
constexpr IconShape kMemoryStick[] = {rect_inside(2.4f, 5.4f, 17.6f, 13, 1.4f), rect(5.2f, 7.6f, 8.6f, 10.8f, 0.5f),
                                      rect(11.4f, 7.6f, 14.8f, 10.8f, 0.5f), capsule(5.2f, 13, 5.2f, 15.4f),
                                      capsule(8.4f, 13, 8.4f, 15.4f), capsule(11.6f, 13, 11.6f, 15.4f),
                                      capsule(14.8f, 13, 14.8f, 15.4f)};
// The open top ends at (2.8, 11.4) and (17.2, 11.4), the upper corners of the box below, whose own
// top edge closes the shape.
constexpr V kHardDriveTop[] = {{2.8f, 11.4f}, {4.8f, 4.2f}, {15.2f, 4.2f}, {17.2f, 11.4f}};
constexpr IconShape kHardDrive[] = {polyline(kHardDriveTop), rect_inside(2.8f, 11.4f, 17.2f, 16.4f, 1.6f),
                                    dot(6, 13.9f, 0.9f), dot(8.8f, 13.9f, 0.9f)};
// The top is a full ellipse, while the middle and bottom rims are lower halves, since the rear of
// those rims is hidden. The three centres are about equally spaced, at y 5.2, 10 and 14.8, and the
// side lines run from the first to the last.
constexpr IconShape kDatabase[] = {ellipse(10, 5.2f, 6.2f, 2.2f, 18), capsule(3.8f, 5.2f, 3.8f, 14.8f),
                                   capsule(16.2f, 5.2f, 16.2f, 14.8f), ellipse_arc(10, 10, 6.2f, 2.2f, 0, kPi, 12),
                                   ellipse_arc(10, 14.8f, 6.2f, 2.2f, 0, kPi, 12)};
constexpr IconShape kServer[] = {rect_inside(2.8f, 3.4f, 17.2f, 8.8f, 1.6f), rect_inside(2.8f, 11.2f, 17.2f, 16.6f, 1.6f),
                                 dot(5.6f, 6.1f, 0.9f), dot(5.6f, 13.9f, 0.9f), capsule(11.4f, 6.1f, 14.6f, 6.1f),
                                 capsule(11.4f, 13.9f, 14.6f, 13.9f)};
constexpr V kUsbTip[] = {{10, 2.6f}, {11.8f, 5.2f}, {8.2f, 5.2f}};
constexpr V kUsbLeft[] = {{10, 12.2f}, {5.6f, 9.6f}, {5.6f, 7.4f}};
constexpr V kUsbRight[] = {{10, 10.4f}, {14.4f, 7.8f}, {14.4f, 6.2f}};
// The stem starts at y 14.3, the upper rim of the ring (15.8 - 1.5), and the side branches leave
// it at y 12.2 and 10.4. Each branch ends inside its terminal: the left one at y 7.4 within the
// dot, which reaches to 7.85, and the right one at y 6.2 within the square, which reaches to 6.6.
constexpr IconShape kUsb[] = {ring(10, 15.8f, 1.5f), capsule(10, 14.3f, 10, 4.2f), fill_polygon(kUsbTip, 0.55f),
                              polyline(kUsbLeft), dot(5.6f, 6.6f, 1.25f), polyline(kUsbRight),
                              fill_rect(13.2f, 4.4f, 15.6f, 6.6f, 0.4f)};
constexpr IconShape kPlug[] = {capsule(7.6f, 3, 7.6f, 7), capsule(12.4f, 3, 12.4f, 7), capsule(4.8f, 7, 15.2f, 7),
                               capsule(6, 7, 6, 9.6f), capsule(14, 7, 14, 9.6f), arc(10, 9.6f, 4, 0, kPi),
                               capsule(10, 13.6f, 10, 17)};
// The lead is one path made of five parts. It goes down at x 4.8, through a lower half circle to x
// 7.4 + 2.6 = 10, up, through an upper half circle to x 12.6 + 2.6 = 15.2, and down again. The
// ends 4.8 and 15.2 are the middles of the two plugs.
constexpr IconShape kCable[] = {rect(3, 3.2f, 6.6f, 7.2f, 1), rect(13.4f, 12.8f, 17, 16.8f, 1),
                               capsule(4.8f, 7.2f, 4.8f, 13.4f), arc(7.4f, 13.4f, 2.6f, 0, kPi),
                               capsule(10, 13.4f, 10, 6.6f), arc(12.6f, 6.6f, 2.6f, kPi, 2 * kPi),
                               capsule(15.2f, 6.6f, 15.2f, 12.8f)};
// The waves are centred on straight up: -2.3876 and -0.754 lie the same distance, about 47
// degrees, either side of -pi / 2. The radii grow by 3.2 each time. kWifiOff repeats these values
// in full, so spacing changes belong in both rows.
constexpr IconShape kWifi[] = {dot(10, 15.2f, 1.15f), arc(10, 15.2f, 3.8f, -2.3876f, -0.754f),
                               arc(10, 15.2f, 7, -2.3876f, -0.754f), arc(10, 15.2f, 10.2f, -2.3876f, -0.754f)};
constexpr IconShape kWifiOff[] = {dot(10, 15.2f, 1.15f), arc(10, 15.2f, 3.8f, -2.3876f, -0.754f),
                                  arc(10, 15.2f, 7, -2.3876f, -0.754f), arc(10, 15.2f, 10.2f, -2.3876f, -0.754f), kSlash};
// The right pair spans -0.78 to 0.78 and the left pair pi - 0.78 = 2.3616 to pi + 0.78 = 3.9216,
// so both sides open by the same angle.
constexpr IconShape kRadio[] = {dot(10, 10, 1.5f), arc(10, 10, 4, -0.78f, 0.78f), arc(10, 10, 6.8f, -0.78f, 0.78f),
                                arc(10, 10, 4, 2.3616f, 3.9216f), arc(10, 10, 6.8f, 2.3616f, 3.9216f)};
// The fork ends at y 13.2, on the top edges of the lower boxes, at their middles: (3.2 + 7.6) / 2
// = 5.4 and (12.4 + 16.8) / 2 = 14.6. Its crossbar at y 10 is where the line from the upper box
// ends.
constexpr V kNetworkFork[] = {{5.4f, 13.2f}, {5.4f, 10}, {14.6f, 10}, {14.6f, 13.2f}};
constexpr IconShape kNetwork[] = {rect(7.8f, 3, 12.2f, 6.8f, 1), rect(3.2f, 13.2f, 7.6f, 17, 1), rect(12.4f, 13.2f, 16.8f, 17, 1),
                                  capsule(10, 6.8f, 10, 10), polyline(kNetworkFork)};
constexpr V kGitBranchCurve[] = {{6, 12.8f}, {6, 9.8f}, {14.2f, 11.4f}, {14.2f, 8.4f}};
// Lines stop on the rims of the nodes, not at their centres: the trunk starts at 5.2 + 1.8 = 7 and
// ends at 14.8 - 1.8 = 13, and the curve ends at y 6.6 + 1.8 = 8.4 below the side node. The
// circles thus stay empty, and their radius cannot change without moving those ends.
constexpr IconShape kGitBranch[] = {ring(6, 5.2f, 1.8f), ring(6, 14.8f, 1.8f), ring(14.2f, 6.6f, 1.8f),
                                    capsule(6, 7, 6, 13), bezier(kGitBranchCurve, 14)};
constexpr IconShape kGitCommit[] = {ring(10, 10, 2.8f), capsule(2.8f, 10, 7.2f, 10), capsule(12.8f, 10, 17.2f, 10)};
constexpr V kGitMergeCurve[] = {{6, 7.2f}, {6, 11.6f}, {9.8f, 13.4f}, {12.4f, 13.4f}};
constexpr IconShape kGitMerge[] = {ring(6, 5.2f, 1.8f), ring(6, 14.8f, 1.8f), ring(14.2f, 13.4f, 1.8f),
                                   capsule(6, 7, 6, 13), bezier(kGitMergeCurve, 14)};
constexpr V kBinaryOneA[] = {{11.6f, 4.6f}, {13.2f, 3.6f}, {13.2f, 9}};
constexpr V kBinaryOneB[] = {{4.6f, 12}, {6.2f, 11}, {6.2f, 16.4f}};
constexpr IconShape kBinary[] = {rect(4.2f, 3.6f, 7.8f, 9, 1.6f), rect(11.6f, 11, 15.2f, 16.4f, 1.6f), polyline(kBinaryOneA),
                                 capsule(11.6f, 9, 14.8f, 9), polyline(kBinaryOneB), capsule(4.6f, 16.4f, 7.8f, 16.4f)};
constexpr V kQrStair[] = {{11.6f, 11.6f}, {14.2f, 11.6f}, {14.2f, 14.2f}, {16.6f, 14.2f}, {16.6f, 16.6f}};
constexpr IconShape kQrCode[] = {rect(3.4f, 3.4f, 8.4f, 8.4f, 0.8f),   dot(5.9f, 5.9f, 0.85f),
                                 rect(11.6f, 3.4f, 16.6f, 8.4f, 0.8f),  dot(14.1f, 5.9f, 0.85f),
                                 rect(3.4f, 11.6f, 8.4f, 16.6f, 0.8f),  dot(5.9f, 14.1f, 0.85f),
                                 polyline(kQrStair),                    dot(11.8f, 15.8f, 0.9f)};
// Each hook: 300 degrees of a circle of radius 2.25, then a straight tail toward the next hook.
constexpr V kWebhookTop[] = {{8.702f, 7.938f}, {7.957f, 7.042f}, {7.759f, 5.894f}, {8.162f, 4.802f}, {9.058f, 4.057f}, {10.206f, 3.859f}, {11.298f, 4.262f}, {12.043f, 5.158f}, {12.241f, 6.306f}, {11.838f, 7.398f}, {10.942f, 8.143f}, {12.73f, 12.02f}};
constexpr V kWebhookRight[] = {{13.389f, 11.556f}, {14.537f, 11.36f}, {15.63f, 11.763f}, {16.374f, 12.659f}, {16.57f, 13.807f}, {16.167f, 14.9f}, {15.271f, 15.644f}, {14.123f, 15.84f}, {13.03f, 15.437f}, {12.286f, 14.541f}, {12.09f, 13.393f}, {7.84f, 13}};
constexpr V kWebhookLeft[] = {{7.911f, 13.806f}, {7.507f, 14.899f}, {6.612f, 15.643f}, {5.464f, 15.841f}, {4.371f, 15.437f}, {3.627f, 14.542f}, {3.429f, 13.394f}, {3.833f, 12.301f}, {4.728f, 11.557f}, {5.876f, 11.359f}, {6.969f, 11.763f}, {9.43f, 8.28f}};
// The sampled hooks use a rounding of 0.15 for the same reason as the other traced curves: their
// points are close together and already describe the bend. The default would act mostly on the
// sharp turns into the straight tails.
constexpr IconShape kWebhook[] = {polyline(kWebhookTop, 0.15f), polyline(kWebhookRight, 0.15f), polyline(kWebhookLeft, 0.15f)};

// Charts and commerce, 177-194.
constexpr V kActivityPts[] = {{2.5f, 10}, {6, 10}, {8.2f, 4.2f}, {11.8f, 15.8f}, {14, 10}, {17.5f, 10}};
constexpr IconShape kActivity[] = {polyline(kActivityPts)};
constexpr V kTrendUpLine[] = {{2.8f, 14.4f}, {7.8f, 9.4f}, {11.2f, 12.6f}, {17, 6.2f}};
constexpr V kTrendUpHead[] = {{12.6f, 6.2f}, {17, 6.2f}, {17, 10.6f}};
constexpr IconShape kTrendingUp[] = {polyline(kTrendUpLine), polyline(kTrendUpHead)};
// The falling line is the rising one mirrored about y 10: 14.4 becomes 5.6 and 6.2 becomes 13.8.
// The last point is also the corner of the head, which keeps line and head joined.
constexpr V kTrendDownLine[] = {{2.8f, 5.6f}, {7.8f, 10.6f}, {11.2f, 7.4f}, {17, 13.8f}};
constexpr V kTrendDownHead[] = {{12.6f, 13.8f}, {17, 13.8f}, {17, 9.4f}};
constexpr IconShape kTrendingDown[] = {polyline(kTrendDownLine), polyline(kTrendDownHead)};
constexpr V kBarAxes[] = {{3.2f, 3.4f}, {3.2f, 16.6f}, {16.8f, 16.6f}};
constexpr IconShape kBarChart[] = {polyline(kBarAxes), capsule(7, 14, 7, 10.2f, 1.95f), capsule(10.8f, 14, 10.8f, 5.4f, 1.95f),
                                   capsule(14.6f, 14, 14.6f, 8, 1.95f)};
constexpr V kLineAxes[] = {{3.4f, 3.4f}, {3.4f, 16.6f}, {16.8f, 16.6f}};
constexpr V kLineChartLine[] = {{5.8f, 13.2f}, {9, 8.8f}, {12, 11.2f}, {16, 5.4f}};
constexpr IconShape kLineChart[] = {polyline(kLineAxes), polyline(kLineChartLine)};
// Three quarters of a disc around (8.8, 11.2) and the detached quarter around (11.6, 8.4).
constexpr V kPieBody[] = {{8.8f, 11.2f}, {14.6f, 11.2f}, {14.159f, 13.42f}, {12.901f, 15.301f}, {11.02f, 16.559f}, {8.8f, 17}, {6.58f, 16.559f}, {4.699f, 15.301f}, {3.441f, 13.42f}, {3, 11.2f}, {3.441f, 8.98f}, {4.699f, 7.099f}, {6.58f, 5.841f}, {8.8f, 5.4f}};
constexpr V kPieQuarter[] = {{11.6f, 8.4f}, {11.6f, 2.8f}, {13.049f, 2.991f}, {14.4f, 3.55f}, {15.56f, 4.44f}, {16.45f, 5.6f}, {17.009f, 6.951f}, {17.2f, 8.4f}};
// The two pieces have separate centres, 2.8 units apart on each axis, so a gap shows between them.
// The body has radius 5.8 and the detached quarter 5.6, so one cannot be derived from the other
// just by shifting its points.
constexpr IconShape kPieChart[] = {polygon(kPieBody, 0.35f), polygon(kPieQuarter, 0.35f)};
constexpr IconShape kGauge[] = {arc(10, 13.2f, 6.8f, kPi, 2 * kPi, 16), dot(10, 13.2f, 1.3f), capsule(10, 13.2f, 14.2f, 8.2f),
                               capsule(4.8f, 13.2f, 6, 13.2f), capsule(10, 6.4f, 10, 7.6f), capsule(14, 13.2f, 15.2f, 13.2f)};
constexpr IconShape kPercent[] = {capsule(15.4f, 4.6f, 4.6f, 15.4f), ring(6.2f, 6.2f, 2), ring(13.8f, 13.8f, 2)};
constexpr IconShape kDollar[] = {capsule(10, 2.6f, 10, 17.4f), capsule(13.2f, 4.9f, 9.4f, 4.9f), arc(9.4f, 7.4f, 2.5f, kPi / 2, 3 * kPi / 2),
                                 capsule(9.4f, 9.9f, 10.6f, 9.9f), arc(10.6f, 12.5f, 2.6f, -kPi / 2, kPi / 2),
                                 capsule(6.6f, 15.1f, 10.6f, 15.1f)};
// The front stack whole; of the rear stack only what the front one leaves visible.
constexpr IconShape kCoins[] = {ellipse(12.6f, 5, 4.4f, 1.85f, 16), capsule(8.2f, 5, 8.2f, 7.3f), capsule(17, 5, 17, 9.6f),
                                ellipse_arc(12.6f, 7.3f, 4.4f, 1.85f, 0, kPi, 12), ellipse_arc(12.6f, 9.6f, 4.4f, 1.85f, 0, 1.2f, 8),
                                ellipse(7.4f, 11, 4.4f, 1.85f, 16), capsule(3, 11, 3, 15.6f), capsule(11.8f, 11, 11.8f, 15.6f),
                                ellipse_arc(7.4f, 13.3f, 4.4f, 1.85f, 0, kPi, 12), ellipse_arc(7.4f, 15.6f, 4.4f, 1.85f, 0, kPi, 12)};
constexpr IconShape kCreditCard[] = {rect_inside(2.4f, 4.4f, 17.6f, 15.6f, 2), capsule(2.4f, 8.2f, 17.6f, 8.2f),
                                     capsule(5.2f, 12.4f, 9, 12.4f), capsule(12.8f, 12.4f, 14.8f, 12.4f)};
constexpr V kReceiptPts[] = {{4.4f, 3}, {15.6f, 3}, {15.6f, 16.8f}, {13.8f, 15.2f}, {11.9f, 16.8f}, {10, 15.2f}, {8.1f, 16.8f}, {6.2f, 15.2f}, {4.4f, 16.8f}};
constexpr IconShape kReceipt[] = {polygon(kReceiptPts, 0.45f), capsule(7, 6.8f, 13, 6.8f), capsule(7, 9.8f, 13, 9.8f),
                                  capsule(7, 12.6f, 10.6f, 12.6f)};
constexpr V kWalletFlap[] = {{4.2f, 5.4f}, {14.4f, 3.2f}, {15.2f, 5.4f}};
constexpr IconShape kWallet[] = {rect_inside(2.8f, 5.4f, 17, 16.2f, 2), polyline(kWalletFlap), rect(12.4f, 9.4f, 17, 12.4f, 1),
                                 dot(14.2f, 10.9f, 0.75f)};
constexpr IconShape kCalculator[] = {rect_inside(4.2f, 2.8f, 15.8f, 17.2f, 2), rect(6.4f, 5, 13.6f, 8, 0.6f),
                                     dot(7.2f, 10.8f, 0.85f), dot(10, 10.8f, 0.85f), dot(12.8f, 10.8f, 0.85f),
                                     dot(7.2f, 14, 0.85f),    dot(10, 14, 0.85f),    dot(12.8f, 14, 0.85f)};
constexpr V kScalePanL[] = {{2.6f, 11.4f}, {5, 6}, {7.4f, 11.4f}};
constexpr V kScalePanR[] = {{12.6f, 11.4f}, {15, 6}, {17.4f, 11.4f}};
// Each bowl is a lower half circle of radius 2.4 under a triangle. Its ends at x 5 - 2.4 = 2.6 and
// 5 + 2.4 = 7.4 are the base points of the triangle, and the right side repeats this around x 15.
constexpr IconShape kScale[] = {capsule(10, 3.2f, 10, 16.8f), capsule(6.4f, 16.8f, 13.6f, 16.8f), capsule(4.2f, 6, 15.8f, 6),
                                polygon(kScalePanL, 0.45f), arc(5, 11.4f, 2.4f, 0, kPi), polygon(kScalePanR, 0.45f),
                                arc(15, 11.4f, 2.4f, 0, kPi)};
constexpr V kBriefcaseHandle[] = {{7.2f, 6.4f}, {7.2f, 3.8f}, {12.8f, 3.8f}, {12.8f, 6.4f}};
constexpr IconShape kBriefcase[] = {rect_inside(2.6f, 6.4f, 17.4f, 16.4f, 2), polyline(kBriefcaseHandle),
                                    capsule(2.6f, 10.8f, 17.4f, 10.8f), dot(10, 10.8f, 1)};
constexpr V kPackageHex[] = {{10, 2.6f}, {16.4f, 6.2f}, {16.4f, 13.8f}, {10, 17.4f}, {3.6f, 13.8f}, {3.6f, 6.2f}};
constexpr V kPackageTop[] = {{3.6f, 6.2f}, {10, 9.8f}, {16.4f, 6.2f}};
// The last line is a band across the upper face. It joins the middles of two opposite edges: (6.8,
// 4.4) lies halfway between (10, 2.6) and (3.6, 6.2), and (13.2, 8) halfway between (10, 9.8) and
// (16.4, 6.2).
constexpr IconShape kPackage[] = {polygon(kPackageHex, 0.45f), polyline(kPackageTop), capsule(10, 9.8f, 10, 17.4f),
                                  capsule(6.8f, 4.4f, 13.2f, 8)};
constexpr V kBagPts[] = {{4.4f, 6.6f}, {15.6f, 6.6f}, {16.4f, 16.8f}, {3.6f, 16.8f}};
constexpr IconShape kShoppingBag[] = {polygon(kBagPts, 0.45f), arc(10, 6.6f, 2.8f, kPi, 2 * kPi)};

// Settings, time, appearance and devices, 195-212.
// Eight teeth: corners at 9 degrees either side of each tooth's centre at radius 7.35, roots at 14.
constexpr V kGearPts[] = {{15.288f, 8.682f}, {17.26f, 8.85f}, {17.26f, 11.15f}, {15.288f, 11.318f}, {14.672f, 12.807f}, {15.946f, 14.32f}, {14.32f, 15.946f}, {12.807f, 14.672f}, {11.318f, 15.288f}, {11.15f, 17.26f}, {8.85f, 17.26f}, {8.682f, 15.288f}, {7.193f, 14.672f}, {5.68f, 15.946f}, {4.054f, 14.32f}, {5.328f, 12.807f}, {4.712f, 11.318f}, {2.74f, 11.15f}, {2.74f, 8.85f}, {4.712f, 8.682f}, {5.328f, 7.193f}, {4.054f, 5.68f}, {5.68f, 4.054f}, {7.193f, 5.328f}, {8.682f, 4.712f}, {8.85f, 2.74f}, {11.15f, 2.74f}, {11.318f, 4.712f}, {12.807f, 5.328f}, {14.32f, 4.054f}, {15.946f, 5.68f}, {14.672f, 7.193f}};
constexpr IconShape kGear[] = {polygon(kGearPts, 0.42f), ring(10, 10, 2.4f)};
// The half height of the ellipse equals the radius of the ring, so the meridians touch it at the
// top and bottom. The ellipse passes 18 segments explicitly because that helper has no default.
constexpr IconShape kGlobe[] = {ring(10, 10, 7.2f), capsule(2.8f, 10, 17.2f, 10), ellipse(10, 10, 3.4f, 7.2f, 18)};
constexpr V kClockHands[] = {{10, 5.8f}, {10, 10.2f}, {13.2f, 12}};
constexpr IconShape kClock[] = {ring(10, 10, 7.2f), polyline(kClockHands)};
constexpr IconShape kTimer[] = {capsule(7.6f, 2.8f, 12.4f, 2.8f), capsule(10, 2.8f, 10, 4.6f), capsule(14.6f, 5.4f, 16, 4),
                               ring(10, 11, 6.2f), capsule(10, 11, 12.6f, 8.4f)};
constexpr IconShape kCalendar[] = {rect_inside(3, 4.4f, 17, 16.8f, 2), capsule(6.6f, 2.6f, 6.6f, 5.8f), capsule(13.4f, 2.6f, 13.4f, 5.8f),
                                  capsule(3, 8.4f, 17, 8.4f), dot(6.8f, 11.4f, 0.8f), dot(10, 11.4f, 0.8f),
                                  dot(13.2f, 11.4f, 0.8f), dot(6.8f, 14, 0.8f), dot(10, 14, 0.8f)};
// Eight rays at 45 degree steps from radius 5.4 to 7.4 around a disc of radius 3.6. The diagonal
// values are 10 + 5.4 * 0.7071 = 13.818 and 10 + 7.4 * 0.7071 = 15.233, and their mirrored
// partners below 10.
constexpr IconShape kSun[] = {ring(10, 10, 3.6f), capsule(15.4f, 10, 17.4f, 10), capsule(13.818f, 13.818f, 15.233f, 15.233f), capsule(10, 15.4f, 10, 17.4f), capsule(6.182f, 13.818f, 4.767f, 15.233f), capsule(4.6f, 10, 2.6f, 10), capsule(6.182f, 6.182f, 4.767f, 4.767f), capsule(10, 4.6f, 10, 2.6f), capsule(13.818f, 6.182f, 15.233f, 4.767f)};
// Two arcs that share their ends, near (16.71, 11.06) and (9.14, 3.49). The large one goes round
// the lower left, the small one cuts the inner edge. The four angles follow from where the two
// circles cross, so any change to a centre or radius needs all of them worked out again or the
// tips come apart.
constexpr IconShape kMoon[] = {arc(10.2f, 10, 6.6f, 0.1619f, 4.5505f, 18), arc(13.4f, 6.8f, 5.4f, 0.9101f, 3.8023f, 14)};
constexpr IconShape kMonitor[] = {rect_inside(2.4f, 3.4f, 17.6f, 13.6f, 1.8f), capsule(10, 13.6f, 10, 16.8f),
                                  capsule(6.4f, 16.8f, 13.6f, 16.8f)};
constexpr V kLaptopBase[] = {{2.2f, 13.4f}, {17.8f, 13.4f}, {16.6f, 16}, {3.4f, 16}};
constexpr IconShape kLaptop[] = {rect_inside(3.8f, 4.2f, 16.2f, 13.4f, 1.4f), polygon(kLaptopBase, 0.45f)};
constexpr IconShape kPhone[] = {rect_inside(5.4f, 2.6f, 14.6f, 17.4f, 2), dot(10, 14.8f, 0.85f)};
constexpr IconShape kKeyboard[] = {rect_inside(2.2f, 5, 17.8f, 15.4f, 1.8f),
                                   dot(5.4f, 8.2f, 0.75f),  dot(8.4f, 8.2f, 0.75f),  dot(11.6f, 8.2f, 0.75f),  dot(14.6f, 8.2f, 0.75f),
                                   dot(5.4f, 10.6f, 0.75f), dot(8.4f, 10.6f, 0.75f), dot(11.6f, 10.6f, 0.75f), dot(14.6f, 10.6f, 0.75f),
                                   capsule(6.8f, 13, 13.2f, 13)};
constexpr V kPrinterPaper[] = {{5.8f, 6.6f}, {5.8f, 3.2f}, {14.2f, 3.2f}, {14.2f, 6.6f}};
// The body is open at the bottom between x 5.8 and 14.2. The output sheet stands there with
// exactly those side edges, so its box closes the outline; the paper above likewise ends on the
// top edge at y 6.6.
constexpr V kPrinterBody[] = {{5.8f, 13.8f}, {2.8f, 13.8f}, {2.8f, 6.6f}, {17.2f, 6.6f}, {17.2f, 13.8f}, {14.2f, 13.8f}};
constexpr IconShape kPrinter[] = {polyline(kPrinterPaper), polyline(kPrinterBody), rect(5.8f, 11.4f, 14.2f, 16.8f, 0.6f),
                                  dot(14.4f, 9, 0.8f)};
// Left, top and right lobes traced where they stand out of each other, closed by the flat bottom.
constexpr V kCloudPts[] = {{5.8f, 15.2f}, {4.165f, 14.751f}, {2.989f, 13.53f}, {2.602f, 11.88f}, {3.113f, 10.263f}, {4.377f, 9.134f}, {6.041f, 8.809f}, {6.554f, 7.288f}, {7.59f, 6.062f}, {9.003f, 5.3f}, {10.597f, 5.11f}, {12.15f, 5.518f}, {13.444f, 6.467f}, {14.301f, 7.825f}, {14.6f, 9.402f}, {16.022f, 9.831f}, {17.044f, 10.908f}, {17.4f, 12.35f}, {16.995f, 13.779f}, {15.936f, 14.82f}, {14.5f, 15.2f}};
// The same outline one unit higher, open on the bottom between x 6.6 and 13.4.
constexpr V kCloudOpen[] = {{6.6f, 14.2f}, {5.8f, 14.2f}, {4.165f, 13.751f}, {2.989f, 12.53f}, {2.602f, 10.88f}, {3.113f, 9.263f}, {4.377f, 8.134f}, {6.041f, 7.809f}, {6.554f, 6.288f}, {7.59f, 5.062f}, {9.003f, 4.3f}, {10.597f, 4.11f}, {12.15f, 4.518f}, {13.444f, 5.467f}, {14.301f, 6.825f}, {14.6f, 8.402f}, {16.022f, 8.831f}, {17.044f, 9.908f}, {17.4f, 11.35f}, {16.995f, 12.779f}, {15.936f, 13.82f}, {14.5f, 14.2f}, {13.4f, 14.2f}};
constexpr IconShape kCloud[] = {polygon(kCloudPts, 0.35f)};
constexpr V kCloudUpHead[] = {{7.5f, 12.6f}, {10, 10}, {12.5f, 12.6f}};
constexpr IconShape kCloudUpload[] = {polyline(kCloudOpen, 0.35f), capsule(10, 17.2f, 10, 10.2f), polyline(kCloudUpHead)};
constexpr V kCloudDownHead[] = {{7.5f, 14.6f}, {10, 17.2f}, {12.5f, 14.6f}};
constexpr IconShape kCloudDownload[] = {polyline(kCloudOpen, 0.35f), capsule(10, 10, 10, 17), polyline(kCloudDownHead)};
constexpr V kZapPts[] = {{11.2f, 2.5f}, {4, 11}, {10, 11}, {8.8f, 17.5f}, {16, 9}, {10, 9}};
constexpr IconShape kZap[] = {polygon(kZapPts, 0.65f)};
// The arc leaves a gap of about 65 degrees at the top, where the upright line passes. Its ends -1
// and pi + 1 = 4.1416 lie symmetrically about straight up, so widening the gap means raising the
// start and lowering the end by the same amount.
constexpr IconShape kPower[] = {capsule(10, 2.8f, 10, 10.2f), arc(10, 10.6f, 6.4f, -1, 4.1416f, 18)};
constexpr IconShape kBattery[] = {rect_inside(2.4f, 5.8f, 15.6f, 14.2f, 1.8f), capsule(17.2f, 8.2f, 17.2f, 11.8f, 1.6f),
                                  fill_rect(4.8f, 8, 11.4f, 12, 0.7f)};

// Notifications and people, 213-229.
constexpr V kBellBody[] = {{5.5f, 8.5f}, {5.5f, 12.5f}, {3.8f, 14.5f}, {16.2f, 14.5f}, {14.5f, 12.5f}, {14.5f, 8.5f}};
// The dome ends at (5.5, 8.5) and (14.5, 8.5), the first and last points of the body, so the two
// shapes join without a step. The clapper stops 0.15 short of a half circle at each end.
constexpr IconShape kBell[] = {arc(10, 8.5f, 4.5f, kPi, 2 * kPi), polyline(kBellBody), arc(10, 14.6f, 1.8f, 0.15f, 2.9916f)};
constexpr V kBellOffBody[] = {{5.5f, 8.5f}, {5.5f, 12.5f}, {3.8f, 14.5f}, {12.6f, 14.5f}};
// The outline is broken where the slash passes. The dome starts at -2.2619, near (7.1, 5), instead
// of at its left end, because the slash crosses it near (6.2, 6.2). At the lower right the base
// line stops at x 12.6 and the side at y 12.5, which leaves the slash free at (14.5, 14.5).
constexpr IconShape kBellOff[] = {arc(10, 8.5f, 4.5f, -2.2619f, 0), polyline(kBellOffBody), capsule(14.5f, 8.5f, 14.5f, 12.5f),
                                  arc(10, 14.6f, 1.8f, 0.15f, 2.9916f), kSlash};
constexpr V kTagPts[] = {{3.5f, 9.8f}, {3.5f, 3.5f}, {9.8f, 3.5f}, {16.8f, 10.5f}, {10.5f, 16.8f}};
constexpr IconShape kTag[] = {polygon(kTagPts, 0.45f), dot(6.8f, 6.8f, 1)};
constexpr IconShape kHash[] = {capsule(7.6f, 3.4f, 6, 16.6f), capsule(13.6f, 3.4f, 12, 16.6f), capsule(3.6f, 7.6f, 16.6f, 7.6f),
                               capsule(3.2f, 12.4f, 16.2f, 12.4f)};
constexpr V kSparklePts[] = {{9.2f, 3}, {10.6f, 7.6f}, {15.2f, 9}, {10.6f, 10.4f}, {9.2f, 15}, {7.8f, 10.4f}, {3.2f, 9}, {7.8f, 7.6f}};
constexpr IconShape kSparkles[] = {polygon(kSparklePts, 0.45f), capsule(13.2f, 15.2f, 17.2f, 15.2f), capsule(15.2f, 13.2f, 15.2f, 17.2f)};
constexpr V kStarPts[] = {{10, 2.7f}, {12.2f, 7.4f}, {17.3f, 8.1f}, {13.6f, 11.6f}, {14.5f, 16.7f}, {10, 14.2f}, {5.5f, 16.7f}, {6.4f, 11.6f}, {2.7f, 8.1f}, {7.8f, 7.4f}};
constexpr IconShape kStar[] = {polygon(kStarPts, 0.55f)};
// The heart is four curves. The first two run from the notch (10, 6.3) by way of (3.4, 9.2) to the
// tip (10, 16.3); the other two are their mirror image about x 10. Shared end points are repeated
// in each list, so moving the notch or the tip means editing two lists, and moving one side means
// editing all four.
constexpr V kHeartA[] = {{10, 6.3f}, {7.6f, 2.8f}, {2.4f, 4.4f}, {3.4f, 9.2f}};
constexpr V kHeartB[] = {{3.4f, 9.2f}, {4.2f, 12.6f}, {8.2f, 14.8f}, {10, 16.3f}};
constexpr V kHeartC[] = {{10, 6.3f}, {12.4f, 2.8f}, {17.6f, 4.4f}, {16.6f, 9.2f}};
constexpr V kHeartD[] = {{16.6f, 9.2f}, {15.8f, 12.6f}, {11.8f, 14.8f}, {10, 16.3f}};
constexpr IconShape kHeart[] = {bezier(kHeartA, 12), bezier(kHeartB, 12), bezier(kHeartC, 12), bezier(kHeartD, 12)};
constexpr IconShape kUser[] = {ring(10, 6.4f, 3.2f), arc(10, 16.8f, 6.2f, kPi, 2 * kPi, 16)};
// The person behind is drawn in part. The head is an arc open to the left, about 122 degrees
// either side of the right, and the shoulders start at -1.885, near (12.1, 12.4), instead of at
// the left end. This keeps their lines from crossing the person in front.
constexpr IconShape kUsers[] = {ring(7.4f, 6.6f, 2.8f), arc(7.4f, 16.6f, 5, kPi, 2 * kPi, 14),
                               arc(13.5f, 6.6f, 2.5f, -2.1363f, 2.1363f, 12), arc(13.5f, 16.6f, 4.4f, -1.885f, 0)};
constexpr IconShape kUserPlus[] = {ring(7.8f, 6.6f, 3), arc(7.8f, 16.6f, 5.2f, kPi, 2 * kPi, 14), capsule(12.6f, 10, 17.4f, 10),
                                   capsule(15, 7.6f, 15, 12.4f)};
constexpr V kMailFlap[] = {{3, 5.2f}, {10, 10.8f}, {17, 5.2f}};
constexpr IconShape kMail[] = {rect_inside(2.4f, 4.4f, 17.6f, 15.6f, 1.8f), polyline(kMailFlap)};
constexpr V kSendPts[] = {{16.8f, 3.2f}, {12, 16.8f}, {9.2f, 10.8f}, {3.2f, 8}};
constexpr IconShape kSend[] = {polygon(kSendPts, 0.9f), capsule(9.2f, 10.8f, 16.4f, 3.6f)};
constexpr V kMessagePts[] = {{3, 3.6f}, {17, 3.6f}, {17, 13.4f}, {8.2f, 13.4f}, {3.2f, 16.8f}};
constexpr IconShape kMessageSquare[] = {polygon(kMessagePts, 1.2f)};
// The lower edge of the cloth is this curve moved down by 7.6, control points included, so both
// edges wave in step. The closing line at x 16.2 joins their ends at 3.8 and 11.4, and the pole at
// x 4.2 closes the other side.
constexpr V kFlagTop[] = {{4.2f, 3.8f}, {8.2f, 2.6f}, {12, 5.2f}, {16.2f, 3.8f}};
constexpr V kFlagBottom[] = {{4.2f, 11.4f}, {8.2f, 10.2f}, {12, 12.8f}, {16.2f, 11.4f}};
constexpr IconShape kFlag[] = {capsule(4.2f, 3, 4.2f, 17.2f), bezier(kFlagTop, 12), bezier(kFlagBottom, 12),
                               capsule(16.2f, 3.8f, 16.2f, 11.4f)};
constexpr V kAwardRibbon[] = {{7.6f, 11.8f}, {6.4f, 17}, {10, 15}, {13.6f, 17}, {12.4f, 11.8f}};
constexpr IconShape kAward[] = {ring(10, 7.8f, 4.6f), polyline(kAwardRibbon, 0.6f)};
// From the tip down the right side, round at the bottom, up the left side to the inner notch.
constexpr V kFlameOuter[] = {{10.8f, 2.5f}, {13.2f, 5.6f}, {15.2f, 9}, {15.6f, 12}, {14.8f, 14.6f}, {12.8f, 16.2f}, {10, 16.6f}, {7.2f, 16.2f}, {5.2f, 14.6f}, {4.4f, 12.2f}, {4.8f, 9.4f}, {6.2f, 7.4f}, {7.7f, 9.6f}, {9.2f, 6.4f}};
constexpr V kFlameInner[] = {{10.2f, 10.6f}, {12.1f, 13.3f}, {11.2f, 14.9f}, {9.2f, 14.9f}, {8.3f, 13.3f}};
constexpr IconShape kFlame[] = {polygon(kFlameOuter, 0.45f), polygon(kFlameInner, 0.75f)};
// The neck rises into a circle of radius 4.7 around (10, 8.1), traced over the top.
constexpr V kBulbPts[] = {{7.6f, 13.4f}, {7.627f, 12.157f}, {6.312f, 11.013f}, {5.504f, 9.468f}, {5.314f, 7.735f}, {5.769f, 6.053f}, {6.807f, 4.651f}, {8.283f, 3.725f}, {9.996f, 3.4f}, {11.71f, 3.722f}, {13.188f, 4.646f}, {14.227f, 6.046f}, {14.685f, 7.728f}, {14.499f, 9.461f}, {13.693f, 11.007f}, {12.379f, 12.153f}, {12.4f, 13.4f}};
constexpr IconShape kLightbulb[] = {polygon(kBulbPts, 0.5f), capsule(8, 15.3f, 12, 15.3f), capsule(8.8f, 17, 11.2f, 17)};

// Must run at compile time, so a mistake such as an index of 256 stops the build. Value
// initialization leaves each slot an empty span, and the assignments replace slots 0 to 229, while
// 230 to 255 stay empty. Each assignment takes its length from the array type, so lists of
// different sizes fit one table. An index used twice would compile and keep the later glyph, and a
// skipped one would stay empty without a diagnostic.
consteval std::array<std::span<const IconShape>, 256> build_table() {
    std::array<std::span<const IconShape>, 256> t{};
    // The index is the icon id that callers pass to icon_shapes, so these numbers are a contract
    // and not just an order. Inserting a glyph in the middle and renumbering would change what
    // existing ids draw; a new one can take the next empty slot, 230, without touching the rest.
    t[0] = kHome;
    t[1] = kSearch;
    t[2] = kChevronLeft;
    t[3] = kChevronRight;
    t[4] = kChevronUp;
    t[5] = kChevronDown;
    t[6] = kChevronsLeft;
    t[7] = kChevronsRight;
    t[8] = kChevronsUpDown;
    t[9] = kArrowLeft;
    t[10] = kArrowRight;
    t[11] = kArrowUp;
    t[12] = kArrowDown;
    t[13] = kArrowUpRight;
    t[14] = kArrowDownLeft;
    t[15] = kCornerDownRight;
    t[16] = kCornerUpLeft;
    t[17] = kExternalLink;
    t[18] = kMoreHorizontal;
    t[19] = kMoreVertical;
    t[20] = kMove;
    t[21] = kGripVertical;
    t[22] = kGripHorizontal;
    t[23] = kExpand;
    t[24] = kShrink;
    t[25] = kFullscreen;
    t[26] = kRestore;
    t[27] = kLogIn;
    t[28] = kLogOut;
    t[29] = kCompass;
    t[30] = kGrid;
    t[31] = kSidebarLeft;
    t[32] = kSidebarRight;
    t[33] = kPanelTop;
    t[34] = kPanelBottom;
    t[35] = kSplitColumns;
    t[36] = kSplitRows;
    t[37] = kColumns;
    t[38] = kRows;
    t[39] = kList;
    t[40] = kListTree;
    t[41] = kBoard;
    t[42] = kTable;
    t[43] = kLayers;
    t[44] = kZoomIn;
    t[45] = kZoomOut;
    t[46] = kCrosshair;
    t[47] = kPin;
    t[48] = kPinOff;
    t[49] = kAppWindow;
    t[50] = kFolder;
    t[51] = kFolderOpen;
    t[52] = kFolderPlus;
    t[53] = kFile;
    t[54] = kFileText;
    t[55] = kFilePlus;
    t[56] = kFileCode;
    t[57] = kFileMusic;
    t[58] = kFileImage;
    t[59] = kFileArchive;
    t[60] = kFileCheck;
    t[61] = kDownload;
    t[62] = kUpload;
    t[63] = kImport;
    t[64] = kExport;
    t[65] = kSave;
    t[66] = kArchive;
    t[67] = kInbox;
    t[68] = kClipboard;
    t[69] = kClipboardCheck;
    t[70] = kPaperclip;
    t[71] = kLink;
    t[72] = kUnlink;
    t[73] = kBookmark;
    t[74] = kPlus;
    t[75] = kMinus;
    t[76] = kClose;
    t[77] = kUndo;
    t[78] = kRedo;
    t[79] = kCopy;
    t[80] = kCopyPlus;
    t[81] = kTrash;
    t[82] = kPencil;
    t[83] = kScissors;
    t[84] = kEraser;
    t[85] = kWand;
    t[86] = kDice;
    t[87] = kSplit;
    t[88] = kMerge;
    t[89] = kSectionPlus;
    t[90] = kSectionMinus;
    t[91] = kFilter;
    t[92] = kArrowUpDown;
    t[93] = kRotateCw;
    t[94] = kAlignLeft;
    t[95] = kAlignCenter;
    t[96] = kAlignRight;
    t[97] = kType;
    t[98] = kPalette;
    t[99] = kDroplet;
    t[100] = kSlidersVertical;
    t[101] = kSlidersHorizontal;
    t[102] = kWaveform;
    t[103] = kLevels;
    t[104] = kPlay;
    t[105] = kPause;
    t[106] = kStop;
    t[107] = kRecord;
    t[108] = kSkipBack;
    t[109] = kSkipForward;
    t[110] = kRewind;
    t[111] = kFastForward;
    t[112] = kRepeat;
    t[113] = kRepeatOne;
    t[114] = kShuffle;
    t[115] = kMusic;
    t[116] = kVolume;
    t[117] = kVolumeLow;
    t[118] = kVolumeMute;
    t[119] = kMic;
    t[120] = kMicOff;
    t[121] = kHeadphones;
    t[122] = kSpeaker;
    t[123] = kPiano;
    t[124] = kMetronome;
    t[125] = kLoopPlus;
    t[126] = kTuningFork;
    t[127] = kMidiPort;
    t[128] = kJack;
    t[129] = kVideo;
    t[130] = kCamera;
    t[131] = kCheck;
    t[132] = kInfo;
    t[133] = kWarning;
    t[134] = kAlertCircle;
    t[135] = kEye;
    t[136] = kEyeOff;
    t[137] = kLock;
    t[138] = kUnlock;
    t[139] = kCheckCircle;
    t[140] = kXCircle;
    t[141] = kHelp;
    t[142] = kMinusCircle;
    t[143] = kPlusCircle;
    t[144] = kBan;
    t[145] = kShield;
    t[146] = kShieldCheck;
    t[147] = kShieldAlert;
    t[148] = kKey;
    t[149] = kFingerprint;
    t[150] = kBadgeCheck;
    t[151] = kLoader;
    t[152] = kHourglass;
    t[153] = kCommand;
    t[154] = kTerminal;
    t[155] = kCode;
    t[156] = kBraces;
    t[157] = kBrackets;
    t[158] = kBug;
    t[159] = kCpu;
    t[160] = kMemoryStick;
    t[161] = kHardDrive;
    t[162] = kDatabase;
    t[163] = kServer;
    t[164] = kUsb;
    t[165] = kPlug;
    t[166] = kCable;
    t[167] = kWifi;
    t[168] = kWifiOff;
    t[169] = kRadio;
    t[170] = kNetwork;
    t[171] = kGitBranch;
    t[172] = kGitCommit;
    t[173] = kGitMerge;
    t[174] = kBinary;
    t[175] = kQrCode;
    t[176] = kWebhook;
    t[177] = kActivity;
    t[178] = kTrendingUp;
    t[179] = kTrendingDown;
    t[180] = kBarChart;
    t[181] = kLineChart;
    t[182] = kPieChart;
    t[183] = kGauge;
    t[184] = kPercent;
    t[185] = kDollar;
    t[186] = kCoins;
    t[187] = kCreditCard;
    t[188] = kReceipt;
    t[189] = kWallet;
    t[190] = kCalculator;
    t[191] = kScale;
    t[192] = kBriefcase;
    t[193] = kPackage;
    t[194] = kShoppingBag;
    t[195] = kGear;
    t[196] = kGlobe;
    t[197] = kClock;
    t[198] = kTimer;
    t[199] = kCalendar;
    t[200] = kSun;
    t[201] = kMoon;
    t[202] = kMonitor;
    t[203] = kLaptop;
    t[204] = kPhone;
    t[205] = kKeyboard;
    t[206] = kPrinter;
    t[207] = kCloud;
    t[208] = kCloudUpload;
    t[209] = kCloudDownload;
    t[210] = kZap;
    t[211] = kPower;
    t[212] = kBattery;
    t[213] = kBell;
    t[214] = kBellOff;
    t[215] = kTag;
    t[216] = kHash;
    t[217] = kSparkles;
    t[218] = kStar;
    t[219] = kHeart;
    t[220] = kUser;
    t[221] = kUsers;
    t[222] = kUserPlus;
    t[223] = kMail;
    t[224] = kSend;
    t[225] = kMessageSquare;
    t[226] = kFlag;
    t[227] = kAward;
    t[228] = kFlame;
    t[229] = kLightbulb;
    // The spans returned here refer to the namespace-scope arrays above and not to anything local,
    // so copying the table out of the function leaves them valid.
    return t;
}

// Being constexpr, the table is ready before any dynamic initialization runs, so it can be read
// from constructors of static objects in other source files. It is also immutable, so concurrent
// readers need no lock.
constexpr std::array<std::span<const IconShape>, 256> kGlyphs = build_table();

}  // namespace

// Needs no range check, because an eight-bit id ends at 255 and the table has 256 slots. An id
// from 230 upward yields an empty span, so a loop over the result simply does nothing. The
// returned view refers to constants that last for the whole program, and callers may keep it.
// Reducing the table below 256 entries or widening the id type would remove the guarantee that
// makes this plain index valid.
std::span<const IconShape> icon_shapes(std::uint8_t id) { return kGlyphs[id]; }

}  // namespace dravo
