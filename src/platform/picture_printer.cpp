/*
 * Prints received pictures with Qt. QtPicturePrinter::print cuts the requested band out of an
 * 8-bit colour-indexed picture into a QImage and passes it to printImage. printImage picks a PDF
 * file or a printer, sets the page orientation, and draws the heading and the scaled band on one
 * page.
 */
#include "platform/picture_printer.h"

#include "storage/picture_geometry.h"

#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cstring>

namespace tellur::platform {

namespace {

// The rows of the request, counted from the first written row, as a colour-mapped image.
QImage printedBand(const storage::TDI8Bitmap& picture, const pictures::PrintRequest& r)
{
    // Request rows count from the lowest written row. A picture with no written rows counts from
    // row 0.
    const int first = picture.hasWrittenRows() ? picture.lowestWrittenRow() : 0;
    // The edges are clamped so that 0 ≤ left ≤ right ≤ width and 0 ≤ top ≤ bottom ≤ full height.
    // For example, width 800 with left 700 and right 900 gives columns 700 to 800.
    const int left = std::clamp(r.left, 0, picture.width());
    const int right = std::clamp(r.right, left, picture.width());
    const int top = std::clamp(first + r.top, 0, picture.fullHeight());
    const int bottom = std::clamp(first + r.bottom, top, picture.fullHeight());
    // An empty band still gives a 1×1 image of index 0, so an empty request reaches printing as a
    // tiny blank image.
    QImage image(std::max(right - left, 1), std::max(bottom - top, 1), QImage::Format_Indexed8);
    image.fill(0);
    // The picture's 256 colours become the image's colour table, so each pixel index is copied
    // unchanged and keeps its colour.
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = picture.getColour(i);
        colours[i] = qRgb(storage::colourRed(c), storage::colourGreen(c), storage::colourBlue(c));
    }
    image.setColorTable(colours);
    // Rows for which picture.row returns null stay at index 0 from the fill.
    for (int y = top; y < bottom; ++y)
        if (const std::uint8_t* row = picture.row(y))
            std::memcpy(image.scanLine(y - top), row + left, std::size_t(right - left));
    return image.mirrored(r.flipHorizontal, r.flipVertical);
}

} // namespace

bool QtPicturePrinter::print(const storage::TDI8Bitmap& picture, const pictures::PrintRequest& request)
{
    return printImage(printedBand(picture, request), request.heading, request.automaticOrientation, m_target);
}

bool printImage(const QImage& band, const std::string& heading, bool automaticOrientation, const PrinterTarget& target)
{
    if (band.isNull())
        return false;
    QPrinter printer(QPrinter::ScreenResolution);
    if (!target.pdfFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(target.pdfFile.string()));
    } else {
        if (!target.printerName.empty())
            printer.setPrinterName(QString::fromStdString(target.printerName));
        // When the named printer, or the default one with no name given, is not valid, nothing is
        // printed.
        if (!printer.isValid())
            return false;
    }
    const storage::PixelRect whole{0, 0, band.width(), band.height()};
    // With automatic orientation, the band's own shape chooses the page orientation. Otherwise
    // only the target's landscape flag turns the page, and in all other cases the printer's
    // default orientation stays.
    if (automaticOrientation)
        printer.setPageOrientation(storage::automaticOrientation(whole) == storage::PageOrientation::Portrait
                                       ? QPageLayout::Portrait
                                       : QPageLayout::Landscape);
    else if (target.landscape)
        printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect page = painter.viewport();
    const storage::PagePlacement at = storage::printPlacement(whole, page.width(), page.height());
    // The heading's baseline sits one font ascent below the page top, so the text starts inside
    // the page.
    painter.drawText(page.topLeft() + QPoint(0, painter.fontMetrics().ascent()), QString::fromStdString(heading));
    painter.drawImage(QRect(page.left() + at.x, page.top() + at.y, at.width, at.height), band);
    // The result of end() reports whether the page was finished.
    return painter.end();
}

} // namespace tellur::platform
