/*
 * Stores the text style record and the quick text entries in the configuration, maps colour
 * indices and font size entries, and draws styled multi-line text into a picture. Drawing runs
 * layout (one mask per "|" line from the renderer) and then paintCanvas, which builds foreground
 * and background coverage with outline, shadow and opaque box on an unrotated canvas with a
 * one-pixel border. Next, place finds the picture rectangle the turned canvas covers. Finally,
 * draw maps each pixel of that rectangle back to the canvas and blends the background, then the
 * foreground colour. bounds repeats the layout and placement without painting, so both report the
 * same rectangle.
 */
#include "sstv/text_style.h"

#include "core/le_bytes.h"
#include "core/numeric.h"
#include "core/station_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tellur::sstv {

// Bytes 0 and 4 hold index and size, 8..14 the seven flags, 15 a pad, then rotation, foreground
// and background at 16, 20 and 24. Any nonzero flag byte reads as true.
TextStyle readTextStyle(std::span<const std::uint8_t> b, std::size_t o)
{
    TextStyle s;
    s.fontIndex = readI32(b, o);
    s.fontSize = readI32(b, o + 4);
    s.bold = b[o + 8] != 0;
    s.italic = b[o + 9] != 0;
    s.underline = b[o + 10] != 0;
    s.shadow = b[o + 11] != 0;
    s.outline = b[o + 12] != 0;
    s.transparent = b[o + 13] != 0;
    s.opaque = b[o + 14] != 0;
    s.rotation = readI32(b, o + 16);
    s.foreground = readI32(b, o + 20);
    s.background = readI32(b, o + 24);
    return s;
}

void writeTextStyle(std::span<std::uint8_t> b, std::size_t o, const TextStyle& s)
{
    writeI32(b, o, s.fontIndex);
    writeI32(b, o + 4, s.fontSize);
    const bool flags[] = {s.bold, s.italic, s.underline, s.shadow, s.outline, s.transparent, s.opaque};
    for (std::size_t i = 0; i < 7; ++i)
        b[o + 8 + i] = flags[i] ? 1 : 0;
    // The pad byte is always written as zero.
    b[o + 15] = 0;
    writeI32(b, o + 16, s.rotation);
    writeI32(b, o + 20, s.foreground);
    writeI32(b, o + 24, s.background);
}

std::uint32_t colourGridColour(int index)
{
    static constexpr std::array<std::uint32_t, kColourGridSize> kGrid = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
        0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    // The double modulo also brings negative indices into range: -1 gives 15, 17 gives 1.
    return kGrid[static_cast<std::size_t>(((index % kColourGridSize) + kColourGridSize) % kColourGridSize)];
}

// Only blanks are trimmed, not tabs. Entries such as "12pt" give 20, and numbers are clamped, so
// "0" gives 1 and "500" gives 400.
int fontSizeFromEntry(std::string_view entry)
{
    while (!entry.empty() && entry.front() == ' ')
        entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ')
        entry.remove_suffix(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), n);
    if (entry.empty() || ec != std::errc() || end != entry.data() + entry.size())
        return 20;
    return std::clamp(n, 1, 400);
}

QuickText readQuickText(const StationConfig& config, int index)
{
    // An index out of range reads the nearest entry, where writeQuickText ignores it. The label
    // sits at 0, the text at 16 and the style at 117 within an entry.
    const std::size_t b = cfg::kQuickTexts + cfg::kQuickTextSize * static_cast<std::size_t>(
                                                                       std::clamp(index, 0, cfg::kQuickTextCount - 1));
    return {config.str(b, 15), config.str(b + 16, 100), readTextStyle(config.bytes(), b + 117)};
}

void writeQuickText(StationConfig& config, int index, const QuickText& entry)
{
    if (index < 0 || index >= cfg::kQuickTextCount)
        return;
    const std::size_t b = cfg::kQuickTexts + cfg::kQuickTextSize * static_cast<std::size_t>(index);
    // Longer labels and texts are cut to the field capacities of 15 and 100.
    config.setStr(b, 15, entry.label.substr(0, 15));
    config.setStr(b + 16, 100, entry.text.substr(0, 100));
    writeTextStyle(config.bytes(), b + 117, entry.style);
}

std::string quickTextMenuCaption(int index, std::string_view label)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Only the low four bits of the index are used, so index 16 would again give "&0".
    return std::string("&") + kHex[index & 15] + " " + std::string(label);
}

// Each "|" ends a line: "a||b" gives three lines with an empty middle one, a trailing "|" adds an
// empty last line, and an empty text gives one empty line.
std::vector<std::string> splitTextLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        lines.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos)
            return lines;
        start = bar + 1;
    }
}

