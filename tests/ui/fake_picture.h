// A picture window reduced to what the FAX picture tools use (ActivePicture): the picture and its
// file in memory, with every call counted, so the palette editor and the merge can be driven
// without the full picture window.
#pragma once

#include "fax/ui/active_picture.h"

#include <QWidget>

#include <utility>
#include <vector>

namespace tellur::ui::test {

class FakePictureWindow final : public QWidget, public ActivePicture {
public:
    explicit FakePictureWindow(std::filesystem::path f) : file(std::move(f)) { reloadPicture(false); }

    storage::TDI8Bitmap pic;
    std::filesystem::path file;
    std::optional<storage::PixelRect> selection;
    bool changed = false;
    int painted = 0;
    QString name;
    std::vector<std::pair<std::filesystem::path, QPoint>> opened;

    QWidget* pictureWindow() override { return this; }
    storage::TDI8Bitmap& picture() override { return pic; }
    std::filesystem::path pictureFile() const override { return file; }
    std::optional<storage::PixelRect> pictureSelection() const override { return selection; }
    bool pictureChanged() const override { return changed; }
    void picturePainted() override
    {
        ++painted;
        changed = true;
    }
    void markPictureUnchanged() override { changed = false; }
    void replacePicture(storage::TDI8Bitmap p, const QString& n) override
    {
        pic = std::move(p);
        name = n;
        changed = true;
    }
    bool reloadPicture(bool) override
    {
        if (!pic.load(file))
            return false;
        changed = false;
        return true;
    }
    void openPictureWindow(const std::filesystem::path& f, QPoint pos) override { opened.emplace_back(f, pos); }
};

} // namespace tellur::ui::test
