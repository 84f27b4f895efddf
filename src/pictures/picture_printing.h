// Printing a received or edited picture as the picture object does it, through a narrow
// interface: the platform provides the real printer, tests count the calls.
#pragma once

#include "storage/di8_bitmap.h"

#include <string>

namespace tellur::pictures {

struct PrintRequest {
    int left = 0, top = 0, right = 0, bottom = 0; // of the written band
    std::string heading;
    bool automaticOrientation = true;
    bool flipHorizontal = false, flipVertical = false;
    float scale = 1.0f;
};

class PicturePrinter {
public:
    virtual ~PicturePrinter() = default;
    virtual bool print(const storage::TDI8Bitmap& picture, const PrintRequest& request) = 0;
};

} // namespace tellur::pictures
