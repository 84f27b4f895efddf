// A geostationary picture with a digital header, as the receiver meets it: start tone, inverted
// phasing, the two header lines (50 characters, two pixels per bit, most significant bit first)
// and the picture, over an ideal FM channel. The header names the picture, its split palette
// and its movie; its characters go to the satellite log.
#include "fax_test_support.h"

#include <gtest/gtest.h>

using namespace faxtest;

namespace {

constexpr const char* kHeader = "GOES-E  D2 2603141200C03 VIS/IR-ANALYSIS 12:00=OK ";

// What the receiver asks of its host around a header.
struct HeaderHost : RecordingHost {
    std::vector<std::pair<std::string, std::string>> masks; // format code, palette code
    std::vector<std::string> headers;
    std::vector<std::string> palettes;
    std::vector<std::string> movies;
    bool loadMask(const std::string& format, const std::string& palette) override
    {
        masks.emplace_back(format, palette);
        return false;
    }
    bool loadPalette(const std::string& file) override
    {
        palettes.push_back(file);
        return false;
    }
    void headerTextChanged(const std::string& text) override
    {
        if (!text.empty())
            headers.push_back(text);
    }
    void appendToMovie(const std::string& code, const FinishedPicture&) override { movies.push_back(code); }
};

// Receives a transmission whose two lines after phasing carry `text` as a digital header.
struct HeaderReception {
    HeaderHost host;
    RecordingEventLog log;
    std::vector<std::string> satelliteLines() const
    {
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            if (e.log == "sat")
                out.push_back(e.text);
        return out;
    }
};

std::unique_ptr<HeaderReception> receiveHeader(const std::string& text)
{
    FaxModeRecord mode = kDefaultFaxModes[0];
    mode.phaseMode = PhaseInverted;
    mode.palette = "GEOSCH";
    mode.maxLines = 60;
    const storage::TDI8Bitmap blank(mode.pixelsPerLine, 1);
    FaxTransmitSettings ts;
    ts.mode = mode;
    ts.lpm = mode.lpm;
    FaxTransmitter tx(ts, blank, nullptr);
    const auto table = faxTransmitTable(false);
    const std::size_t n = std::size_t(mode.pixelsPerLine);

    std::vector<std::uint8_t> codes;
    auto send = [&](const std::vector<std::uint8_t>& line, int times) {
        for (int i = 0; i < times; ++i)
            tx.lineToCodes(line, codes);
    };
    send(tx.startToneLine(), tx.startLines());
    send(tx.phasingLine(), tx.phasingLines());
    // A line begins where the phasing pulse ends.
    const auto& phasing = tx.phasingLine();
    const auto begin = std::size_t(std::find(phasing.begin(), phasing.end(), phasing.back()) - phasing.begin());
    std::vector<std::uint8_t> header(n, table[255]);
    for (std::size_t j = 0; j < 8 * text.size(); ++j) {
        const bool one = (static_cast<unsigned char>(text[j / 8]) >> (7 - j % 8)) & 1;
        header[begin + 2 * j] = header[begin + 2 * j + 1] = table[one ? 255 : 0];
    }
    send(header, 2);
    std::vector<std::uint8_t> picture(n, table[200]);
    send(picture, 40);
    send(tx.stopToneLine(), tx.startLines());

    std::vector<std::uint16_t> items(7350 * 2, 128);
    for (std::uint8_t c : codes)
        items.push_back(idealFmItem(c));
    items.insert(items.end(), 7350 * 2, 128);

    auto r = std::make_unique<HeaderReception>();
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram hist;
    FaxReceiver rx(*ring, hist, r->host, r->log);
    r->host.receiver = &rx;
    FaxReceiverSettings s;
    s.movieFormats = {"C03"};
    rx.selectMode(mode, s);
    feedAndTick(*ring, rx, items, 7350.0);
    return r;
}

} // namespace

TEST(FaxHeader, DigitalHeaderNamesThePictureItsPaletteAndItsMovie)
{
    ASSERT_EQ(std::string(kHeader).size(), 50u);
    const auto r = receiveHeader(kHeader);
    const HeaderHost& host = r->host;
    ASSERT_TRUE(host.sawState(ReceptionState::CheckHeader));
    ASSERT_EQ(host.headers.size(), 1u) << "a valid header was found";
    EXPECT_EQ(host.headers[0].substr(0, 30), " GOES-E: C03  D2 260314 1200  ");
    EXPECT_EQ(host.masks, (std::vector<std::pair<std::string, std::string>>{{"C03 ", "D2"}}));
    EXPECT_EQ(host.movies, std::vector<std::string>{"C03"}) << "the format is in the movie format list";
    ASSERT_EQ(host.saves.size(), 1u);
    EXPECT_EQ(host.saves[0].formatCode, "C03 ");
    EXPECT_EQ(host.saves[0].headerDate, "260314");
    EXPECT_EQ(host.saves[0].headerTime, "1200");
    EXPECT_LE(host.saves[0].lines, 42) << "the two header lines are not drawn";
    EXPECT_EQ(r->satelliteLines(), std::vector<std::string>{kHeader}) << "the header's characters in the satellite log";
}

// A header with a character outside its alphabet identifies nothing: the picture is received
// without mask or movie, its header lines drawn, and the last characters read still go to the
// satellite log.
TEST(FaxHeader, AHeaderWithAForeignCharacterIsLoggedButIdentifiesNothing)
{
    std::string text = kHeader;
    text[20] = 'a'; // lower case is not in the header alphabet
    const auto r = receiveHeader(text);
    const HeaderHost& host = r->host;
    EXPECT_TRUE(host.headers.empty());
    EXPECT_TRUE(host.masks.empty());
    EXPECT_TRUE(host.movies.empty());
    ASSERT_EQ(host.saves.size(), 1u) << "the picture is still received";
    EXPECT_TRUE(host.saves[0].formatCode.empty());
    EXPECT_GT(host.saves[0].lines, 41) << "the header lines are part of the picture";
    const auto sat = r->satelliteLines();
    ASSERT_EQ(sat.size(), 1u) << "the characters of the last framed try";
    EXPECT_EQ(sat[0].size(), 50u);
}
