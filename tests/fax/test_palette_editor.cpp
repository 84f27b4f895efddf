/*
 * Checks the palette editor on the grey ramp and on small hand-built pictures: brightness and
 * contrast, choosing and sizing the edited range, the smooth bend made by brighter and darker,
 * curves, grey reduction, the default palette, inversion, histogram equalisation, stretching,
 * denoising and the two-channel NOAA colouring. PaletteEditorModel is opened with a table and a
 * file name and keeps that table as the original. The chosen component and range then decide which
 * bytes and which entries later operations touch. restoreOriginal goes back to the opened table,
 * while applied makes the current table the new base and clears the brightness settings.
 */
#include "fax/noaa_colour.h"
#include "fax/palette_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

using namespace tellur;
using namespace tellur::fax;
using storage::colourValue;

namespace {

// Takes one byte of every entry: comp 0 is the low byte, which the tests read as red, and comp 1
// is bits 8 to 15, which they read as green.
storage::ColourTable fromComponent(int comp, const storage::ColourTable& t)
{
    storage::ColourTable out{};
    for (std::size_t i = 0; i < 256; ++i)
        out[i] = (t[i] >> (8 * comp)) & 0xFF;
    return out;
}

// Goes from the pixel's palette index to its colour, so the result is the grey level the pixel is
// shown with, not its stored index.
int green(const storage::TDI8Bitmap& p, int x, int y)
{
    return storage::colourGreen(p.getColour(p.getPixel(x, y)));
}

} // namespace

TEST(PaletteEditor, BrightnessAndContrast)
{
    struct Case {
        int v, b, c, want;
    };
    // Contrast scales the distance from 128: with contrast 100, 100 becomes 128 − 2 × 28 = 72, and
    // with contrast 50, 200 becomes 128 + 1.5 × 72 = 236. Both listed cases with contrast −50 end
    // at 128, and results clamp to 0 and 255.
    for (auto c : {Case{100, 20, 0, 120},
                   {100, 0, -50, 128},
                   {7, 90, -50, 128},
                   {250, 50, 0, 255},
                   {10, -50, 0, 0},
                   {100, 0, 100, 72},
                   {200, 0, 50, 236}})
        EXPECT_EQ(brightnessContrast(std::uint8_t(c.v), c.b, c.c), c.want) << c.v << " " << c.b << " " << c.c;

    PaletteEditorModel m;
    m.open(storage::greyRamp(), "picture.png");
    m.setComponent(ColourComponent::Red);
    m.setBrightness(10);
    m.setComponent(ColourComponent::All);
    m.setBrightness(195); // moves every component by 195, each clamped to 200
    EXPECT_EQ(m.brightness(ColourComponent::Red), 200);
    EXPECT_EQ(m.brightness(ColourComponent::Green), 195);
    // All moves from 195 to 20, a step of −175, so red goes from 200 to 25 and blue from 195 to
    // 20; the components keep their own offsets.
    m.setBrightness(20);
    EXPECT_EQ(m.brightness(ColourComponent::Red), 25);
    EXPECT_EQ(m.brightness(ColourComponent::Blue), 20);
    m.applyBrightnessContrast();
    // Entry 100 gains the per-component brightness 25, 20 and 20 at contrast 0.
    EXPECT_EQ(m.current()[100], colourValue(125, 120, 120));
    // Only the range changes: "Land" leaves 128..255 alone.
    m.setRange(PaletteRange::Land);
    // Going back to the original first means the second apply starts again from entry 100 = 100
    // instead of adding to 125.
    m.restoreOriginal();
    m.applyBrightnessContrast();
    EXPECT_EQ(m.current()[100], colourValue(125, 120, 120));
    EXPECT_EQ(m.current()[200], colourValue(200, 200, 200));
    // Accepting the result makes it the base and resets the brightness settings, so red reads 0
    // again.
    m.applied();
    EXPECT_EQ(m.base(), m.current());
    EXPECT_EQ(m.brightness(ColourComponent::Red), 0);
}

