// A DIB section for the dialogs that draw into a picture of their own (save previews, settings).
#pragma once

#include "dxdraw/pictures/pictures.h"

#include <cstddef>
#include <cstdint>

class DibSection {
public:
    DibSection() = default;
    virtual ~DibSection();
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;

    // A zeroed picture of the size and depth, bottom-up for a positive height; the colour table
    // (2^bits entries below 16 bits) is zeroed. false, with everything cleared, when it cannot
    // be made. A picture made before is given up.
    bool Create(int width, int height, uint16_t bits);

    BITMAPINFOHEADER* header = nullptr;  // followed by the colour table
    size_t headerSize = 0;
    size_t stride = 0;
    uint8_t* bits = nullptr;
    size_t imageSize = 0;
    uint8_t* colourTable = nullptr;
    uint32_t colourCount = 0;

private:
    void Clear();
};