StyledTextPainter::StyledTextPainter(TextMaskRenderer& renderer, std::vector<std::string> fonts)
    : m_renderer(renderer), m_fonts(std::move(fonts))
{
}

FontSpec StyledTextPainter::fontSpec(const TextStyle& s) const
{
    FontSpec f;
    if (s.fontIndex >= 0 && static_cast<std::size_t>(s.fontIndex) < m_fonts.size())
        f.family = m_fonts[static_cast<std::size_t>(s.fontIndex)];
    // Sizes are points of a 96 dpi screen, the renderer takes pixels.
    f.pointSize = static_cast<int>(roundHalfEven(std::clamp(s.fontSize, 1, 400) * 96.0 / 72.0));
    f.bold = s.bold;
    f.italic = s.italic;
    f.underline = s.underline;
    return f;
}

TextLayout StyledTextPainter::layout(std::string_view text, const TextStyle& style) const
{
    TextLayout l;
    const FontSpec font = fontSpec(style);
    // An empty line still takes a line's height: measure it on a blank.
    l.lineHeight = m_renderer.render(" ", font).height;
    for (const auto& line : splitTextLines(text)) {
        // Empty lines add no width; lineHeight takes the tallest line, so every line is placed at
        // that same pitch.
        l.lines.push_back(line.empty() ? TextMask{} : m_renderer.render(line, font));
        l.width = std::max(l.width, l.lines.back().width);
        l.lineHeight = std::max(l.lineHeight, l.lines.back().height);
    }
    return l;
}

namespace {

// The text's coverage before rotation, on a canvas with one pixel of border for the outline and
// room for the shadow on the right and below; the text's top left sits at (1, 1).
struct Canvas {
    int width = 0, height = 0;
    std::vector<std::uint8_t> fg, bg;
    std::uint8_t& at(std::vector<std::uint8_t>& m, int x, int y) { return m[static_cast<std::size_t>(y * width + x)]; }
};

int shadowOffset(const TextLayout& l)
{
    // About a twelfth of the line height, at least one pixel: a 30-pixel line gives a 2-pixel
    // shadow.
    return std::max(1, l.lineHeight / 12);
}

Canvas paintCanvas(const TextLayout& l, const TextStyle& s)
{
    Canvas c;
    const int shadow = s.shadow ? shadowOffset(l) : 0;
    // The +2 is the one-pixel border on both sides; the shadow widens the canvas only to the right
    // and below.
    c.width = l.width + 2 + shadow;
    c.height = l.height() + 2 + shadow;
    c.fg.assign(static_cast<std::size_t>(c.width * c.height), 0);
    c.bg = c.fg;
    // Plain text coverage, from which fg, bg, outline and shadow are derived; textAt reads it as
    // zero outside the canvas.
    std::vector<std::uint8_t> text = c.fg;
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
        const TextMask& m = l.lines[i];
        const int top = 1 + static_cast<int>(i) * l.lineHeight;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                text[static_cast<std::size_t>((top + y) * c.width + 1 + x)] = m.at(x, y);
    }
    auto textAt = [&](int x, int y) -> std::uint8_t {
        return x < 0 || y < 0 || x >= c.width || y >= c.height ? 0 : text[static_cast<std::size_t>(y * c.width + x)];
    };
    // The opaque box covers the text block only, not the border or the shadow margin.
    if (s.opaque)
        for (int y = 1; y < 1 + l.height(); ++y)
            for (int x = 1; x < 1 + l.width; ++x)
                c.at(c.bg, x, y) = 255;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            if (shadow > 0)
                c.at(c.bg, x, y) = std::max(c.at(c.bg, x, y), textAt(x - shadow, y - shadow));
            const std::uint8_t v = textAt(x, y);
            if (!s.outline) {
                c.at(c.fg, x, y) = v;
                continue;
            }
            // Hollow letters: the pixels next to the text that are not text themselves.
            std::uint8_t around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    around = std::max(around, textAt(x + dx, y + dy));
            // A pixel at least half covered becomes empty; any other takes the strongest coverage
            // of its 3x3 neighbourhood, which leaves a one-pixel rim.
            c.at(c.fg, x, y) = v >= 128 ? 0 : around;
        }
    return c;
}

std::uint32_t blend(std::uint32_t under, std::uint32_t over, int coverage)
{
    auto mix = [coverage](int a, int b) {
        // Rounded integer mix: coverage 0 keeps under, 255 gives over, and 128 between 0 and 255
        // gives 128.
        return static_cast<std::uint8_t>((a * (255 - coverage) + b * coverage + 127) / 255);
    };
    return storage::rgb(mix(storage::rgbRed(under), storage::rgbRed(over)),
                        mix(storage::rgbGreen(under), storage::rgbGreen(over)),
                        mix(storage::rgbBlue(under), storage::rgbBlue(over)));
}

