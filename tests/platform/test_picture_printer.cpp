// What the printer lays out on paper, seen as a reader of the PDF sees it: the page turned as
// asked, the picture scaled to 95 % of its limiting side and centred, its corners where the
// mirroring puts them.
#include "platform/picture_printer.h"
#include "platform/qt_text_mask.h"
#include "storage/storage_test_util.h"

#include <QImage>
#include <QPageLayout>
#include <QPrinter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace tellur;

namespace {

enum Corner { Red = 1, Green, Blue, Yellow };

// Quadrants: red top left, green top right, blue bottom left, yellow bottom right.
storage::TDI8Bitmap quadrants(int w, int h)
{
    storage::TDI8Bitmap p(w, h);
    p.setColour(Red, storage::colourValue(255, 0, 0));
    p.setColour(Green, storage::colourValue(0, 255, 0));
    p.setColour(Blue, storage::colourValue(0, 0, 255));
    p.setColour(Yellow, storage::colourValue(255, 255, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, std::uint8_t(y < h / 2 ? (x < w / 2 ? Red : Green) : (x < w / 2 ? Blue : Yellow)));
    p.markAllWritten();
    return p;
}

int cornerAt(const QImage& page, int x, int y)
{
    const QColor c = page.pixelColor(x, y);
    if (c.red() > 200 && c.green() > 200 && c.blue() < 60)
        return Yellow;
    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
        return Red;
    if (c.red() < 60 && c.green() > 200 && c.blue() < 60)
        return Green;
    if (c.red() < 60 && c.green() < 60 && c.blue() > 200)
        return Blue;
    return 0;
}

// The box of the coloured pixels; the heading is black and the paper white.
QRect pictureBox(const QImage& page)
{
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) < 120)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

TEST(PicturePrinter, PdfPageIsTurnedCentredAndMirroredAsAsked)
{
    if (!storage_test::haveTool("pdftoppm"))
        GTEST_SKIP() << "pdftoppm (poppler-utils) is needed to look at the printed page";
    ASSERT_TRUE(platform::ensureGuiApplication());
    storage_test::ScratchDir dir;

    struct Case {
        int w, h;
        bool automatic, landscapeTarget, flipH, flipV;
        bool wantLandscape;
        Corner topLeft, topRight, bottomLeft, bottomRight;
    };
    // On A4 a 700 × 400 picture on a landscape page (400 × 700 on a portrait one) leaves 85.7
    // device pixels on either side: an offset truncated instead of rounded lands a pixel off.
    for (const Case& c : {
             Case{700, 400, true, false, false, false, true, Red, Green, Blue, Yellow},
             Case{400, 700, true, false, true, false, false, Green, Red, Yellow, Blue},
             Case{700, 400, false, false, false, true, false, Blue, Yellow, Red, Green},
             Case{700, 400, false, true, true, true, true, Yellow, Blue, Green, Red},
         }) {
        const std::string label = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.automatic ? " auto" : "") +
                                  (c.flipH ? " flipH" : "") + (c.flipV ? " flipV" : "");
        const auto pdf = dir / "page.pdf";
        platform::PrinterTarget target;
        target.pdfFile = pdf;
        target.landscape = c.landscapeTarget;
        pictures::PrintRequest request;
        request.right = c.w;
        request.bottom = c.h;
        request.heading = "heading";
        request.automaticOrientation = c.automatic;
        request.flipHorizontal = c.flipH;
        request.flipVertical = c.flipV;
        ASSERT_TRUE(platform::QtPicturePrinter(target).print(quadrants(c.w, c.h), request)) << label;

        // The page as the printer sees it: its paintable area in device pixels.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageOrientation(c.wantLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        const int dpi = printer.resolution();
        const QRect paint = printer.pageLayout().paintRectPixels(dpi);

        // Rendered at twice the printer's resolution: a device pixel is two pixels here.
        const auto png = dir / "page";
        const std::string cmd =
            "pdftoppm -r " + std::to_string(2 * dpi) + " -png -singlefile " + pdf.string() + " " + png.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const QImage page(QString::fromStdString(png.string() + ".png"));
        ASSERT_FALSE(page.isNull()) << label;
        EXPECT_EQ(page.width() > page.height(), c.wantLandscape) << label;

        const double f = std::min(paint.width() * 0.95 / c.w, paint.height() * 0.95 / c.h);
        const double x = paint.left() + std::nearbyint((paint.width() - c.w * f) / 2);
        const double y = paint.top() + std::nearbyint((paint.height() - c.h * f) / 2);
        const QRect box = pictureBox(page);
        EXPECT_NEAR(box.left(), 2 * x, 1) << label;
        EXPECT_NEAR(box.top(), 2 * y, 1) << label;
        EXPECT_NEAR(box.width(), 2 * std::nearbyint(c.w * f), 2) << label;
        EXPECT_NEAR(box.height(), 2 * std::nearbyint(c.h * f), 2) << label;

        const int qx = box.width() / 4, qy = box.height() / 4;
        EXPECT_EQ(cornerAt(page, box.left() + qx, box.top() + qy), c.topLeft) << label;
        EXPECT_EQ(cornerAt(page, box.right() - qx, box.top() + qy), c.topRight) << label;
        EXPECT_EQ(cornerAt(page, box.left() + qx, box.bottom() - qy), c.bottomLeft) << label;
        EXPECT_EQ(cornerAt(page, box.right() - qx, box.bottom() - qy), c.bottomRight) << label;
    }
}
