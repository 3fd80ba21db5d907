// A language model server's answers: a streamed answer (server-sent events
// carrying chat chunks, in whatever pieces the network hands them over; the
// first byte chooses where the stream is cut, and the text read must not
// depend on the cuts), a JSON answer in the asked shape, and a list of models.
#include "enginelibs/text/OnlineEngines.h"
#include "tests/fuzz/FuzzSupport.h"

using pellora::text::ChatStreamReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = data[0] % 13 + 1;
    const std::string_view stream(reinterpret_cast<const char *>(data) + 1, size - 1);

    ChatStreamReader whole;
    whole.Feed(stream);
    whole.Finish();

    ChatStreamReader cut;
    for (std::size_t i = 0; i < stream.size(); i += step) cut.Feed(stream.substr(i, step));
    cut.Finish();

    FUZZ_CHECK(whole.Text() == cut.Text(), "the text depends on how the stream was cut");
    FUZZ_CHECK(whole.Done() == cut.Done(), "the end depends on how the stream was cut");
    FUZZ_CHECK(whole.BadEvents() == cut.BadEvents(), "events counted differently");
    FUZZ_CHECK(whole.Text().size() <= stream.size(), "more text than bytes");
    // What the page shows of it while it grows.
    (void)pellora::text::ShownSoFar(whole.Text(), "source");

    // The same bytes as a model list: names fit for a settings line.
    const std::string body(stream);
    for (const auto &name : pellora::text::ParseModelList(body))
        FUZZ_CHECK(!name.empty() && name.find_first_of("\r\n") == std::string::npos, "a model name unfit for a line");
    // And as the JSON answer of the dictionary and sentence modes: checked or
    // refused with a reason, nothing else.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_object()) {
        try {
            (void)pellora::text::ExplainResult(answer);
        } catch (const pellora::kit::EngineFailure &) {
        }
        try {
            (void)pellora::text::ExampleResult(answer, 1033, 2052);
        } catch (const pellora::kit::EngineFailure &) {
        }
    }
    return 0;
}
