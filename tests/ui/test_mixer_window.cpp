// The main window's hold on the mixer: each receive mode's recording line, the receive slider
// stored per mode, the transmit level while transmitting, everything put back at close; the
// mixer buttons when there is no mixer or it is controlled outside. The AlsaMixer cases run the
// same road against the private sound server and read it back with amixer.
#include "ui_fixture.h"

#include "fax/ui/fax_rx_win.h"
#include "platform/alsa_mixer.h"
#include "platform/amixer_probe.h"
#include "settings/fax_mode_table.h"
#include "settings/picture_window_fields.h"
#include "settings/ui/configuration_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>

namespace tellur::ui::test {
namespace {

using signal::MixerLevels;
using signal::MixerPart;

class MixerWindowTest : public StationFixture {
protected:
    // Receive windows have to be installed before the main window starts, because each test reads
    // `m.receiveWindow()` and drives the fax window's mode change.
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    void writeFaxConfig(bool external = false)
    {
        StationConfig c;
        c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
        c.setU8(cfg::kLastTransmissionType, 2);
        c.setI32(cfg::kFmInputLine, 1);
        c.setI32(cfg::kAmInputLine, 3);
        c.setExternalMixerControl(external);
        auto row = fax::readFaxModeRow(c, 0);
        row.inputVolume = 20000;
        fax::writeFaxModeRow(c, 0, row);
        writeConfig(c);
    }
    QSlider* slider(const char* name) { return main->findChild<QSlider*>(name); }
    // Uses `isVisibleTo(main)` rather than `isVisible()`, so panels and buttons are judged by the
    // window's own show/hide state whether or not it is on screen.
    bool shown(const char* name) { return main->findChild<QWidget*>(name)->isVisibleTo(main.get()); }
};

TEST_F(MixerWindowTest, EachModeGetsItsLineAndStoredLevelAndCloseRestoresTheMixer)
{
    // The mixer is snapshotted before the window exists, so that after closing, the whole mixer
    // state can be compared back to it in one check.
    const auto before = mixer->state;
    writeFaxConfig();
    auto& m = makeMain();
    settle();
    auto* fax = qobject_cast<TFAXRXWin*>(m.receiveWindow());
    ASSERT_NE(fax, nullptr);
    EXPECT_TRUE(shown("Volumeregler"));
    EXPECT_FALSE(shown("RXSoundbutton"));
    EXPECT_FALSE(shown("TXSoundbutton"));

    // HF-Fax demodulates FM: the FM/TTY line at the row's stored level.
    EXPECT_EQ(mixer->selection, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(slider("Volumeregler")->value(), 20000);
    // Both channels take the row's 20000 and the line is unmuted.
    EXPECT_EQ(mixer->at(MixerPart::RecordingLine, 1), (MixerLevels{{20000, 20000}, false}));
    // A single slider move must reach both the mixer's recording line and fax row 0 in the live
    // config.
    slider("Volumeregler")->setValue(30000);
    EXPECT_EQ(mixer->at(MixerPart::RecordingLine, 1).channels.front(), 30000);
    EXPECT_EQ(fax::readFaxModeRow(station.config, 0).inputVolume, 30000);

    // Geostationary demodulates AM: the AM line, at that row's own level.
    fax->FAX_Transmission_ModeChange(1);
    EXPECT_EQ(mixer->selection, (std::vector<bool>{false, false, false, true}));
    // Leaving the FM mode mutes its line instead of just deselecting it.
    EXPECT_TRUE(mixer->at(MixerPart::RecordingLine, 1).muted);
    // Row 1 was never written, yet its level (32768) differs from row 0's 30000. The slider
    // follows it, which shows that levels are kept per row.
    EXPECT_EQ(mixer->at(MixerPart::RecordingLine, 3), (MixerLevels{{32768, 32768}, false}));
    EXPECT_EQ(slider("Volumeregler")->value(), 32768);

    // Transmitting: no receive level, the transmit slider drives the output.
    m.setTransmitting(true);
    EXPECT_TRUE(shown("TXAudiopanel"));
    EXPECT_FALSE(shown("Audiopanel"));
    // While transmitting, the transmit slider sets `kTxVolume` and both Master and WaveOut
    // channels. The receive line is held at 0, and on return it goes back to the row's 32768.
    slider("TXVolumeregler")->setValue(16000);
    EXPECT_EQ(station.config.i32(cfg::kTxVolume), 16000);
    EXPECT_EQ(mixer->at(MixerPart::Master).channels, (std::vector<int>{16000, 16000}));
    EXPECT_EQ(mixer->at(MixerPart::WaveOut).channels, (std::vector<int>{16000, 16000}));
    EXPECT_EQ(mixer->at(MixerPart::RecordingLine, 3).channels.front(), 0);
    m.setTransmitting(false);
    EXPECT_FALSE(shown("TXAudiopanel"));
    EXPECT_EQ(mixer->at(MixerPart::RecordingLine, 3).channels.front(), 32768);

    // `reset()` destroys the window after `close()`. That must restore every mixer part to the
    // snapshot and save the config file, so row 0 keeps the 30000 set by the slider.
    main->close();
    main.reset();
    EXPECT_EQ(mixer->state, before);
    StationConfig saved;
    ASSERT_TRUE(loadConfigFile(station.configFile("tellur32"), saved));
    EXPECT_EQ(fax::readFaxModeRow(saved, 0).inputVolume, 30000);
}

TEST_F(MixerWindowTest, ExternalControlShowsTheMixerButtonsAndTouchesNothing)
{
    writeFaxConfig(true);
    auto& m = makeMain();
    settle();
    ASSERT_NE(m.receiveWindow(), nullptr);
    EXPECT_FALSE(shown("Volumeregler"));
    EXPECT_TRUE(shown("RXSoundbutton"));
    EXPECT_TRUE(shown("TXSoundbutton"));
    m.setTransmitting(true);
    EXPECT_TRUE(shown("TXAudiopanel")) << "the level then scales the tones themselves";
    slider("TXVolumeregler")->setValue(20000);
    m.setTransmitting(false);
    main->close();
    main.reset();
    // With external control, neither the slider moves nor the close may write to the mixer, which
    // leaves the fake's counters as checked here.
    EXPECT_EQ(mixer->writes, 0);
    EXPECT_EQ(mixer->opened, -2);
}

TEST_F(MixerWindowTest, WithoutAMixerTheButtonsStandInAndTheReasonIsLogged)
{
    // An empty device list leaves no mixer to open. Receiving must still work, and the sliders
    // give way to the mixer buttons.
    mixer->devices.clear();
    writeFaxConfig();
    auto& m = makeMain();
    settle();
    EXPECT_NE(m.receiveWindow(), nullptr) << "the soundcard still receives";
    EXPECT_FALSE(shown("Volumeregler"));
    EXPECT_TRUE(shown("RXSoundbutton"));
    EXPECT_TRUE(log->contains("+++Mixer Error: No mixer accessible"));
}

TEST_F(MixerWindowTest, TheDialogListsTheMixersAndTheLinesOfTheChosenOne)
{
    writeFaxConfig();
    QStringList devices, lines;
    // The hook captures what the dialog is handed: the device names and the input lines of device
    // 0.
    dialogs->environment = [&](const ConfigurationEnvironment& env) {
        devices = env.mixerDevices;
        lines = env.mixerInputLines(0);
    };
    auto& m = makeMain();
    settle();
    m.openConfigurationDialog();
    EXPECT_EQ(devices, QStringList{"Test card"});
    EXPECT_EQ(lines, (QStringList{"Mic", "Line", "CD", "Aux"}));
    // The dialog releases the mixer while it is open, and afterwards the window must hold it
    // again.
    EXPECT_TRUE(m.mixer().usable()) << "taken again after the dialog";
}

// The same road on the private sound server ('Master', 'Capture' of "default").
class AlsaMixer : public MixerWindowTest {};

TEST_F(AlsaMixer, SlidersReachTheSoundServerAndCloseRestoresIt)
{
    using tellur::testing::amixer;
    using tellur::testing::amixerSet;
    // Skipped when there is no sound server or `amixer`, since every check reads the real levels
    // back.
    if (!tellur::testing::soundServerMixerThere())
        GTEST_SKIP() << "no PulseAudio server or no amixer";
    // Known starting levels, with capture switched off, so the restore after close can be checked
    // exactly.
    amixerSet("Master 50000");
    amixerSet("Capture 40000 nocap");
    // The real mixer replaces the fake before `makeMain`, because the window takes its mixer when
    // it is created.
    mixerDevice = std::make_shared<platform::AlsaMixer>();
    writeFaxConfig();
    auto& m = makeMain();
    settle();
    ASSERT_NE(m.receiveWindow(), nullptr);
    ASSERT_TRUE(shown("Volumeregler"));
    EXPECT_TRUE(amixer("Capture").on) << "the FAX mode's line records";
    EXPECT_EQ(amixer("Capture").value, 20000);
    slider("Volumeregler")->setValue(25000);
    EXPECT_EQ(amixer("Capture").value, 25000);
    m.setTransmitting(true);
    slider("TXVolumeregler")->setValue(30000);
    EXPECT_EQ(amixer("Master").value, 30000);
    m.setTransmitting(false);
    EXPECT_EQ(amixer("Capture").value, 25000);
    main->close();
    main.reset();
    EXPECT_EQ(amixer("Master").value, 50000);
    EXPECT_EQ(amixer("Capture").value, 40000);
    EXPECT_FALSE(amixer("Capture").on);
    // Puts the server's Master and Capture at these levels, with capture on, once the test is
    // done.
    amixerSet("Master 65536");
    amixerSet("Capture 65536 cap");
}

} // namespace
} // namespace tellur::ui::test
