// libPelloraOcr.so: Tesseract behind the small C interface of OcrModuleApi.h.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ocr/OcrModuleApi.h"

#define PELLORA_OCR_EXPORT extern "C" __attribute__((visibility("default")))

struct PelloraOcrHandle {
    tesseract::TessBaseAPI Api;
};

PELLORA_OCR_EXPORT PelloraOcrHandle *PelloraOcrOpen(const char *dataPath, const char *languages, char *error,
                                                    size_t errorSize) {
    auto handle = std::make_unique<PelloraOcrHandle>();
    // Tesseract prints its complaints on stderr; the caller words its own.
    handle->Api.SetVariable("debug_file", "/dev/null");
    if (handle->Api.Init(dataPath, languages, tesseract::OEM_LSTM_ONLY) != 0) {
        if (error && errorSize) std::snprintf(error, errorSize, "Tesseract could not load \"%s\" from %s", languages, dataPath);
        return nullptr;
    }
    // Screen pictures carry no resolution; ours are scaled to print size.
    handle->Api.SetVariable("user_defined_dpi", "300");
    return handle.release();
}

PELLORA_OCR_EXPORT char *PelloraOcrRead(PelloraOcrHandle *handle, const unsigned char *grey, int width, int height,
                                        int bytesPerLine, int vertical) {
    tesseract::TessBaseAPI &api = handle->Api;
    // A region is one block of text: its lines stay in the order they stand.
    // Vertical text needs the layout analysis that finds its columns.
    api.SetPageSegMode(vertical ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
    api.SetImage(grey, width, height, 1, bytesPerLine);
    api.SetSourceResolution(300);
    std::string out;
    if (api.Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                int l = 0, t = 0, r = 0, b = 0;
                if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) continue;
                std::string line(text.get());
                while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
                for (char &c : line)
                    if (c == '\n' || c == '\t') c = ' ';
                if (line.empty()) continue;
                out += std::to_string(l) + ' ' + std::to_string(t) + ' ' + std::to_string(r) + ' ' + std::to_string(b) +
                       '\t' + line + '\n';
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api.Clear();
    char *result = static_cast<char *>(std::malloc(out.size() + 1));
    if (result) std::memcpy(result, out.c_str(), out.size() + 1);
    return result;
}

PELLORA_OCR_EXPORT void PelloraOcrFreeText(char *text) { std::free(text); }

PELLORA_OCR_EXPORT void PelloraOcrClose(PelloraOcrHandle *handle) { delete handle; }
