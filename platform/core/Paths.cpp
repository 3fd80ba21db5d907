/*
 * Gives the rest of the program its paths as QString, converting to and from the plain strings of
 * the location rules. The folder is that of the executable unless SetProgramFolder stored another;
 * it is looked up on every call, so a new override takes effect at once. Error texts returned by
 * the location code become exceptions here.
 */
#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/core/FileError.h"
#include "platform/core/Locations.h"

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
    // Under an override only the file name still comes from the real executable.
    return ProgramFolder() + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void SetProgramFolder(const QString &folder) { Override() = folder; }

namespace {
pellora::Locations Locate() { return pellora::LocateFiles(QFile::encodeName(ProgramFolder()).toStdString()); }
QString Decode(const std::string &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
}  // namespace

TFileLocations FileLocations() {
    const pellora::Locations loc = Locate();
    return {loc.Installed, Decode(loc.CfgFile), Decode(loc.ShippedCfg), Decode(loc.HistoryFile),
            Decode(loc.RuntimeDir)};
}

void PrepareUserFiles() {
    if (const std::string err = pellora::PrepareUserFiles(Locate()); !err.empty()) throw EFileError(Decode(err));
}
