#include "enginelibs/kit/Sse.h"

namespace pellora::kit {

bool SseParser::Feed(std::string_view bytes) {
    if (FOverflow) return false;
    for (char c : bytes) {
        if (!FStarted) {
            // A byte-order mark may open the stream; it is no part of a field.
            static constexpr std::string_view kBom = "\xEF\xBB\xBF";
            if (FLine.size() < kBom.size() && c == kBom[FLine.size()]) {
                FLine += c;
                if (FLine.size() == kBom.size()) {
                    FLine.clear();
                    FStarted = true;
                }
                continue;
            }
            FStarted = true;
        }
        if (FAfterCr) {
            FAfterCr = false;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            FAfterCr = c == '\r';
            Line(FLine);
            FLine.clear();
            if (FOverflow) return false;
            continue;
        }
        if (FLine.size() + FData.size() >= kMaxEvent) {
            FOverflow = true;
            FLine.clear();
            FData.clear();
            return false;
        }
        FLine += c;
    }
    return true;
}

void SseParser::Finish() {
    // An event the stream broke off in was never completed: it is dropped.
    FLine.clear();
    FData.clear();
    FHasData = false;
}

void SseParser::Line(std::string_view line) {
    if (line.empty()) {
        Dispatch();
        return;
    }
    if (line[0] == ':') return;  // a comment (servers send them to keep the line open)
    std::string_view field = line, value;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    }
    if (field != "data") return;
    if (FHasData) FData += '\n';
    FData += value;
    FHasData = true;
}

void SseParser::Dispatch() {
    if (!FHasData) return;
    std::string data;
    data.swap(FData);
    FHasData = false;
    ++FEvents;
    if (FOnEvent) FOnEvent(data);
}

}  // namespace pellora::kit
