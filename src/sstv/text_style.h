// How the picture editor writes text into pictures: the text style record (font, size, bold,
// italic, underline, shadow, outline, transparent, opaque, rotation, colours of the colour grid),
// the quick text entries that carry one each, and the painter that draws a text of "|"-separated
// lines in a style through the platform's text renderer. The repeater's stamps use the same.
//
// Threading: the painter belongs to its caller's thread (the renderer is reentrant).
#pragma once

#include "core/text_mask.h"
#include "storage/rgb_picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tellur {
class StationConfig;
}

namespace tellur::sstv {

inline constexpr std::size_t kTextStyleBytes = 28;

struct TextStyle {
    std::int32_t fontIndex = 0; // into the installed font list
    std::int32_t fontSize = 16; // points; the text tool offers 8..72
    bool bold = true;
    bool italic = false;
    bool underline = false;
    bool shadow = true;
    bool outline = false;
    bool transparent = true;
    bool opaque = false;
    std::int32_t rotation = 0;   // degrees, -180..180, counter-clockwise about the text's top left
    std::int32_t foreground = 0; // colour grid indices
    std::int32_t background = 1;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The record at an offset of the configuration: fields in order, one pad byte before the rotation.
TextStyle readTextStyle(std::span<const std::uint8_t> bytes, std::size_t offset);
void writeTextStyle(std::span<std::uint8_t> bytes, std::size_t offset, const TextStyle& style);

// The 16 colours of the text tool's colour grid; indices outside wrap into it.
inline constexpr int kColourGridSize = 16;
std::uint32_t colourGridColour(int index);

// Font size entry of the text tool: "8".."72" as offered; empty gives 20; other numbers 1..400.
int fontSizeFromEntry(std::string_view entry);
inline constexpr std::array<int, 16> kFontSizeList = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 48, 72};

struct QuickText {
    std::string label; // counted string of 15
    std::string text;  // counted string of 100
    TextStyle style;
};
inline constexpr int kQuickTextMenuEntries = 14; // what the menu and the quick text editor offer
QuickText readQuickText(const StationConfig& config, int index);
void writeQuickText(StationConfig& config, int index, const QuickText& entry);
// The quick text menu item of an entry: "&" + the index as a hexadecimal digit + a blank + the label.
std::string quickTextMenuCaption(int index, std::string_view label);

struct TextRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    friend bool operator==(const TextRect&, const TextRect&) = default;
};

std::vector<std::string> splitTextLines(std::string_view text);

// A text laid out in a style before it is drawn: one mask per line, all lines the same height.
struct TextLayout {
    std::vector<TextMask> lines;
    int lineHeight = 0;
    int width = 0; // the widest line
    int height() const { return lineHeight * static_cast<int>(lines.size()); }
};

class StyledTextPainter {
public:
    // fonts: the installed font families in list order (the style's font index refers to it).
    StyledTextPainter(TextMaskRenderer& renderer, std::vector<std::string> fonts);

    const std::vector<std::string>& fonts() const { return m_fonts; }
    FontSpec fontSpec(const TextStyle& style) const;
    TextLayout layout(std::string_view text, const TextStyle& style) const;
    // Draws the text with its top left at (left, top) and returns the rectangle it covers,
    // clipped to nothing: parts outside the picture are simply not drawn.
    TextRect draw(storage::RgbPicture& picture, std::string_view text, int left, int top, const TextStyle& style) const;
    // Where draw() would paint, without painting.
    TextRect bounds(std::string_view text, int left, int top, const TextStyle& style) const;

private:
    TextMaskRenderer& m_renderer;
    std::vector<std::string> m_fonts;
};

} // namespace tellur::sstv
