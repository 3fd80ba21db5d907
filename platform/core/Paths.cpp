#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString &Override() {
    static QString folder;
    return folder;
}
}  // namespace

QString ProgramFolder() {
    QString folder = Override().isEmpty() ? QCoreApplication::applicationDirPath() : Override();
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

QString ProgramFile() {
    if (Override().isEmpty()) return QCoreApplication::applicationFilePath();
    return ProgramFolder() + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void SetProgramFolder(const QString &folder) { Override() = folder; }
