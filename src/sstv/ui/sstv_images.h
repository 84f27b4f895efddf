// The SSTV windows' pictures between the engine (RgbPicture, 0x00RRGGBB rows) and Qt (QImage
// RGB32, the same layout). GUI thread.
#pragma once

#include "storage/rgb_picture.h"

#include <QImage>

#include <algorithm>

namespace tellur::ui {

inline QImage imageOf(const storage::RgbPicture& p)
{
    return QImage(reinterpret_cast<const uchar*>(p.data().data()), p.width(), p.height(), p.width() * 4,
                  QImage::Format_RGB32)
        .copy();
}

inline storage::RgbPicture rgbOf(const QImage& image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    storage::RgbPicture p(std::max(img.width(), 1), std::max(img.height(), 1));
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            p.setPixel(x, y, row[x] & 0xFFFFFFu);
    }
    return p;
}

} // namespace tellur::ui
