// The station with its receive audio from an SDR: a NAVTEX window hears a channel cut from an IQ
// recording as it hears the sound card, and frequency control's SDR radio type moves that
// channel and nothing else.
#include "fax_wave.h"
#include "text/signal_gen.h"
#include "ui_fixture.h"

#include "core/sdr_receive_settings.h"
#include "signal/sdr_channel.h"
#include "station/radio_commands.h"
#include "text/ui/rtty_rx_win.h"
#include "ui/station_devices.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

const std::string kNavtex = "ZCZC KA01\r\nGALE WARNING GERMAN BIGHT\r\nWIND NW 8\r\nNNNN\r\n";
constexpr int kIqRate = 48000;
constexpr std::int64_t kCenterHz = 510000;
constexpr std::int64_t kDialHz = 517000;

// An SDR's recording of a transceiver's audio: the audio heard at dial (upper sideband) in a
// 16-bit I/Q wave file around centerHz, with a little noise. Its name carries no frequency, so
// the centre has to come from the settings.
void writeIqRecording(const fs::path& file, const std::vector<std::int16_t>& audio)
{
    const double step = 11025.0 / kIqRate;
    const auto n = std::size_t(double(audio.size()) / step) - 1;
    std::mt19937 rng(36);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<std::int16_t> iq;
    iq.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double at = double(i) * step;
        const auto k = std::size_t(at);
        const double a = audio[k] + (at - double(k)) * (audio[k + 1] - audio[k]);
        const double phase = 2 * std::numbers::pi * double(kDialHz - kCenterHz) * double(i) / kIqRate;
        const std::complex<double> v = 0.6 * a * std::polar(1.0, phase);
        iq.push_back(std::int16_t(std::lround(v.real() + noise(rng))));
        iq.push_back(std::int16_t(std::lround(v.imag() + noise(rng))));
    }
    writeWave(file, iq, kIqRate, 2);
}

class SdrReceiveTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    fs::path home() const { return fs::path(dir.path().toStdString()); }

    // A NAVTEX window whose receive audio is the SDR channel of a recording of kNavtex; radio 1
    // is the SDR radio type.
    TRTTYRXWin* openNavtexOnSdr()
    {
        std::vector<std::int16_t> audio(11025, 0);
        const auto navtex = text::testgen::navtexAudio(kNavtex);
        audio.insert(audio.end(), navtex.begin(), navtex.end());
        audio.insert(audio.end(), 11025, 0);
        const fs::path recording = home() / "coast station.wav";
        writeIqRecording(recording, audio);
        SdrReceiveSettings sdr;
        sdr.receive = true;
        sdr.source = recording.string();
        sdr.sampleRate = kIqRate;
        sdr.centerHz = kCenterHz;
        sdr.dialHz = kDialHz;
        sdr.replaySpeed = 8;
        EXPECT_TRUE(saveSdrSettings(home(), sdr));
        StationConfig c;
        c.setLastTransmissionType(3);
        c.setInterfaceType(InterfaceSoundCard);
        text::setCurrentRttyModeRow(c, 6);
        station::setRadioPortEntry(c, 1, {"", false, true, 0, 2400, station::RadioType::Sdr, ""});
        writeConfig(c);
        makeMain();
        settle();
        return qobject_cast<TRTTYRXWin*>(main->receiveWindow());
    }
};

// The sound card's road (the wave-file test of the RTTY window) gives this pane text and this
// stored message from the same audio.
TEST_F(SdrReceiveTest, ANavtexWindowDecodesTheChannelOfAnIqRecording)
{
    TRTTYRXWin* rtty = openNavtexOnSdr();
    ASSERT_NE(rtty, nullptr);
    ASSERT_NE(main->devices().soundcard().sdr(), nullptr) << loggedLines();
    QStringList stored;
    QObject::connect(rtty, &TRTTYRXWin::messageStored, [&](const QString& id) { stored << id; });
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 60000)) << loggedLines();
    EXPECT_EQ(stored, QStringList{"KA01"});
    EXPECT_TRUE(rtty->pane()->toPlainText().contains("ZCZC KA01\nGALE WARNING GERMAN BIGHT\nWIND NW 8\nNNNN"))
        << rtty->pane()->toPlainText().toStdString();
    // The end of the recording is said once; the window keeps what it has.
    ASSERT_TRUE(waitUntil([&] { return log->contains("SDR: the recording has ended"); }, 30000)) << loggedLines();
    rtty->Timer1Timer();
    EXPECT_TRUE(rtty->pane()->toPlainText().contains("GALE WARNING GERMAN BIGHT"));
    EXPECT_EQ(stored, QStringList{"KA01"});
}

// The frequency table and the scheduler tune through the main window: the SDR type moves the
// channel's dial, touches no port and no mode; a frequency beyond the stream is refused with
// one line in the log and on the menu bar, and the channel stays.
TEST_F(SdrReceiveTest, TheSdrRadioTypeMovesTheChannel)
{
    TRTTYRXWin* rtty = openNavtexOnSdr();
    ASSERT_NE(rtty, nullptr);
    platform::SdrReceiveAudio* sdr = main->devices().soundcard().sdr();
    ASSERT_NE(sdr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sdr->running(); }, 5000)) << loggedLines();
    const int mode = station.flags.currentOperatingMode.load();
    const std::size_t logged = log->entries().size();

    main->setFrequency(1, "518,5");
    EXPECT_EQ(sdr->dialHz(), 518500);
    EXPECT_TRUE(sdr->running());
    EXPECT_EQ(log->entries().size(), logged) << loggedLines();

    main->setFrequency(1, "4610");
    const std::string refusal = signal::SdrChannel::outsideSpanText(kIqRate, kCenterHz, 4610000);
    EXPECT_TRUE(log->contains("+++" + refusal)) << loggedLines();
    EXPECT_EQ(log->entries().size(), logged + 1) << "one line";
    EXPECT_TRUE(main->findChild<QLabel*>("ConfigurationText")->text().contains(QString::fromStdString(refusal)));
    EXPECT_EQ(sdr->dialHz(), 518500);
    EXPECT_TRUE(sdr->running());

    EXPECT_EQ(station.flags.currentOperatingMode.load(), mode) << "the mode stays";
    EXPECT_FALSE(main->devices().mainPort().isOpen()) << "no port is lent";
    EXPECT_EQ(main->receiveWindow(), rtty);
}

} // namespace
} // namespace tellur::ui::test
