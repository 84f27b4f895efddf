/*
 * Checks the SDR receive settings helpers: reading and writing kilohertz, sorting an IQ source
 * text into its kind, target and port, naming each unusable value in one problem line, and saving
 * and loading the record in a folder. Each test builds its own values, and the file test makes and
 * removes its own temporary folder.
 */
#include "core/sdr_receive_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tellur;
namespace fs = std::filesystem;

TEST(SdrReceiveSettings, Kilohertz)
{
    // An empty optional means the text is rejected. A comma works as the decimal mark, and spaces
    // around or inside the number are ignored. "0.001" kHz gives 1 Hz, while a sign, a unit
    // suffix, an empty text and an exponent are all refused.
    const struct {
        const char* text;
        std::optional<std::int64_t> hz;
    } cases[] = {
        {"518", 518000},      {"517.5", 517500},      {" 4610,0 ", 4610000}, {"4 610", 4610000},    {"0.001", 1},
        {"-1", std::nullopt}, {"518k", std::nullopt}, {"", std::nullopt},    {"1e8", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseKilohertz(c.text), c.hz) << c.text;
    // Trailing zeros are dropped from the printed value: 517500 Hz prints as "517.5" and 14100010
    // Hz as "14100.01".
    EXPECT_EQ(kilohertzText(518000), "518");
    EXPECT_EQ(kilohertzText(517500), "517.5");
    EXPECT_EQ(kilohertzText(14100010), "14100.01");
}

// The station and `listen` read a source text alike: a device, a server or else a recording.
TEST(SdrReceiveSettings, SourceTextNamesItsKind)
{
    using Kind = IqSourceText::Kind;
    // Port stays 0 for kinds that carry none. "rtl_tcp.wav" counts as a recording because it has
    // no colon after the prefix.
    const struct {
        const char* text;
        Kind kind;
        const char* target;
        int port;
    } cases[] = {
        {"soapy:driver=rtlsdr", Kind::Soapy, "driver=rtlsdr", 0},
        {"rtl_tcp:shack:1234", Kind::RtlTcp, "shack", 1234},
        {"rtl_tcp:[::1]:1234", Kind::RtlTcp, "[::1]", 1234},
        {"/home/op/iq/518k.wav", Kind::Recording, "/home/op/iq/518k.wav", 0},
        {"rtl_tcp.wav", Kind::Recording, "rtl_tcp.wav", 0},
    };
    for (const auto& c : cases) {
        const auto source = parseIqSourceText(c.text);
        ASSERT_TRUE(source) << c.text;
        EXPECT_EQ(source->kind, c.kind) << c.text;
        EXPECT_EQ(source->target, c.target) << c.text;
        EXPECT_EQ(source->port, c.port) << c.text;
    }
    // Each of these fails: a missing port, an empty host, port 0, and a port that is not a whole
    // number.
    for (const char* bad : {"rtl_tcp:shack", "rtl_tcp::1234", "rtl_tcp:shack:0", "rtl_tcp:shack:12.5"})
        EXPECT_FALSE(parseIqSourceText(bad)) << bad;
}

// Every value that cannot be used is named in one line; a good record has no problem.
TEST(SdrReceiveSettings, Problems)
{
    // The baseline record has receive on and a valid rtl_tcp source, with every other field left
    // at its default, and it must report no problem.
    SdrReceiveSettings good;
    good.receive = true;
    good.source = "rtl_tcp:shack:1234";
    EXPECT_EQ(sdrSettingsProblem(good), "");
    // Each case spoils one field. The check only looks for the named part inside the problem text,
    // so other wording around it may change.
    const struct {
        void (*spoil)(SdrReceiveSettings&);
        const char* names;
    } cases[] = {
        {[](SdrReceiveSettings& s) { s.source = ""; }, "SDR source"},
        {[](SdrReceiveSettings& s) { s.source = "rtl_tcp:shack"; }, "rtl_tcp:HOST:PORT"},
        {[](SdrReceiveSettings& s) { s.source = "rtl_tcp::1234"; }, "rtl_tcp:HOST:PORT"},
        {[](SdrReceiveSettings& s) { s.source = "rtl_tcp:shack:70000"; }, "rtl_tcp:HOST:PORT"},
        {[](SdrReceiveSettings& s) { s.sampleRate = 8000; }, "SDR sample rate: 8000"},
        {[](SdrReceiveSettings& s) { s.gainDb = 120; }, "SDR gain: 120 dB"},
        {[](SdrReceiveSettings& s) { s.ppm = -600; }, "SDR correction: -600 ppm"},
        {[](SdrReceiveSettings& s) { s.iqFormat = "cf32"; }, "SDR IQ format: \"cf32\""},
        {[](SdrReceiveSettings& s) { s.replaySpeed = 0; }, "SDR replay speed: 0"},
    };
    for (const auto& c : cases) {
        // Copying the good record means each case breaks exactly one value.
        SdrReceiveSettings s = good;
        c.spoil(s);
        EXPECT_NE(sdrSettingsProblem(s).find(c.names), std::string::npos) << sdrSettingsProblem(s);
    }
    // Off, no source is needed.
    SdrReceiveSettings off;
    EXPECT_EQ(sdrSettingsProblem(off), "");
}

TEST(SdrReceiveSettings, FileRoundTripAndForgivingReading)
{
    // The folder name carries the process id so separate runs do not share it. It is removed first
    // in case an earlier run left it behind.
    const fs::path dir = fs::temp_directory_path() / ("tellur_sdrconf_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(loadSdrSettings(dir), SdrReceiveSettings{}); // no file: the sound card

    // Every field is set away from its default, and the source contains a space, so the round trip
    // shows that each value survives.
    SdrReceiveSettings s;
    s.receive = true;
    s.source = "/recordings/night 518000Hz.wav";
    s.sampleRate = 2048000;
    s.gainDb = 38.6;
    s.ppm = -1.5;
    s.centerHz = 500000;
    s.iqFormat = "cu8";
    s.dialHz = 517500;
    s.replaySpeed = 4;
    ASSERT_TRUE(saveSdrSettings(dir, s));
    EXPECT_EQ(loadSdrSettings(dir), s);
    // An empty gain means automatic gain, and it must also come back empty after saving.
    s.gainDb.reset();
    ASSERT_TRUE(saveSdrSettings(dir, s));
    EXPECT_EQ(loadSdrSettings(dir), s) << "automatic gain";

    // Unknown keys, bad values and stray lines leave the defaults in place.
    const SdrReceiveSettings read =
        parseSdrSettings("sdr=maybe\nrate=12\ngain=loud\nppm=900\ncenter=x\n"
                         "iq-format=cf32\nreplay-speed=99\ndial=518\r\n"
                         "garbage\n# sdr=on\nfuture.key=1\nsource = soapy:driver=rtlsdr \n");
    // Only the dial line (518 kHz despite the CRLF ending) and the trimmed source are valid. The
    // commented "# sdr=on" line is ignored, so receive stays at its default.
    SdrReceiveSettings want;
    want.dialHz = 518000;
    want.source = "soapy:driver=rtlsdr";
    EXPECT_EQ(read, want);
    // Removes the temporary folder so repeated runs start empty.
    fs::remove_all(dir);
}