TEST(PaletteEditor, RangeChoiceAndSelection)
{
    auto t = storage::greyRamp();
    // The file name alone decides here; with the plain grey ramp a name without a known pattern
    // gives Normal.
    EXPECT_EQ(choosePaletteRange("/x/NOAA19_0815.png", t), PaletteRange::NOAA);
    EXPECT_EQ(choosePaletteRange("/x/geo_d2.png", t), PaletteRange::Land);
    EXPECT_EQ(choosePaletteRange("/x/dwd.png", t), PaletteRange::Normal);
    // Changing one entry above 128 turns the same neutral name into Land, so the table's contents
    // also take part in the choice.
    t[129] = 0;
    EXPECT_EQ(choosePaletteRange("/x/dwd.png", t), PaletteRange::Land);

    PaletteEditorModel m;
    m.open(storage::greyRamp(), "a.png");
    // In Normal the range is position ± bandwidth: 100 and 40 give 60 to 140, and 250 and 40 are
    // cut at 255.
    m.setTrackbars(100, 40);
    EXPECT_EQ(m.rangeText(), "60-140");
    m.setTrackbars(250, 40);
    EXPECT_EQ(m.rangeText(), "210-255");
    // Under Sea the same trackbar values give centre 178 and the range 158 to 198, not 60 to 140.
    m.setRange(PaletteRange::Sea);
    m.setTrackbars(100, 40);
    EXPECT_EQ(m.centre(), 178);
    EXPECT_EQ(m.rangeText(), "158-198");
    EXPECT_EQ(m.defaultPaletteExtension(), "psl");
    m.selectAll();
    EXPECT_EQ(m.rangeText(), "0-255");
    // The loaded file's extension resets the range: .pal gives Normal and .psl gives Land.
    m.loadedPalette(storage::greyRamp(), "x.pal");
    EXPECT_EQ(m.range(), PaletteRange::Normal);
    m.loadedPalette(storage::greyRamp(), "x.psl");
    EXPECT_EQ(m.range(), PaletteRange::Land);
}

TEST(PaletteEditor, BrighterBendsTheSelectionSmoothly)
{
    PaletteEditorModel m;
    m.open(storage::greyRamp(), "a.png");
    m.setTrackbars(128, 10);
    // Presses only add up; nothing changes until stepTimerFired applies them. Two presses lift
    // centre 128 to 136, the ends 118 and 138 stay, and the entries between bend toward them.
    m.brighter();
    m.brighter();
    m.stepTimerFired();
    const auto& c = m.current();
    EXPECT_EQ(c[128], colourValue(136, 136, 136));
    EXPECT_EQ(c[118], colourValue(118, 118, 118));
    EXPECT_EQ(c[138], colourValue(138, 138, 138));
    EXPECT_EQ(c[123], colourValue(127, 127, 127)); // 118 + Round(1 × 18 / 2)
    EXPECT_EQ(c[133], colourValue(137, 137, 137)); // 138 − Round(1 × 2 / 2)
    EXPECT_EQ(c[100], colourValue(100, 100, 100));
    // A second fire without presses changes nothing.
    const auto before = m.current();
    // The timer used up the presses, so firing again with none pending leaves the table as it was.
    m.stepTimerFired();
    EXPECT_EQ(m.current(), before);

    // Both halves bend over the span centre − low, also where the selection is clamped; with
    // low = centre only the centre entry changes.
    struct Case {
        int position, bandwidth, presses;
        std::vector<std::pair<int, int>> greens; // entry, green value
    };
    // The first case has its selection clamped at entry 0, in the second low equals the centre so
    // only entry 0 moves (0 to 40), and the third uses darker presses near the top of the table.
    for (const Case& t : {Case{5, 20, 10, {{0, 0}, {2, 16}, {5, 45}, {6, 27}, {10, 45}, {15, 25}, {20, 45}, {25, 25}}},
                          Case{0, 20, 10, {{0, 40}, {1, 1}, {10, 10}, {20, 20}}},
                          Case{250, 20, -5, {{230, 230}, {240, 230}, {250, 230}, {251, 253}, {255, 255}}}}) {
        m.open(storage::greyRamp(), "a.png");
        m.setComponent(ColourComponent::Green);
        m.setTrackbars(t.position, t.bandwidth);
        for (int i = 0; i < std::abs(t.presses); ++i)
            t.presses > 0 ? m.brighter() : m.darker();
        m.stepTimerFired();
        const auto g = fromComponent(1, m.current());
        for (const auto& [entry, want] : t.greens)
            EXPECT_EQ(g[std::size_t(entry)], std::uint32_t(want)) << "centre " << t.position << " entry " << entry;
        // Only green was chosen, so the red byte at the centre keeps its ramp value.
        EXPECT_EQ(fromComponent(0, m.current())[std::size_t(t.position)], std::uint32_t(t.position)) << "red untouched";
    }
}

