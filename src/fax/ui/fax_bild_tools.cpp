/*
 * Lends a TFAXBild picture window to the palette editor and the merge window as an ActivePicture,
 * and installs both tools through TFAXBild's static hooks. FaxBildPicture is made on first request
 * as a child of the window and is found again by findChild, so each window has one and it is
 * destroyed with the window. It keeps the size last shown, so after a tool paints it can tell an
 * in-place edit from a change of size.
 */
#include "fax/ui/fax_bild_tools.h"

#include "fax/ui/fax_bild.h"
#include "fax/ui/fax_open_pics.h"
#include "fax/ui/palette_window.h"
#include "ui/receive_window_host.h"
#include "ui/station_context.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace tellur::ui {

FaxBildPicture::FaxBildPicture(ReceiveWindowHost& host, TFAXBild& window)
    : QObject(&window), m_host(host), m_window(window), m_shown(window.picture().width(), window.picture().fullHeight())
{
    setObjectName("FaxBildPicture");
}

FaxBildPicture& FaxBildPicture::of(ReceiveWindowHost& host, TFAXBild& window)
{
    // Only direct children are searched, so this finds the one an earlier call made for this
    // window.
    if (auto* existing = window.findChild<FaxBildPicture*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new FaxBildPicture(host, window);
}

QWidget* FaxBildPicture::pictureWindow()
{
    return &m_window;
}

storage::TDI8Bitmap& FaxBildPicture::picture()
{
    return m_window.picture();
}

std::filesystem::path FaxBildPicture::pictureFile() const
{
    return m_window.fileName().toStdString();
}

std::optional<storage::PixelRect> FaxBildPicture::pictureSelection() const
{
    return m_window.selection();
}

bool FaxBildPicture::pictureChanged() const
{
    return m_window.changed();
}

void FaxBildPicture::picturePainted()
{
    const QSize now(m_window.picture().width(), m_window.picture().fullHeight());
    // The same size means the pixels changed in place, so the window is only told it was edited.
    if (now == m_shown) {
        m_window.pictureEdited();
        return;
    }
    // A picture cut to a selection: the window takes it as a new one (its size, no selection).
    m_shown = now;
    m_window.replacePicture(m_window.picture());
}

void FaxBildPicture::markPictureUnchanged()
{
    m_window.markUnchanged();
}

void FaxBildPicture::replacePicture(storage::TDI8Bitmap picture, const QString& name)
{
    // Recorded first, so a later picturePainted compares against the merged picture's size.
    m_shown = QSize(picture.width(), picture.fullHeight());
    m_window.replacePicture(std::move(picture));
    // The merged picture is saved next to the picture it grew from.
    m_window.setPictureName(QFileInfo(QFileInfo(m_window.fileName()).dir(), name).filePath());
}

bool FaxBildPicture::reloadPicture(bool)
{
    m_window.UndoButtonClick();
    // Undo can restore a picture of another size, so the recorded size is read again; true means
    // the window no longer reports changes.
    m_shown = QSize(m_window.picture().width(), m_window.picture().fullHeight());
    return !m_window.changed();
}

void FaxBildPicture::openPictureWindow(const std::filesystem::path& file, QPoint pos)
{
    if (TFAXBild* w = TFAXBild::open(m_host, QString::fromStdString(file.string())))
        w->move(pos);
}

void installPictureTools(ReceiveWindowHost& host)
{
    // Both hooks capture host by reference, so removePictureTools must run before host is
    // destroyed.
    TFAXBild::setPaletteWindowFactory([&host](TFAXBild& window) -> QWidget* {
        FaxBildPicture& picture = FaxBildPicture::of(host, window);
        auto* editor = new TPalettewindow(host.station(), host.dialogs(), picture, &window);
        QObject::connect(&window, &TFAXBild::undone, editor, &TPalettewindow::reset);
        // A colour picture written beside its source shows in the received-pictures windows.
        QObject::connect(editor, &TPalettewindow::colourPictureSaved, editor, [] {
            // Only picture-list windows in load mode refresh; merge windows are left as they are.
            for (QWidget* w : QApplication::allWidgets())
                if (auto* pics = qobject_cast<TFAXOpenPics*>(w); pics && !pics->mergeMode())
                    pics->refresh();
        });
        return editor;
    });
    TFAXBild::setMergeHandler([&host](TFAXBild& window) {
        TFAXOpenPics::Setup setup;
        setup.owner = TFAXOpenPics::Owner::PictureWindow;
        // The merge window starts in the folder of this window's file, and WA_DeleteOnClose frees
        // it once it is closed.
        setup.startFolder = QFileInfo(window.fileName()).absolutePath().toStdString();
        setup.defaultFolder = host.station().folderField(StationFolder::FaxLastReceived);
        setup.mergeTarget = &FaxBildPicture::of(host, window);
        auto* merge = new TFAXOpenPics(host.station(), host.dialogs(), setup, &window);
        merge->setAttribute(Qt::WA_DeleteOnClose);
        merge->show();
    });
}

void removePictureTools()
{
    TFAXBild::setPaletteWindowFactory({});
    TFAXBild::setMergeHandler({});
}

} // namespace tellur::ui
