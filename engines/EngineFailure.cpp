/*
 * Extracts an engine's failure from its result document; text that does not parse gives an empty
 * object, hence no reason and nullopt.
 */
#include "engines/EngineFailure.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<TEngineFailure> EngineFailureOf(const QString &json) {
    const QJsonObject doc = QJsonDocument::fromJson(json.toUtf8()).object();
    const QString reason = doc.value(QLatin1String("Error")).toString();
    if (doc.value(QLatin1String("Successed")).toBool() || reason.isEmpty()) return std::nullopt;
    return TEngineFailure{doc.value(QLatin1String("EngineName")).toString(), reason};
}