TEST(PaletteEditor, CurvesGreyDefaultAndInvert)
{
    PaletteEditorModel m;
    auto t = storage::greyRamp();
    t[90] = 0;
    t[110] = colourValue(210, 210, 210);
    m.open(t, "a.png");
    // Selects 90 to 110; the changed entries 90 and 110 sit at the ends of that selection.
    m.setTrackbars(100, 10);
    struct Case {
        PaletteEditorModel::Curve curve;
        std::uint32_t want;
    };
    for (auto c : {Case{PaletteEditorModel::Curve::Linear, 100},
                   {PaletteEditorModel::Curve::Log, 141},
                   {PaletteEditorModel::Curve::Exp, 50}}) {
        // Resetting before each curve makes all three start from the same table instead of
        // stacking.
        m.setCurrent(t);
        m.applyCurve(c.curve);
        EXPECT_EQ(m.current()[100], colourValue(std::uint8_t(c.want), std::uint8_t(c.want), std::uint8_t(c.want)));
        EXPECT_EQ(m.current()[90], 0u);
    }

    t[7] = colourValue(30, 60, 90);
    m.open(t, "a.png");
    // With All, (30, 60, 90) becomes their mean 60 in every byte; with Red chosen, the red byte 30
    // is copied to all three.
    m.reduceToGrey();
    EXPECT_EQ(m.current()[7], colourValue(60, 60, 60));
    m.open(t, "a.png");
    m.setComponent(ColourComponent::Red);
    m.reduceToGrey();
    EXPECT_EQ(m.current()[7], colourValue(30, 30, 30));

    m.open(t, "a.png");
    m.setRange(PaletteRange::Land);
    // With Land the default ramp is stretched over 0 to 127 (10 becomes 20 and 127 becomes 254),
    // and entries above stay as opened.
    m.defaultPalette();
    EXPECT_EQ(m.current()[10], colourValue(20, 20, 20));
    EXPECT_EQ(m.current()[127], colourValue(254, 254, 254));
    EXPECT_EQ(m.current()[200], t[200]);
    // Inverting reaches every entry, also outside the "Land" range in use.
    m.setComponent(ColourComponent::Green);
    m.setCurrent(t);
    // Inverting gives 255 minus the value in the chosen component only: green 60 becomes 195 and
    // green 200 becomes 55.
    m.invert();
    EXPECT_EQ(m.current()[7], colourValue(30, 195, 90));
    EXPECT_EQ(m.current()[200], colourValue(200, 55, 200));
    m.setComponent(ColourComponent::All);
    m.setCurrent(t);
    m.invert();
    EXPECT_EQ(m.current()[255], 0u);
    m.restoreOriginal();
    EXPECT_EQ(m.current(), t);
}

