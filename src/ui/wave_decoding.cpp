/*
 * Builds the open-file filter from the sound reader's extensions and runs a receive window's
 * wave-file decoding. It checks the interface, asks for a file while the station is paused, and
 * starts playback with hooks that post back to the GUI thread. The playback panel is shown only
 * when playback starts, and the hidePanel hook hides it again.
 */
#include "ui/wave_decoding.h"

#include "core/operating_mode.h"
#include "signal/wave_source.h"
#include "ui/dialogs.h"
#include "ui/receive_window_host.h"
#include "ui/station_context.h"
#include "ui/station_devices.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace tellur::ui {

QString soundFileFilter()
{
    QStringList patterns;
    for (std::string_view e : signal::kSoundFileExtensions)
        patterns << "*." + QString::fromLatin1(e.data(), qsizetype(e.size()));
    return "Sound files (" + patterns.join(' ') + ");;All files (*)";
}

void decodeWaveFileInto(ReceiveWindowHost& host, QWidget* window, const QString& needsSoundcard)
{
    StationDevices& devices = host.devices();
    StationContext& station = host.station();
    if (station.interfaceType() != InterfaceSoundCard) {
        host.dialogs().information(window, "Tellur32", needsSoundcard);
        return;
    }
    // A second request while playback runs is dropped without any message.
    if (devices.wavePlaybackRunning())
        return;
    QString file;
    {
        // The ModalPause lives only for the scope of the file dialog.
        ModalPause pause(station);
        file = host.dialogs().openFileName(
            window, "Open wave file for playback",
            QString::fromStdString(station.folderField(StationFolder::MasksPalettes).string()), soundFileFilter());
    }
    // An empty name ends the request without starting playback.
    if (file.isEmpty())
        return;
    // The hooks run on the playback thread; the main window outlives it (its devices wait for
    // the thread), and what they post is dropped once the receive window has gone.
    ReceiveWindowHost* h = &host;
    QWidget* main = host.hostWindow();
    QPointer<QWidget> self(window);
    signal::WavePlaybackHooks hooks;
    hooks.hidePanel = [h, main] {
        QMetaObject::invokeMethod(
            main, [h] { h->setWavePlaybackVisible(false); }, Qt::QueuedConnection);
    };
    hooks.message = [h, main, self](const std::string& text) {
        // The text is copied into the queued call, because the referenced string need not outlive
        // the hook. The warning's parent is the receive window while it exists, else the main
        // window.
        QMetaObject::invokeMethod(
            main,
            [h, main, self, text] {
                h->dialogs().warning(self ? self.data() : main, "Tellur32", QString::fromStdString(text));
            },
            Qt::QueuedConnection);
    };
    if (devices.startWavePlayback(file.toStdString(), std::move(hooks)))
        host.setWavePlaybackVisible(true);
}

} // namespace tellur::ui
