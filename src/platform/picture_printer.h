// Printing received pictures through QPrinter: the system's default printer (CUPS), or a PDF
// file when one is named. Reentrant: the FAX save thread prints with its own printer object.
#pragma once

#include "pictures/picture_printing.h"

#include <filesystem>
#include <string>

class QImage;

namespace tellur::platform {

// Where a print goes, as a print dialog chose it: a PDF file, else the named printer (empty:
// the default one); the page turned to landscape when asked (requests without automatic
// orientation).
struct PrinterTarget {
    std::filesystem::path pdfFile;
    std::string printerName;
    bool landscape = false;
};

class QtPicturePrinter final : public pictures::PicturePrinter {
public:
    // pdfFile empty: the default printer.
    explicit QtPicturePrinter(std::filesystem::path pdfFile = {}) { m_target.pdfFile = std::move(pdfFile); }
    explicit QtPicturePrinter(PrinterTarget target) : m_target(std::move(target)) {}
    bool print(const storage::TDI8Bitmap& picture, const pictures::PrintRequest& request) override;

private:
    PrinterTarget m_target;
};

// Prints a picture scaled onto one page under a heading. Any thread may print with it.
bool printImage(const QImage& picture, const std::string& heading, bool automaticOrientation,
                const PrinterTarget& target);

} // namespace tellur::platform
