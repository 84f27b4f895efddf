// The picture editor's engine: macros and QSO numbers, the text style record and quick texts,
// brightness/contrast and the filters, text with its QSO stamp, inserts, selection, undo and the
// transmission display.
#include "sstv_test_util.h"

#include "core/station_config.h"
#include "sstv/picture_editor.h"
#include "sstv/picture_processing.h"
#include "sstv/text_macros.h"
#include "sstv/text_style.h"

#include <gtest/gtest.h>

namespace {

using namespace tellur;
using namespace tellur::sstv;
using tellur::storage::rgb;
using tellur::storage::RgbPicture;

// Characters as 6 x 10 cells with one blank column and row around a 4 x 8 solid glyph; blanks
// stay empty. The font's size scales the cell, so sizes are visible in the mask.
struct CellText : TextMaskRenderer {
    // Every FontSpec handed to render is recorded, so tests can check the family and point size
    // the painter asked for.
    std::vector<FontSpec> fonts;
    TextMask render(std::string_view text, const FontSpec& font) override
    {
        fonts.push_back(font);
        // Each character takes a 6 x 10 cell whose columns 1..4 and rows 1..8 are fully covered.
        // For example, "AB" gives a 12 x 10 mask with glyphs at x 1..4 and x 7..10.
        const int cw = 6, ch = 10;
        TextMask m;
        m.width = cw * static_cast<int>(text.size());
        m.height = ch;
        m.coverage.assign(static_cast<std::size_t>(m.width * m.height), 0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ')
                continue;
            for (int y = 1; y < ch - 1; ++y)
                for (int x = 1; x < cw - 1; ++x)
                    m.coverage[static_cast<std::size_t>(y * m.width + static_cast<int>(i) * cw + x)] = 255;
        }
        return m;
    }
};

RgbPicture filled(int w, int h, std::uint32_t colour)
{
    RgbPicture p(w, h);
    // Every pixel is set directly through data().
    for (auto& v : p.data())
        v = colour;
    return p;
}

// --- macros and QSO numbers ------------------------------------------------------------------

TEST(SstvMacros, EveryMacroIsReplacedEverywhere)
{
    MacroValues v;
    v.ownCall = "DL1ABC";
    v.currentCall = "G4XYZ";
    v.currentHandle = "Bob";
    v.currentRsv = "595";
    v.ownHandle = "Fred";
    v.now = {2024, 3, 5, 7, 9, 30};
    v.lastReception = CivilTime{2024, 3, 4, 22, 15, 0};
    v.qsoNumber = 7;
    struct Case {
        const char* text;
        const char* expanded;
    };
    // Each case is expanded on its own. An unknown ^X and a lone ^ pass through unchanged, and ^N
    // pads 7 to "007".
    const Case cases[] = {
        {"^O", "DL1ABC"},
        {"^C de ^O ^C", "G4XYZ de DL1ABC G4XYZ"},
        {"^H/^A", "Bob/Fred"},
        {"RSV ^R", "RSV 595"},
        {"^D ^T", "05.03.2024 07:09"},
        {"^E ^U", "04.03.2024 22:15"},
        {"QSO ^N", "QSO 007"},
        {"no macro ^X ^", "no macro ^X ^"},
        // a replacement is not scanned for later macros of the list
        {"^H", "Bob"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandMacros(c.text, v), c.expanded) << c.text;

    v.currentCall = "^N";
    EXPECT_EQ(expandMacros("^C", v), "007") << "macros are taken in order, so ^C may bring ^N";
    // With no last reception, ^E and ^U expand to nothing.
    v.lastReception.reset();
    EXPECT_EQ(expandMacros("[^E^U]", v), "[]") << "no reception yet";
    // Here mm is the month and nn the minutes, so "hhnn" gives 0709 for 07:09.
    v.dateFormat = "yyyymmdd";
    v.timeFormat = "hhnn";
    EXPECT_EQ(expandMacros("^D^T", v), "202403050709");
}

TEST(SstvMacros, ValuesComeFromTheConfiguration)
{
    // setStr takes the key, a capacity and the value. macroValues reads these keys back, and the
    // QSO number 42 becomes "042".
    StationConfig c;
    c.setStr(cfg::kCallsign, 15, "DL1ABC");
    c.setStr(cfg::kHandle, 50, "Fred");
    c.setStr(cfg::kCurrentCall, cfg::kCurrentTextCapacity, "G4XYZ");
    c.setStr(cfg::kCurrentHandle, cfg::kCurrentTextCapacity, "Bob");
    c.setStr(cfg::kCurrentRsv, cfg::kCurrentTextCapacity, "579");
    c.setI32(cfg::kCurrentQso, 42);
    const MacroValues v = macroValues(c, {2024, 1, 2, 3, 4, 5}, std::nullopt);
    EXPECT_EQ(expandMacros("^O ^A ^C ^H ^R ^N ^D", v), "DL1ABC Fred G4XYZ Bob 579 042 02.01.2024");
}

TEST(SstvQsoNumber, TextEntryAndSteps)
{
    // Numbers are padded to at least three digits, and four-digit numbers are shown as they are.
    EXPECT_EQ(qsoNumberText(1), "001");
    EXPECT_EQ(qsoNumberText(42), "042");
    EXPECT_EQ(qsoNumberText(999), "999");
    EXPECT_EQ(qsoNumberText(9999), "9999");

    // Only whole numbers from 1 to 9999 are accepted, with surrounding blanks allowed. Zero,
    // 10000, a sign, trailing letters and the empty string are rejected.
    const std::pair<const char*, std::optional<int>> entries[] = {
        {"1", 1},
        {"9999", 9999},
        {" 12 ", 12},
        {"0", std::nullopt},
        {"10000", std::nullopt},
        {"-3", std::nullopt},
        {"", std::nullopt},
        {"7a", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& [entry, expected] : entries)
        EXPECT_EQ(parseQsoNumber(entry), expected) << entry;

    // Stepping down stops at 1 and stepping up stops at 9999.
    EXPECT_EQ(qsoNumberDown(1), 1);
    EXPECT_EQ(qsoNumberDown(5), 4);
    EXPECT_EQ(qsoNumberUp(9999), 9999);
    EXPECT_EQ(qsoNumberUp(5), 6);

    struct Case {
        int number;
        bool autoOn, complete, holdsQso;
        int after;
    };
    // The number advances only when automatic increment is on, the transmission completed and the
    // editor holds a QSO number. Even then it never passes 9999.
    const Case cases[] = {
        {7, true, true, true, 8},       {7, false, true, true, 7}, // automatic increment off
        {7, true, false, true, 7},                                 // aborted
        {7, true, true, false, 7},                                 // the editor has no QSO number
        {9999, true, true, true, 9999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qsoNumberAfterTransmission(c.number, c.autoOn, c.complete, c.holdsQso), c.after) << c.number;
}

// --- style record and quick texts ------------------------------------------------------------

TEST(SstvTextStyle, RecordIsTwentyEightBytesInFieldOrder)
{
    TextStyle s;
    s.fontIndex = 3;
    s.fontSize = 24;
    s.bold = false;
    s.italic = true;
    s.underline = true;
    s.shadow = false;
    s.outline = true;
    s.transparent = false;
    s.opaque = true;
    s.rotation = -45;
    s.foreground = 12;
    s.background = 15;
    // The buffer is pre-filled with 0xEE so any write outside the 28 bytes at offset 4 would show
    // at bytes 3 or 32.
    std::vector<std::uint8_t> bytes(40, 0xEE);
    writeTextStyle(bytes, 4, s);
    // The expected bytes are fontIndex and fontSize as 4-byte little-endian values, then the seven
    // flags as bytes and one zero byte. Rotation, foreground and background follow as 4-byte
    // values, so -45 is stored as D3 FF FF FF.
    const std::vector<std::uint8_t> expected = {3, 0, 0,    0,    24,   0,    0,  0, 0, 1, 1,  0, 1, 0,
                                                1, 0, 0xD3, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0, 15, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 32), expected);
    EXPECT_EQ(bytes[3], 0xEE);
    EXPECT_EQ(bytes[32], 0xEE);
    EXPECT_EQ(readTextStyle(bytes, 4), s);
}

TEST(SstvTextStyle, QuickTextsLiveInTheConfiguration)
{
    StationConfig c;
    // A new configuration already holds default quick texts: slot 0 is labelled "CQ", slot 4 holds
    // "^R ^N" and slot 5 is empty.
    EXPECT_EQ(readQuickText(c, 0).label, "CQ");
    EXPECT_EQ(readQuickText(c, 4).text, "^R ^N");
    EXPECT_EQ(readQuickText(c, 5).label, "");
    QuickText q{"Contest", "QSO|^N", {}};
    q.style.fontSize = 30;
    q.style.foreground = 9;
    writeQuickText(c, 13, q);
    const QuickText back = readQuickText(c, 13);
    EXPECT_EQ(back.label, "Contest");
    EXPECT_EQ(back.text, "QSO|^N");
    EXPECT_EQ(back.style, q.style);
    // Slot 13 starts at kQuickTexts + 13 x kQuickTextSize, and its label is read back with a
    // capacity of 15.
    EXPECT_EQ(c.str(cfg::kQuickTexts + 13 * cfg::kQuickTextSize, 15), "Contest");
    EXPECT_EQ(readQuickText(c, 12).label, "") << "neighbours untouched";

    // Hot keys run through the digits and then letters, so index 10 is A and index 11 is B.
    EXPECT_EQ(quickTextMenuCaption(0, "CQ"), "&0 CQ");
    EXPECT_EQ(quickTextMenuCaption(11, "Name"), "&B Name");
    // An empty or non-numeric entry falls back to size 20.
    EXPECT_EQ(fontSizeFromEntry(""), 20);
    EXPECT_EQ(fontSizeFromEntry("36"), 36);
    EXPECT_EQ(fontSizeFromEntry("x"), 20);
}

// --- the painter -------------------------------------------------------------------------------

TEST(SstvTextPainter, LinesStyleAndColours)
{
    CellText cells;
    // fontIndex selects from this list, so index 1 asks the renderer for "Beta".
    StyledTextPainter painter(cells, {"Alpha", "Beta"});
    TextStyle s;
    s.fontIndex = 1;
    s.fontSize = 12;
    s.shadow = false;
    s.foreground = 15; // white
    RgbPicture pic(60, 40);
    const TextRect r = painter.draw(pic, "AB|C", 10, 5, s);
    EXPECT_EQ(cells.fonts.back().family, "Beta");
    // 12 points x 96 / 72 = 16 pixels.
    EXPECT_EQ(cells.fonts.back().pointSize, 16) << "12 points at 96 dpi";
    // TextRect holds left, top, width and height. "AB" is 12 wide plus 2 for the border, and two
    // 10-row lines plus 2 make 22.
    EXPECT_EQ(r, (TextRect{9, 4, 14, 22})) << "two lines of 10, one pixel border";
    EXPECT_EQ(pic.getPixel(11, 6), 0xFFFFFFu) << "first glyph of line 1";
    EXPECT_EQ(pic.getPixel(17, 6), 0xFFFFFFu) << "second glyph";
    EXPECT_EQ(pic.getPixel(11, 16), 0xFFFFFFu) << "line 2";
    EXPECT_EQ(pic.getPixel(17, 16), 0u) << "line 2 has one glyph";
    EXPECT_EQ(pic.getPixel(10, 5), 0u) << "the glyph's own border";

    // opaque: the whole text box in the background colour; shadow: offset in the background colour
    RgbPicture box(60, 40);
    s.opaque = true;
    s.transparent = false;
    s.background = 9; // red
    painter.draw(box, "AB", 10, 5, s);
    // The opaque box covers the whole 12 x 10 mask from (10, 5) to (21, 14), so x = 22 lies
    // outside it.
    EXPECT_EQ(box.getPixel(10, 5), 0xFF0000u);
    EXPECT_EQ(box.getPixel(21, 14), 0xFF0000u);
    EXPECT_EQ(box.getPixel(22, 14), 0u);
    RgbPicture shadow(60, 40);
    s.opaque = false;
    s.shadow = true;
    painter.draw(shadow, "A", 10, 5, s);
    EXPECT_EQ(shadow.getPixel(11, 6), 0xFFFFFFu);
    // The glyph covers x 11..14 and y 6..13. Shifted by one, the shadow reaches (15, 14), which is
    // red because only the shadow covers it.
    EXPECT_EQ(shadow.getPixel(15, 14), 0xFF0000u) << "shadow one pixel right and down";

    // outline: hollow letters in the foreground colour
    RgbPicture outline(60, 40);
    s.shadow = false;
    s.outline = true;
    painter.draw(outline, "A", 10, 5, s);
    // x = 10 is one pixel left of the glyph's first column, so the outline is drawn around the
    // shape while the inside stays black.
    EXPECT_EQ(outline.getPixel(12, 9), 0u) << "inside stays";
    EXPECT_EQ(outline.getPixel(10, 9), 0xFFFFFFu) << "edge drawn";
}

TEST(SstvTextPainter, RotationTurnsCounterClockwiseAboutTheTopLeft)
{
    CellText cells;
    StyledTextPainter painter(cells, {});
    TextStyle s;
    s.shadow = false;
    s.foreground = 15;
    s.rotation = 90;
    RgbPicture pic(80, 80);
    const TextRect r = painter.draw(pic, "AAAA", 20, 60, s);
    // 24 wide, 10 high, turned upwards: it now runs from y = 60 up to 36 and 10 to the right.
    EXPECT_EQ(pic.getPixel(23, 58), 0xFFFFFFu);
    EXPECT_EQ(pic.getPixel(23, 40), 0xFFFFFFu);
    EXPECT_EQ(pic.getPixel(40, 58), 0u) << "nothing along the old baseline";
    EXPECT_LE(r.top, 36);
    EXPECT_GE(r.bottom(), 60);
    // bounds must report the same rectangle as draw without painting anything, including for
    // rotated text.
    EXPECT_EQ(painter.bounds("AAAA", 20, 60, s), r);

    // Text partly outside the picture is clipped, not wrapped.
    s.rotation = 0;
    RgbPicture small(10, 10);
    // The first glyph at x 6..9 fits, and the rest of the text is cut off rather than continued on
    // the left.
    painter.draw(small, "AAAA", 5, 5, s);
    EXPECT_EQ(small.getPixel(6, 6), 0xFFFFFFu);
    EXPECT_EQ(small.getPixel(0, 6), 0u);
}

// --- brightness, contrast and filters ---------------------------------------------------------

TEST(SstvProcessing, BrightnessContrastFormula)
{
    struct Case {
        int value, brightness, contrast, out;
    };
    // Brightness is added and the result clamped to 0..255, so 250 + 100 gives 255 and 100 - 200
    // gives 0. Positive contrast scales by 1 + c / 100 about 128.
    const Case cases[] = {
        {100, 0, 0, 100},    {100, 50, 0, 150},  {100, -200, 0, 0}, {250, 100, 0, 255},
        {200, 0, 100, 255},  {150, 0, 50, 161},  {100, 0, 50, 86}, // 1.5 x (v - 128) + 128
        {200, 0, -50, 128},  {200, 0, -25, 164}, // negative contrast counts twice: 0.5 x (200 - 128) + 128
        {128, 0, -100, 128}, {0, 0, -100, 255},  // -100 turns the values over about 128
        {137, 0, 50, 142},   {139, 0, 50, 144},  // 1.5 x 9 = 13.5 -> 142 (ties to even), 16.5 -> 144
    };
    for (const auto& c : cases)
        EXPECT_EQ(adjustedValue(c.value, c.brightness, c.contrast), c.out)
            << c.value << " " << c.brightness << " " << c.contrast;
}

TEST(SstvProcessing, AllColoursMoveTheColoursByTheDifference)
{
    // Index 0 is the all-colours value and indices 1 and 3 are red and blue. Setting All moves
    // every entry by the change, and changes are limited so that brightness stops at 200 and
    // contrast at -200 (for example, blue -90 - 150 gives -200).
    Adjustments a;
    setBrightness(a, ColourChoice::All, 200);
    EXPECT_EQ(a.brightness, (std::array<int, 4>{200, 200, 200, 200}));
    setBrightness(a, ColourChoice::Red, 150);
    EXPECT_EQ(a.brightness[1], 150);
    setBrightness(a, ColourChoice::All, 100);
    EXPECT_EQ(a.brightness, (std::array<int, 4>{100, 50, 100, 100})) << "all colours back by 100";
    setBrightness(a, ColourChoice::All, 300);
    EXPECT_EQ(a.brightness, (std::array<int, 4>{200, 150, 200, 200})) << "clamped";
    setContrast(a, ColourChoice::Blue, -90);
    setContrast(a, ColourChoice::All, -150);
    EXPECT_EQ(a.contrast, (std::array<int, 4>{-150, -150, -150, -200}));

    RgbPicture base = filled(2, 1, rgb(100, 100, 100));
    Adjustments b;
    setBrightness(b, ColourChoice::Green, 20);
    setContrast(b, ColourChoice::Red, 100);
    // Red is 2 x (100 - 128) + 128 = 72 and green is 100 + 20 = 120. Blue stays 100 because
    // nothing was set for it.
    EXPECT_EQ(adjusted(base, b).getPixel(0, 0), rgb(72, 120, 100)) << "the all-colours value itself is not added again";
}

TEST(SstvProcessing, FiltersOnSmallPictures)
{
    RgbPicture p(3, 1);
    p.setPixel(0, 0, rgb(10, 20, 30));
    p.setPixel(1, 0, rgb(200, 100, 0));
    p.setPixel(2, 0, rgb(255, 0, 128));
    RgbPicture inv = p;
    // Only the red channel turns over: 255 - 200 = 55.
    invertPicture(inv, ColourChoice::Red);
    EXPECT_EQ(inv.getPixel(1, 0), rgb(55, 100, 0));
    invertPicture(inv, ColourChoice::Red);
    EXPECT_EQ(inv.data()[1], p.data()[1]) << "inverting red twice gives the picture back";
    inv = p;
    invertPicture(inv, ColourChoice::All);
    EXPECT_EQ(inv.getPixel(0, 0), rgb(245, 235, 225));
    // Inverting blue again after All brings blue back to its original 30.
    invertPicture(inv, ColourChoice::Blue);
    EXPECT_EQ(inv.getPixel(0, 0), rgb(245, 235, 30));

    RgbPicture soft = p;
    softenPicture(soft);
    // On this one-row picture the end columns stay unchanged. The middle pixel becomes (left + 2 x
    // centre + right) / 4, for example red (10 + 400 + 255) >> 2 = 166.
    EXPECT_EQ(soft.getPixel(0, 0), p.getPixel(0, 0));
    EXPECT_EQ(soft.getPixel(1, 0), rgb((10 + 400 + 255) >> 2, (20 + 200 + 0) >> 2, (30 + 0 + 128) >> 2));
    EXPECT_EQ(soft.getPixel(2, 0), p.getPixel(2, 0));
    RgbPicture sharp = p;
    sharpenPicture(sharp);
    // Red is (800 - 10 - 255) / 2 = 267, clamped to 255. Green is (400 - 20 - 0) / 2 = 190, and
    // blue is negative, clamped to 0.
    EXPECT_EQ(sharp.getPixel(1, 0), rgb(255, 190, 0)) << "(4v - l - r) / 2 clamped";
    EXPECT_EQ(sharp.getPixel(0, 0), p.getPixel(0, 0));
}

TEST(SstvProcessing, DenoiseRemovesSingleColourSpikes)
{
    // A column of three: above, the pixel, below.
    auto column = [](std::uint32_t above, std::uint32_t v, std::uint32_t below) {
        RgbPicture p(1, 3);
        p.setPixel(0, 0, above);
        p.setPixel(0, 1, v);
        p.setPixel(0, 2, below);
        return p;
    };
    struct Case {
        const char* what;
        std::uint32_t above, v, below;
        ColourChoice which;
        std::uint32_t out;
    };
    // A spiking channel is replaced by the mean of the pixels above and below, so (100 + 110) / 2
    // = 105. A pixel with two spiking channels under All is left alone. A difference of exactly 20
    // to a neighbour, or a neighbour equal to the pixel, counts as no spike.
    const Case cases[] = {
        {"red spike", rgb(100, 50, 50), rgb(200, 50, 50), rgb(110, 50, 50), ColourChoice::All, rgb(105, 50, 50)},
        {"red and green spike", rgb(100, 50, 50), rgb(200, 150, 50), rgb(110, 50, 50), ColourChoice::All,
         rgb(200, 150, 50)},
        {"only red looked at", rgb(100, 50, 50), rgb(200, 150, 50), rgb(110, 50, 50), ColourChoice::Red,
         rgb(105, 150, 50)},
        {"green not chosen", rgb(50, 100, 50), rgb(50, 200, 50), rgb(50, 110, 50), ColourChoice::Blue,
         rgb(50, 200, 50)},
        {"just within 20", rgb(100, 0, 0), rgb(130, 0, 0), rgb(110, 0, 0), ColourChoice::All, rgb(130, 0, 0)},
        {"edge, not a spike", rgb(0, 0, 0), rgb(200, 0, 0), rgb(200, 0, 0), ColourChoice::All, rgb(200, 0, 0)},
    };
    for (const auto& c : cases) {
        RgbPicture p = column(c.above, c.v, c.below);
        denoisePicture(p, c.which);
        EXPECT_EQ(p.getPixel(0, 1), c.out) << c.what;
        EXPECT_EQ(p.getPixel(0, 0), c.above) << "first row kept";
    }
}

// --- the editor ------------------------------------------------------------------------------

TEST(SstvEditor, ProcessingBuildsOnTheBaseAndUndoReturnsTheLoadedPicture)
{
    // picture() is the base with the stored adjustments applied. Adjustment setters change nothing
    // until rebuild(), whereas filters change the base and re-apply the adjustments at once.
    PictureEditor e(filled(4, 3, rgb(100, 100, 100)));
    EXPECT_FALSE(e.modified());
    e.setBrightness(ColourChoice::All, 50);
    EXPECT_EQ(e.picture().getPixel(0, 0), rgb(100, 100, 100)) << "only stored until the rebuild";
    e.rebuild();
    EXPECT_EQ(e.picture().getPixel(0, 0), rgb(150, 150, 150));
    EXPECT_TRUE(e.modified());
    e.invert(ColourChoice::Red);
    EXPECT_EQ(e.base().getPixel(0, 0), rgb(155, 100, 100)) << "filters act on the base";
    // 100 inverted is 155, plus the stored brightness of 50 gives 205.
    EXPECT_EQ(e.picture().getPixel(0, 0), rgb(205, 150, 150)) << "and brightness follows";
    // Undo goes back to the loaded picture, clears the adjustments and resets the modified flag.
    e.undo();
    EXPECT_EQ(e.picture().getPixel(0, 0), rgb(100, 100, 100));
    EXPECT_EQ(e.base().getPixel(0, 0), rgb(100, 100, 100));
    EXPECT_TRUE(e.adjustments().none());
    EXPECT_FALSE(e.modified());
}

TEST(SstvEditor, TypingAndEscape)
{
    PictureEditor e(RgbPicture(50, 50));
    e.setTextTool(true);
    // Characters arrive as UTF-8 strings. The ESC character adds nothing, and lineBreak inserts
    // '|'.
    for (const char* c : {"H", "i", "!"})
        e.typeCharacter(c);
    e.typeCharacter("\x1b");
    e.lineBreak();
    e.typeCharacter("\xc3\xa4"); // a-umlaut
    EXPECT_EQ(e.text(), "Hi!|\xc3\xa4");
    // The first backspace removes the two-byte character as a whole, and the second removes the
    // '|'.
    e.backspace();
    e.backspace();
    EXPECT_EQ(e.text(), "Hi!");
    // escape clears the text and reports whether it also restored the default style, which happens
    // only after a quick text.
    EXPECT_FALSE(e.escape()) << "no quick text: the style stays";
    EXPECT_EQ(e.text(), "");
    // appendQuickText takes the expanded text and its raw form, and the raw form is what marks it
    // as QSO text.
    e.appendQuickText("QSO 007", "QSO ^N");
    EXPECT_TRUE(e.holdsQsoMacroText());
    EXPECT_TRUE(e.escape()) << "after a quick text Escape restores the default style";
    EXPECT_EQ(e.text(), "");
    e.appendQuickText("QSO 007", "QSO ^N");
    e.backspace();
    EXPECT_EQ(e.text(), "QSO 00");
    EXPECT_FALSE(e.holdsQsoMacroText()) << "a cut quick text is plain text";
}

TEST(SstvEditor, QsoStampFollowsTheNumberInEveryEditor)
{
    CellText cells;
    StyledTextPainter painter(cells, {});
    TextStyle s;
    s.shadow = false;
    s.foreground = 15;
    MacroValues v;
    v.qsoNumber = 7;

    auto place = [&](PictureEditor& e) {
        e.setTextTool(true);
        e.typeCharacter("X");
        e.lineBreak();
        // Each editor receives the same text: "X", a line break and the quick text expanded to
        // "QSO 007".
        e.appendQuickText(expandMacros("QSO ^N", v), "QSO ^N");
        e.placeText(10, 10, s, painter);
    };
    PictureEditor a(filled(100, 60, rgb(0, 0, 128)));
    PictureEditor b(filled(100, 60, rgb(0, 0, 128)));
    place(a);
    place(b);
    ASSERT_TRUE(a.qsoStamp());
    // The stamp keeps the unexpanded text so that it can be redrawn with a new number.
    EXPECT_EQ(a.qsoStamp()->rawText, "X|QSO ^N");
    // Width is 7 cells x 6 = 42 plus 10, and height is two 10-row lines plus 5.
    EXPECT_EQ(a.qsoStamp()->area, (TextRect{10, 10, 42 + 10, 20 + 5})) << "widest line + 10, two lines + 5";
    EXPECT_EQ(a.text(), "");
    EXPECT_TRUE(a.modified());

    // The second line "QSO 007": glyph 7 of the line is the last digit, at 10 + 6 x 6.
    auto digit = [](const PictureEditor& e, int index) { return e.picture().getPixel(10 + 6 * index + 2, 24); };
    EXPECT_EQ(digit(a, 6), 0xFFFFFFu);

    // A wider number leaves no trace of the old one: the area goes back first. Cells can't tell
    // digits apart, so the stamp shrinks the text: "QSO 0008" is one cell longer, then shorter.
    RgbPicture before = a.picture();
    v.qsoNumber = 1234;
    a.restampQso(v, painter);
    b.restampQso(v, painter);
    EXPECT_EQ(digit(a, 7), 0xFFFFFFu) << "QSO 1234 has eight cells";
    EXPECT_EQ(digit(b, 7), 0xFFFFFFu);
    v.qsoNumber = 8;
    a.restampQso(v, painter);
    EXPECT_EQ(digit(a, 7), rgb(0, 0, 128)) << "the saved area came back";
    EXPECT_EQ(a.picture().data().size(), before.data().size());
    // With "008" drawn as the same seven cells as "007", the picture matches the saved one pixel
    // for pixel. That only holds if the wider stamp's area was restored before redrawing.
    EXPECT_TRUE(std::equal(before.data().begin(), before.data().end(), a.picture().data().begin()));

    // A plain text (no quick text) makes no stamp; undo forgets the stamp.
    PictureEditor c(RgbPicture(100, 60));
    c.setTextTool(true);
    c.typeCharacter("^");
    c.typeCharacter("N");
    // Typed "^N" is plain text, so placing it creates no stamp.
    c.placeText(0, 0, s, painter);
    EXPECT_FALSE(c.qsoStamp());
    a.undo();
    EXPECT_FALSE(a.qsoStamp());
}

TEST(SstvEditor, PlacedTextKeepsTheAdjustmentsItWasShownWith)
{
    CellText cells;
    StyledTextPainter painter(cells, {});
    PictureEditor e(filled(40, 20, rgb(100, 100, 100)));
    e.setBrightness(ColourChoice::All, 50);
    e.rebuild();
    e.setTextTool(true);
    e.typeCharacter("A");
    TextStyle s;
    s.shadow = false;
    s.foreground = 15;
    e.placeText(20, 5, s, painter);
    // After the placement the background keeps its adjusted 150.
    EXPECT_EQ(e.picture().getPixel(0, 0), rgb(150, 150, 150));
    e.setContrast(ColourChoice::All, 0);
    e.rebuild();
    // Rebuilding after a new contrast must still give 150, not 200, and the white glyph must
    // survive.
    EXPECT_EQ(e.picture().getPixel(0, 0), rgb(150, 150, 150)) << "the brightness is not applied twice";
    EXPECT_EQ(e.picture().getPixel(22, 7), 0xFFFFFFu);
}

TEST(SstvEditor, InsertRectangleAndPlacement)
{
    PictureEditor e(RgbPicture(320, 256));
    RgbPicture red = filled(200, 100, rgb(255, 0, 0));
    e.setTextTool(true);
    // Starting an insert is refused while the text tool is on.
    EXPECT_FALSE(e.startInsert(red, 150, 150)) << "refused in text-tool mode";
    e.setTextTool(false);
    ASSERT_TRUE(e.startInsert(red, 150, 150));
    // The 200 x 100 insert is shown 100 wide at its 2:1 ratio, with its bottom right at the drop
    // point (150, 150).
    EXPECT_EQ(e.insertRect(), (TextRect{50, 100, 100, 50})) << "100 wide, bottom right at the drop";
    EXPECT_FALSE(e.startInsert(red, 10, 10)) << "one insert at a time";
    e.moveInsert(60, 30, false);
    // Moving to (60, 30) would put the top left at (-40, -20), so it is clamped to (0, 0).
    EXPECT_EQ(e.insertRect(), (TextRect{0, 0, 100, 50})) << "kept inside the top left";
    e.moveInsert(250, 120, false);
    EXPECT_EQ(e.insertRect(), (TextRect{150, 70, 100, 50}));
    e.moveInsert(190, 999, true);
    // With resizing, the y coordinate 999 is ignored. The right edge moves to 190, giving 40 wide
    // and 20 high at 2:1.
    EXPECT_EQ(e.insertRect(), (TextRect{150, 70, 40, 20})) << "the right edge follows, proportions kept";
    e.placeInsert();
    EXPECT_FALSE(e.insertPending());
    EXPECT_EQ(e.picture().getPixel(150, 70), rgb(255, 0, 0));
    // The insert fills x 150..189 and y 70..89 in both the picture and the base.
    EXPECT_EQ(e.picture().getPixel(189, 89), rgb(255, 0, 0));
    EXPECT_EQ(e.picture().getPixel(190, 89), 0u);
    EXPECT_EQ(e.base().getPixel(150, 70), rgb(255, 0, 0));
    EXPECT_TRUE(e.modified());
}

TEST(SstvEditor, SelectionIsWhatADragCarries)
{
    RgbPicture p(20, 10);
    p.setPixel(5, 2, rgb(1, 2, 3));
    PictureEditor e(p);
    EXPECT_EQ(e.dragPicture().width(), 20) << "no selection: the whole picture";
    e.startSelection(12, 8);
    e.moveSelection(5, 2);
    e.endSelection();
    ASSERT_TRUE(e.selection());
    // Dragging from (12, 8) to (5, 2) gives left 5, top 2, width 7 and height 6.
    EXPECT_EQ(*e.selection(), (TextRect{5, 2, 7, 6})) << "corners ordered";
    const RgbPicture d = e.dragPicture();
    EXPECT_EQ(d.width(), 7);
    EXPECT_EQ(d.height(), 6);
    EXPECT_EQ(d.getPixel(0, 0), rgb(1, 2, 3));
    e.clearSelection();
    EXPECT_FALSE(e.selection());
    e.startSelection(3, 3);
    e.endSelection();
    EXPECT_FALSE(e.selection()) << "a click is no selection";
}

TEST(SstvEditor, TransmissionShowsTheBandAndTheCutAndRestoresTheStamp)
{
    PictureEditor e(filled(16, 16, rgb(10, 20, 30)));
    e.beginTransmission();
    // This pixel stands for the identification stamp drawn while transmitting.
    e.picture().setPixel(0, 0, 0xFFFF00); // the identification stamp
    e.setProgressRow(5);
    e.setCutRow(12);
    const RgbPicture view = e.transmissionView();
    EXPECT_EQ(view.getPixel(3, 1), rgb(10, 20, 30));
    // Rows 2..4, the three above progress row 5, are shown inverted: 255 minus (10, 20, 30).
    for (int y = 2; y < 5; ++y)
        EXPECT_EQ(view.getPixel(3, y), rgb(245, 235, 225)) << y;
    EXPECT_EQ(view.getPixel(3, 5), rgb(10, 20, 30));
    // From the cut row on, the hatching alternates, so (4, 12) is grey while (5, 12) keeps its
    // colour.
    EXPECT_EQ(view.getPixel(4, 12), 0x808080u) << "hatched from the cut row";
    EXPECT_EQ(view.getPixel(5, 12), rgb(10, 20, 30));
    EXPECT_EQ(view.getPixel(3, 11), rgb(10, 20, 30));
    // Ending the transmission brings back the picture saved when it began, which removes the
    // stamp.
    e.endTransmission();
    EXPECT_FALSE(e.transmitting());
    EXPECT_EQ(e.picture().getPixel(0, 0), rgb(10, 20, 30)) << "the stamp went";
}

} // namespace
