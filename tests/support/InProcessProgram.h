// The program's own parts started inside a test or benchmark process, as the
// program starts them: its folder, the engine libraries found there and the
// settings store. The main window's end does not end the process.
#pragma once

#include <QString>

#include "app/uMain.h"
#include "engines/EngineLibrary.h"
#include "platform/core/Paths.h"
#include "settings/uConst.h"

inline void StartProgramParts(const QString &folder) {
    SetProgramFolder(folder);
    LoadEngineLibraries(folder);
    StartSettingsStore();
    TVeltoMainFrm::ExitProcess = [] {};
}
