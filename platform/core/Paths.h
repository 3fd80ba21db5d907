// Every path of the program is built from the folder of its own executable.
#pragma once

#include <QString>

// Folder of the running executable with a trailing "/". Tests may point it
// at a temporary program folder with SetProgramFolder.
QString ProgramFolder();
// Full path of the running executable (inside ProgramFolder()).
QString ProgramFile();
void SetProgramFolder(const QString &folder);
