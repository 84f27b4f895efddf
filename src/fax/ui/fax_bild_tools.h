// The FAX picture window's palette editor and merge: TFAXBild offers them through its factory
// hooks, and FaxBildPicture lends the window to them as the ActivePicture they work on.
// GUI thread.
#pragma once

#include "fax/ui/active_picture.h"

#include <QObject>
#include <QSize>

namespace tellur::ui {

class ReceiveWindowHost;
class TFAXBild;

// A picture window as the tools see it; a child of the window, gone with it.
class FaxBildPicture final : public QObject, public ActivePicture {
    Q_OBJECT
public:
    FaxBildPicture(ReceiveWindowHost& host, TFAXBild& window);
    // The one of this window, made when first asked for.
    static FaxBildPicture& of(ReceiveWindowHost& host, TFAXBild& window);

    QWidget* pictureWindow() override;
    storage::TDI8Bitmap& picture() override;
    std::filesystem::path pictureFile() const override;
    std::optional<storage::PixelRect> pictureSelection() const override;
    bool pictureChanged() const override;
    void picturePainted() override;
    void markPictureUnchanged() override;
    void replacePicture(storage::TDI8Bitmap picture, const QString& name) override;
    bool reloadPicture(bool keepSelection) override;
    void openPictureWindow(const std::filesystem::path& file, QPoint pos) override;

private:
    ReceiveWindowHost& m_host;
    TFAXBild& m_window;
    QSize m_shown;
};

// Gives every picture window its palette editor and its merge window; undone when the host
// window goes.
void installPictureTools(ReceiveWindowHost& host);
void removePictureTools();

} // namespace tellur::ui
