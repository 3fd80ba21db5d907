// The interface of the recognition module, libPelloraOcr.so: the one part of
// the program that links Tesseract. It is opened on first use (OcrEngine.h),
// so a program that never reads the screen never maps Tesseract.
#pragma once

#include <stddef.h>

extern "C" {

struct PelloraOcrHandle;

// Loads the language data (`languages`: Tesseract's names joined by '+')
// from `dataPath`. Null on failure, with the reason in `error`.
typedef PelloraOcrHandle *(*PelloraOcrOpenFn)(const char *dataPath, const char *languages, char *error,
                                              size_t errorSize);
// Reads one 8-bit grey picture; `vertical` asks for vertical text layout.
// The answer is one line of text per line: "left top right bottom\ttext\n",
// in reading order, allocated by the module (free with PelloraOcrFreeText).
typedef char *(*PelloraOcrReadFn)(PelloraOcrHandle *handle, const unsigned char *grey, int width, int height,
                                  int bytesPerLine, int vertical);
typedef void (*PelloraOcrFreeTextFn)(char *text);
typedef void (*PelloraOcrCloseFn)(PelloraOcrHandle *handle);
}

namespace ocrmodule {
inline constexpr char FileName[] = "libPelloraOcr.so";
inline constexpr char OpenExport[] = "PelloraOcrOpen";
inline constexpr char ReadExport[] = "PelloraOcrRead";
inline constexpr char FreeTextExport[] = "PelloraOcrFreeText";
inline constexpr char CloseExport[] = "PelloraOcrClose";
}  // namespace ocrmodule