TEST(PaletteEditor, HistogramEqualisation)
{
    // Builds four levels, 10 to 40; the (x * 10 + y) / 25 term spreads them unevenly over the
    // columns.
    storage::TDI8Bitmap p(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            p.setPixel(x, y, std::uint8_t(10 * (1 + x / 3 > 4 ? 4 : 1 + (x * 10 + y) / 25)));
    histogramEqualize(p, false, std::nullopt);
    // Pixels now hold their grey levels (0.9 × the ramp), the table spreads them evenly.
    EXPECT_EQ(p.getPixel(0, 0), 9);
    EXPECT_EQ(green(p, 0, 0), 0);
    EXPECT_EQ(green(p, 9, 9), 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_LE(green(p, x, y), green(p, x + 1, y));
    // Level 18 and level 27 land near a half and near three quarters of 255, showing the spread is
    // close to even.
    EXPECT_NEAR(storage::colourGreen(p.getColour(18)), 128, 8);
    EXPECT_NEAR(storage::colourGreen(p.getColour(27)), 191, 8);
}

TEST(PaletteEditor, SplitEqualisationUsesBothPaletteHalvesAndCrops)
{
    storage::TDI8Bitmap p(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            p.setPixel(x, y, std::uint8_t(x < 4 ? 40 + 40 * (x % 2) : 200 + 20 * (x % 2)));
    storage::TDI8Bitmap whole = p;
    // Split mode equalises the two palette halves apart: pixels 40 and 80 stay below 128 and
    // become black and white, and 200 and 220 stay at 128 or above and become black and white as
    // well.
    histogramEqualize(whole, true, std::nullopt);
    EXPECT_LT(whole.getPixel(0, 0), 128);
    EXPECT_GE(whole.getPixel(4, 0), 128);
    EXPECT_EQ(green(whole, 0, 0), 0);
    EXPECT_EQ(green(whole, 1, 0), 255);
    EXPECT_EQ(green(whole, 4, 0), 0);
    EXPECT_EQ(green(whole, 5, 0), 255);
    // With a rectangle the picture is also cropped; per the check below, the result is two halves
    // of 2 columns by 2 rows, and column 2 comes from the upper half.
    histogramEqualize(p, true, storage::PixelRect{1, 1, 3, 3});
    EXPECT_EQ(p.width(), 4); // two halves of 2 columns
    EXPECT_EQ(p.height(), 2);
    EXPECT_GE(p.getPixel(2, 0), 128);
}

TEST(PaletteEditor, StretchCutsOnePercentAtBothEnds)
{
    storage::TDI8Bitmap p(10, 10);
    // Holds one pixel at 0, one at 255, 49 at 100 and 49 at 200; after stretching, the pixels sit
    // at 0.9 times these values.
    for (int i = 0; i < 100; ++i)
        p.setPixel(i % 10, i / 10, i == 0 ? 0 : i == 99 ? 255 : i < 50 ? 100 : 200);
    stretchPalette(p, false, std::nullopt);
    // Levels 0, 90, 180, 229: one pixel at each end is the 1 % that saturates.
    EXPECT_EQ(p.getColour(0), 0u);
    EXPECT_EQ(p.getColour(90), 0u);
    EXPECT_EQ(p.getColour(180), 0xFFFFFFu);
    EXPECT_EQ(p.getColour(229), 0xFFFFFFu);
    EXPECT_EQ(p.getColour(135), colourValue(128, 128, 128)); // Round(127.5)
    // One level only: no division by zero.
    storage::TDI8Bitmap flat(4, 4);
    stretchPalette(flat, false, std::nullopt);
    EXPECT_EQ(flat.getColour(0), 0u);
    EXPECT_EQ(flat.getColour(1), 0xFFFFFFu);
}

TEST(PaletteEditor, Denoise)
{
    storage::TDI8Bitmap p(3, 3);
    p.setColour(1, 0x010203);
    const std::uint8_t top[3] = {100, 100, 100}, mid[3] = {200, 120, 255}, bottom[3] = {104, 104, 104};
    p.storeRow(0, top);
    p.storeRow(1, mid);
    p.storeRow(2, bottom);
    // Only the middle row has both neighbours; per the checks below, the outer rows and colour
    // entry 1 come through unchanged.
    const auto out = denoise(p);
    EXPECT_EQ(out.getPixel(0, 1), 102); // far from both neighbours
    EXPECT_EQ(out.getPixel(1, 1), 120); // 24 is not smaller than 16
    EXPECT_EQ(out.getPixel(2, 1), 102);
    EXPECT_EQ(out.getPixel(0, 0), 100);
    EXPECT_EQ(out.getPixel(0, 2), 104);
    EXPECT_EQ(out.getColour(1), 0x010203u);
}

TEST(PaletteNoaa, ColourisationOfTheTwoChannels)
{
    // Each balance mixes the visible (V) and infrared (I) level: 255 is all V, 0 all I.
    struct Case {
        int red, green, blue, v, i;
        std::uint32_t want;
    };
    // Each output byte is (balance × V + (255 − balance) × I) / 255, rounded: green 165 with V 200
    // and I 100 gives 129.4 + 35.3, which is 165.
    for (auto c :
         {Case{255, 165, 0, 200, 100, storage::rgb(200, 165, 100)},
          Case{255, 255, 255, 200, 100, storage::rgb(200, 200, 200)},
          Case{0, 0, 0, 200, 100, storage::rgb(100, 100, 100)},
          Case{128, 128, 128, 200, 100, storage::rgb(150, 150, 150)}, // 100.39 + 49.80
          Case{255, 165, 0, 0, 255, storage::rgb(0, 90, 255)}, Case{255, 165, 0, 255, 0, storage::rgb(255, 165, 0)},
          Case{1, 254, 127, 0, 0, storage::rgb(0, 0, 0)}}) {
        NoaaColourSettings b;
        b.redBalance = c.red;
        b.greenBalance = c.green;
        b.blueBalance = c.blue;
        EXPECT_EQ(noaaColour(c.v, c.i, b), c.want)
            << c.red << "/" << c.green << "/" << c.blue << " V " << c.v << " I " << c.i;
    }
    const NoaaColourSettings s; // 255, 165, 0

    // The left half of the picture is read as V and the right half as I, column by column: output
    // column 0 takes V 200 from column 0 and I 100 from column 2, and output column 1 takes V 10
    // and I 100 from columns 1 and 3.
    storage::TDI8Bitmap p(5, 2); // odd width: the last column has no partner and is dropped
    for (int y = 0; y < 2; ++y) {
        p.setPixel(0, y, 200);
        p.setPixel(1, y, 10);
        p.setPixel(2, y, 100);
        p.setPixel(3, y, 100);
    }
    NoaaColourSettings keep = s;
    // NoChange keeps the levels as stored, so the output equals noaaColour of the raw pixels.
    keep.gain = NoaaGain::NoChange;
    const auto c = colouriseNoaa(p, keep);
    ASSERT_EQ(c.width(), 2);
    ASSERT_EQ(c.height(), 2);
    EXPECT_EQ(c.getPixel(0, 1), storage::rgb(200, 165, 100));
    EXPECT_EQ(c.getPixel(1, 0), noaaColour(10, 100, s));

    // _color is added before the last extension only, and that extension is upper-cased.
    EXPECT_EQ(colourisedFileName("/pics/NOAA19.png"), std::filesystem::path("/pics/NOAA19_color.PNG"));
    EXPECT_EQ(colourisedFileName("a.b.jpg"), std::filesystem::path("a.b_color.JPG"));
}
