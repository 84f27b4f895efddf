/*
 * Connects the main window to the three receive windows. It installs the picture tools for the
 * main window's lifetime and registers factories for Transmission_Type entries 1 to 3. It also
 * routes the main window's menu signals to whichever receive window is current. Each handler reads
 * main.receiveWindow() when the signal arrives and casts it to the FAX, SSTV or RTTY class, so the
 * routing follows type changes without any reconnection.
 */
#include "app/ui/receive_windows.h"

#include "app/ui/hauptformular.h"
#include "fax/ui/fax_bild.h"
#include "fax/ui/fax_bild_tools.h"
#include "fax/ui/fax_open_pics.h"
#include "fax/ui/fax_rx_win.h"
#include "sstv/ui/sstv_rx_win.h"
#include "text/ui/rtty_rx_win.h"
#include "text/ui/rtty_text.h"

namespace tellur::ui {

void installReceiveWindows(THauptformular& main)
{
    installPictureTools(main);
    // The picture tools are removed when the main window is destroyed, pairing with the install
    // above.
    QObject::connect(&main, &QObject::destroyed, [] { removePictureTools(); });
    main.setReceiveWindowFactory(1, [](ReceiveWindowHost& host) -> TMyform* { return new TSSTVRXWin(host); });
    // The FAX factory ties the window's automovie text to the main window's clock area and clears
    // it when the window is destroyed, so the text does not outlive a type change.
    main.setReceiveWindowFactory(2, [&main](ReceiveWindowHost& host) -> TMyform* {
        auto* fax = new TFAXRXWin(host);
        QObject::connect(fax, &TFAXRXWin::automovieLabelChanged, &main, &THauptformular::setAutomovie);
        QObject::connect(fax, &QObject::destroyed, &main, [&main] { main.setAutomovie({}); });
        return fax;
    });
    main.setReceiveWindowFactory(3, [](ReceiveWindowHost& host) -> TMyform* { return new TRTTYRXWin(host); });
    // The casts are tried in turn: FAX, then SSTV, then RTTY. With no receive window, or one of
    // another kind, only the kWaveNeedsSoundcard notice is shown.
    QObject::connect(&main, &THauptformular::decodeWaveFileRequested, &main, [&main] {
        if (auto* fax = qobject_cast<TFAXRXWin*>(main.receiveWindow()))
            fax->decodeWaveFile();
        else if (auto* sstv = qobject_cast<TSSTVRXWin*>(main.receiveWindow()))
            sstv->decodeWaveFile();
        else if (auto* rtty = qobject_cast<TRTTYRXWin*>(main.receiveWindow()))
            rtty->decodeWaveFile();
        else
            main.dialogs().information(&main, "Tellur32", kWaveNeedsSoundcard);
    });
    // Without a FAX, SSTV or RTTY receive window the abort request does nothing.
    QObject::connect(&main, &THauptformular::abortPlaybackRequested, &main, [&main] {
        if (auto* fax = qobject_cast<TFAXRXWin*>(main.receiveWindow()))
            fax->abortPlayback();
        else if (auto* sstv = qobject_cast<TSSTVRXWin*>(main.receiveWindow()))
            sstv->abortPlayback();
        else if (auto* rtty = qobject_cast<TRTTYRXWin*>(main.receiveWindow()))
            rtty->abortPlayback();
    });
    // Without an RTTY window the message viewer is opened on its own through TRTTYText::open.
    QObject::connect(&main, &THauptformular::openMessageViewerRequested, &main, [&main] {
        if (auto* rtty = qobject_cast<TRTTYRXWin*>(main.receiveWindow()))
            rtty->OpenButtonClick();
        else
            TRTTYText::open(main.station(), main.dialogs(), &main);
    });
    QObject::connect(&main, &THauptformular::openReceivedPicturesRequested, &main, [&main] {
        if (auto* fax = qobject_cast<TFAXRXWin*>(main.receiveWindow())) {
            fax->OpenButtonClick();
            return;
        }
        // Without the FAX-RX window the window starts in the FAX picture folder and is the main
        // window's; one at a time.
        auto* existing = main.findChild<TFAXOpenPics*>(QString(), Qt::FindDirectChildrenOnly);
        if (!existing) {
            TFAXOpenPics::Setup setup;
            setup.owner = TFAXOpenPics::Owner::MainWindow;
            setup.startFolder = main.station().folderField(StationFolder::FaxLastReceived);
            setup.defaultFolder = setup.startFolder;
            // Pictures chosen in this window open through TFAXBild::open with the main window.
            setup.openPicture = [&main](const QString& file) -> QWidget* { return TFAXBild::open(main, file); };
            setup.movieParent = &main;
            existing = new TFAXOpenPics(main.station(), main.dialogs(), setup, &main);
        }
        existing->show();
        existing->raise();
    });
    QObject::connect(&main, &THauptformular::openPictureRequested, &main,
                     [&main](const QString& file) { TFAXBild::open(main, file); });
}

} // namespace tellur::ui
