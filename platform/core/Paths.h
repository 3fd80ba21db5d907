// Every path of the program is built from the folder of its own executable.
#pragma once

#include <QString>

// Folder of the running executable with a trailing "/". Tests may point it
// at a temporary program folder with SetProgramFolder.
QString ProgramFolder();
// Full path of the running executable (inside ProgramFolder()).
QString ProgramFile();
void SetProgramFolder(const QString &folder);

// Where the settings, the history, the result pages and downloads live for
// the program folder above (portable or installed; see Locations.h).
struct TFileLocations {
    bool Installed = false;
    QString CfgFile;
    QString ShippedCfgFile;
    QString HistoryFile;
    QString RuntimeFolder;  // with a trailing "/"
};
TFileLocations FileLocations();
// Creates the per-user folders and settings file of an installed program;
// throws EFileError naming what could not be created.
void PrepareUserFiles();
