// Why an engine failed, as its result document says it.
#pragma once

#include <QString>
#include <optional>

struct TEngineFailure {
    QString EngineName;
    QString Reason;  // the document's "Error": a missing key, a refused key, a time-out, an HTTP status
};

// The failure a result document reports: one that did not succeed and gives
// a reason. None for a success, a document without a reason, or one that is
// no JSON object.
std::optional<TEngineFailure> EngineFailureOf(const QString &json);
