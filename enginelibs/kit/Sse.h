// Server-sent events (text/event-stream) as a streaming answer arrives: bytes
// go in in whatever pieces the network hands over, whole events come out.
// Only what a streamed answer uses is kept: the "data" lines of an event,
// joined by line feeds. Comments, "event", "id" and "retry" are skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pellora::kit {

class SseParser {
public:
    // Called once per event that carried at least one "data" line.
    using EventHandler = std::function<void(const std::string &data)>;
    explicit SseParser(EventHandler onEvent) : FOnEvent(std::move(onEvent)) {}

    // Feeds the next piece of the stream. Returns false once the stream is
    // beyond what an answer can be (a line or an event over kMaxEvent bytes);
    // the parser then ignores everything after.
    bool Feed(std::string_view bytes);
    // The stream has ended: an event not closed by a blank line is dropped.
    void Finish();

    bool Overflowed() const { return FOverflow; }
    // Whether anything that looks like an event stream was seen.
    bool SawEvent() const { return FEvents > 0; }

    static constexpr std::size_t kMaxEvent = 1u << 20;

private:
    void Line(std::string_view line);
    void Dispatch();

    EventHandler FOnEvent;
    std::string FLine;  // the line being received
    std::string FData;  // the event being collected
    bool FHasData = false;
    bool FAfterCr = false;  // the last byte was CR: a following LF belongs to it
    bool FOverflow = false;
    bool FStarted = false;  // past a leading byte-order mark
    std::size_t FEvents = 0;
};

}  // namespace pellora::kit
