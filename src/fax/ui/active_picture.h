// What the palette editor, the NOAA colourisation and the merge need of a FAX picture window:
// its picture, its file, its selection, and the few things the window does when they change.
// The FAX picture window implements it; the tools never know more of the window.
//
// GUI thread.
#pragma once

#include "storage/di8_bitmap.h"
#include "storage/picture_geometry.h"

#include <QPoint>
#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

namespace tellur::ui {

class ActivePicture {
public:
    virtual ~ActivePicture() = default;

    virtual QWidget* pictureWindow() = 0;
    virtual storage::TDI8Bitmap& picture() = 0;
    // The file the picture was loaded from (what Undo reloads).
    virtual std::filesystem::path pictureFile() const = 0;
    // The selection in picture pixels, when there is one.
    virtual std::optional<storage::PixelRect> pictureSelection() const = 0;
    // Whether the picture differs from its file.
    virtual bool pictureChanged() const = 0;

    // The colours, pixels or size were changed in place: repaint (at the new size) and mark the
    // picture changed.
    virtual void picturePainted() = 0;
    // The picture shows its file's state again (its original colours came back).
    virtual void markPictureUnchanged() = 0;
    // A new picture (any size) takes the old one's place under this name; marked changed.
    virtual void replacePicture(storage::TDI8Bitmap picture, const QString& name) = 0;
    // Undo: the file is loaded again (the selection may stay); false when it could not be read.
    virtual bool reloadPicture(bool keepSelection) = 0;
    // Opens another picture file in a picture window of its own, placed at pos.
    virtual void openPictureWindow(const std::filesystem::path& file, QPoint pos) = 0;
};

} // namespace tellur::ui
