#include "engines/uTranslateIntf.h"

#include <nlohmann/json.hpp>

#include <optional>

using json = nlohmann::json;

namespace {

// A document that breaks the agreed shape (no JSON object, "result" missing
// or no array while successful, an element that is no object, "Explain"
// missing or no array, arrays and objects nested deeper than kMaxDepth)
// counts as a failed one: nothing of it is appended,
// and OnResult is still raised, so the window re-examines the list and asks
// Completed as after any other document. Appending a half-read answer would
// show the user an engine's output we cannot vouch for.
struct TMalformed {};

// The deepest nesting of arrays and objects an engine's document may have.
// The agreed shapes need three levels; reading and printing a value recurse
// once per level on the library's thread, so a document nested thousands of
// levels deep would exhaust that thread's stack.
constexpr int kMaxDepth = 64;

// Whether the JSON text nests arrays and objects deeper than kMaxDepth.
// Brackets inside strings do not count; a text that is no JSON at all is
// left to the parser to reject.
bool NestsTooDeep(const QByteArray &utf8) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

QString FromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A string value as it stands; any other value as its JSON text.
QString AsText(const json &v) {
    if (v.is_string()) return FromUtf8(v.get_ref<const std::string &>());
    return FromUtf8(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Absent: empty; otherwise as AsText.
QString ReadString(const json &obj, const char *name) {
    auto it = obj.find(name);
    return it == obj.end() ? QString() : AsText(*it);
}

bool Truthy(const json &v) {
    switch (v.type()) {
        case json::value_t::boolean:
            return v.get<bool>();
        case json::value_t::number_integer:
            return v.get<std::int64_t>() != 0;
        case json::value_t::number_unsigned:
            return v.get<std::uint64_t>() != 0;
        case json::value_t::number_float:
            return v.get<double>() != 0.0;
        case json::value_t::string:
            return !v.get_ref<const std::string &>().empty();
        case json::value_t::object:
        case json::value_t::array:
            return true;
        default:
            return false;  // null, and anything else
    }
}

const json &Member(const json &obj, const char *name, json::value_t type) {
    auto it = obj.find(name);
    if (it == obj.end() || it->type() != type) throw TMalformed{};
    return *it;
}

const json &AsObject(const json &v) {
    if (!v.is_object()) throw TMalformed{};
    return v;
}

// The common part of every ParseResult: parse, read "Successed" and
// "EngineName", and when the engine succeeded let `build` make the entry
// from "result" and put it into `results`. A document marked "Partial": true
// is the engine's answer so far: the engine's next document takes its place.
// Never throws for a bad document (see TMalformed).
template <class L, class Build>
void ParseDocument(const QString &Json, TResultList<L> &results, Build &&build) {
    try {
        const QByteArray utf8 = Json.toUtf8();
        if (NestsTooDeep(utf8)) return;
        const json doc = json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
        if (!doc.is_object()) return;
        auto ok = doc.find("Successed");
        const QString engineName = ReadString(doc, "EngineName");
        if (ok == doc.end() || !Truthy(*ok)) {
            results.EndPartial(engineName);
            return;
        }
        auto partial = doc.find("Partial");
        typename L::value_type entry = build(Member(doc, "result", json::value_t::array), engineName);
        entry.Partial = partial != doc.end() && partial->is_boolean() && partial->get<bool>();
        results.Append(std::move(entry));
    } catch (const TMalformed &) {
    } catch (const json::exception &) {
    }
}

}  // namespace

// ---- base ----

TtranslateIntf::TtranslateIntf() { FContexts.push_back({this}); }

TtranslateIntf::~TtranslateIntf() {
    // The adapters cancel their libraries in their own destructors; here the
    // call reaches only the base's empty operation.
    TtranslateIntf::CallCancel();
}

void TtranslateIntf::StartQuery(const QString &Text) {
    {
        // From here on nothing of the previous query reaches the list,
        // whatever its library says about being finished.
        std::unique_lock lock(FQueryLock);
        FContexts.back().Retired = true;
        ClearResults();
    }
    // The running query may still read the previous text: keep it alive
    // until that query is cancelled or known to be finished.
    const QString previousText = std::exchange(QueryText, Text);
    // Written only when it differs, i.e. before the first query, when no
    // callback can be reading it.
    if (Kind != GetKind()) Kind = GetKind();
    if (!CallCompleted()) CallCancel();
    {
        std::unique_lock lock(FQueryLock);
        FContexts.push_back({this});
    }
    CallTranslate();
}

void TtranslateIntf::TranslatingCallback(void *context) {
    // Nothing may travel back into the library's thread.
    try {
        auto *query = static_cast<TQueryContext *>(context);
        if (!query) return;
        TtranslateIntf *self = query->Adapter;
        if (self->OnTranslating) self->OnTranslating(self);
    } catch (...) {
    }
}

void TtranslateIntf::ResultCallback(void *context, const char16_t *json) {
    try {
        auto *query = static_cast<TQueryContext *>(context);
        if (!query) return;
        TtranslateIntf *self = query->Adapter;
        {
            // A document of an earlier query is dropped; the window is still
            // told, as after any document, and finds the list unchanged.
            std::shared_lock lock(self->FQueryLock);
            // Copied at once: the document is only valid during this call.
            // No document at all counts as a failed one.
            if (json && !query->Retired) {
                const QString doc = QString::fromUtf16(json);
                if (self->OnDocument) self->OnDocument(doc);
                self->ParseResult(doc);
            }
        }
        if (self->OnResult) self->OnResult(self);
    } catch (...) {
    }
}

void TtranslateIntf::LibraryTranslate(const TEngineLibrary &Lib) {
    // utf16() of an empty (even a null) QString is a valid empty string;
    // the fallback keeps that promise should it ever change.
    auto text = reinterpret_cast<const char16_t *>(QueryText.utf16());
    if (!text) text = u"";
    void *query = CurrentContext();
    Lib.Translate(text, LangSrc, LangTar, &TranslatingCallback, query, &ResultCallback, query);
}

bool TtranslateIntf::LibraryCompleted(const TEngineLibrary &Lib) { return (Lib.Completed() & 0xFF) != 0; }

void TtranslateIntf::LibraryCancel(const TEngineLibrary &Lib) { Lib.Cancel(); }

void TtranslateIntf::LibraryUpdateConfig(const TEngineLibrary &Lib) { Lib.UpdateConfig(); }

// ---- the three adapters ----

TTextTsIntf::TTextTsIntf() : TTsIntfOf(TextLibrary()) {}
TDictTsIntf::TDictTsIntf() : TTsIntfOf(DictLibrary()) {}
TExamTsIntf::TExamTsIntf() : TTsIntfOf(ExamLibrary()) {}

TTextTsIntf::~TTextTsIntf() { CallCancel(); }
TDictTsIntf::~TDictTsIntf() { CallCancel(); }
TExamTsIntf::~TExamTsIntf() { CallCancel(); }

void TTextTsIntf::ParseResult(const QString &Json) {
    ParseDocument(Json, Results, [](const json &result, const QString &engineName) {
        return TtextTranslateInfo{engineName, result.empty() ? QString() : AsText(result[0])};
    });
}

void TDictTsIntf::ParseResult(const QString &Json) {
    ParseDocument(Json, Results, [](const json &result, const QString &engineName) {
        TDictResult entry{engineName, {}};
        entry.Items.reserve(qsizetype(result.size()));
        for (const json &element : result) {
            const json &part = AsObject(element);
            TDictInfo info{ReadString(part, "Cixing"), {}, {}};
            const json &explain = Member(part, "Explain", json::value_t::array);
            info.Explain.reserve(qsizetype(explain.size()));
            for (const json &meaning : explain) info.Explain.append(AsText(meaning));
            if (auto html = part.find("Html"); html != part.end() && html->is_string()) info.Html = AsText(*html);
            entry.Items.append(std::move(info));
        }
        return entry;
    });
}

void TExamTsIntf::ParseResult(const QString &Json) {
    ParseDocument(Json, Results, [](const json &result, const QString &engineName) {
        TSentenceResult entry{engineName, {}};
        entry.Items.reserve(qsizetype(result.size()));
        for (const json &element : result) {
            const json &pair = AsObject(element);
            entry.Items.append({ReadString(pair, "Source"), ReadString(pair, "Target")});
        }
        return entry;
    });
}