// The picture rectangle the rotated canvas covers, and the canvas point of a picture point.
struct Placement {
    TextRect rect;
    double cosA = 1, sinA = 0;
    int pivotX = 0, pivotY = 0;
    bool rotated = false;

    // The inverse of the turn in place(). The +1 is there because the pivot, the text's top left,
    // sits at canvas (1, 1); floor of value + 0.5 picks the nearest canvas pixel.
    bool canvasPoint(int x, int y, int& u, int& v) const
    {
        if (!rotated) {
            u = x - pivotX + 1;
            v = y - pivotY + 1;
            return true;
        }
        const double dx = x - pivotX, dy = y - pivotY;
        u = static_cast<int>(std::floor(dx * cosA - dy * sinA + 0.5)) + 1;
        v = static_cast<int>(std::floor(dx * sinA + dy * cosA + 0.5)) + 1;
        return true;
    }
};

Placement place(int canvasWidth, int canvasHeight, int left, int top, int rotation)
{
    Placement p;
    p.pivotX = left;
    p.pivotY = top;
    // Angles are clamped, not wrapped: 270 is drawn as 180.
    const int degrees = std::clamp(rotation, -180, 180);
    if (degrees == 0) {
        // Unturned, canvas (0, 0) lands one pixel above and left of (left, top).
        p.rect = {left - 1, top - 1, canvasWidth, canvasHeight};
        return p;
    }
    p.rotated = true;
    const double a = degrees * 3.14159265358979323846 / 180.0;
    p.cosA = std::cos(a);
    p.sinA = std::sin(a);
    // Canvas corners relative to the pivot, turned counter-clockwise on the screen (y down).
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    // The canvas corners relative to the pivot, where canvas pixel 0 lies at -1.
    for (const auto& [u, v] : {std::pair{-1.0, -1.0}, std::pair{canvasWidth - 1.0, -1.0},
                               std::pair{-1.0, canvasHeight - 1.0}, std::pair{canvasWidth - 1.0, canvasHeight - 1.0}}) {
        const double x = u * p.cosA + v * p.sinA, y = -u * p.sinA + v * p.cosA;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int x0 = static_cast<int>(std::floor(minX)), y0 = static_cast<int>(std::floor(minY));
    // Floor of the minimum and ceil of the maximum plus one give some slack; pixels that map
    // outside the canvas are skipped in draw.
    p.rect = {left + x0, top + y0, static_cast<int>(std::ceil(maxX)) - x0 + 1,
              static_cast<int>(std::ceil(maxY)) - y0 + 1};
    return p;
}

} // namespace

TextRect StyledTextPainter::bounds(std::string_view text, int left, int top, const TextStyle& style) const
{
    const TextLayout l = layout(text, style);
    const int shadow = style.shadow ? shadowOffset(l) : 0;
    // The canvas size must match paintCanvas, or bounds would differ from what draw covers.
    return place(l.width + 2 + shadow, l.height() + 2 + shadow, left, top, style.rotation).rect;
}

TextRect StyledTextPainter::draw(storage::RgbPicture& picture, std::string_view text, int left, int top,
                                 const TextStyle& style) const
{
    const TextLayout l = layout(text, style);
    Canvas c = paintCanvas(l, style);
    const Placement p = place(c.width, c.height, left, top, style.rotation);
    const std::uint32_t fg = colourGridColour(style.foreground), bg = colourGridColour(style.background);
    // Only the painting loop is clipped to the picture; the returned rectangle is the full
    // placement and may extend beyond it.
    const int x0 = std::max(p.rect.left, 0), y0 = std::max(p.rect.top, 0);
    const int x1 = std::min(p.rect.right(), picture.width()), y1 = std::min(p.rect.bottom(), picture.height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            int u = 0, v = 0;
            p.canvasPoint(x, y, u, v);
            if (u < 0 || v < 0 || u >= c.width || v >= c.height)
                continue;
            const int under = c.at(c.bg, u, v), over = c.at(c.fg, u, v);
            if (under == 0 && over == 0)
                continue;
            std::uint32_t px = picture.getPixel(x, y);
            // Background goes first, so the text lies over its shadow and opaque box.
            if (under > 0)
                px = blend(px, bg, under);
            if (over > 0)
                px = blend(px, fg, over);
            picture.setPixel(x, y, px);
        }
    return p.rect;
}

} // namespace tellur::sstv
