// Picture files for screen reading: whatever the bytes, the reader answers a
// prepared picture or a reason, never more pixels than it allows.
#include <QByteArray>

#include "ocr/OcrImage.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const TOcrPicture p = ReadOcrPicture(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (p.Error.isEmpty()) {
        FUZZ_CHECK(!p.Grey.isNull() && p.Grey.format() == QImage::Format_Grayscale8, "no grey picture");
        FUZZ_CHECK(qint64(p.Grey.width()) * p.Grey.height() <= 4 * kOcrMaxPixels + 1000000, "too many pixels");
    } else {
        FUZZ_CHECK(p.Grey.isNull(), "a picture beside an error");
    }
    return 0;
}
