// Test support around the scriptable test engine: temporary program folders
// holding it under the three engine file names, and a handle on one
// instance's control exports.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "engines/EngineLibrary.h"
#include "tests/testengine/TestEngine.h"

// Full path of the built libTestEngine.so.
QString TestEngineLibraryPath();

// Copies the test engine into `folder` as libTextTranslate.so,
// libDictTranslate.so and libExamTranslate.so. Returns false on failure.
bool InstallTestEngines(const QString &folder);

// Writes the script file that instances in `folder` read at every Translate
// when no script was set in-process: for one library ("libDictTranslate.so")
// or, with an empty name, for all three. Returns false on failure.
bool WriteTestEngineScript(const QString &folder, const QString &libraryFileName, const nlohmann::json &script);

// A temporary program folder with the three test engines, the browser
// module libPelloraBrowser.so and a files/ folder; removed with the object.
// Each folder's engine libraries are instances of their own.
class TTestProgramFolder {
public:
    TTestProgramFolder();
    bool IsValid() const { return FValid; }
    QString Path() const;  // with a trailing '/'

private:
    QTemporaryDir FDir;
    bool FValid = false;
};

// The control exports of one loaded test engine instance.
class TTestEngine {
public:
    // An instance the loader has opened (TextLibrary() etc.).
    explicit TTestEngine(const TEngineLibrary &Lib);
    // The instance at `path` (opened if it is not yet).
    explicit TTestEngine(const QString &path);

    bool SetScript(const nlohmann::json &script);
    void ClearScript();
    void Release(int count = 1);
    void ReleaseAll();  // opens the gate until the next Reset
    nlohmann::json Calls() const;
    // The calls of one export ("Translate", "Cancel", "Completed", "UpdateConfig").
    nlohmann::json Calls(const std::string &fn) const;
    void Reset();
    bool WaitIdle(int timeoutMs = 30000);
    bool WaitHeld(int count = 1, int timeoutMs = 30000);
    void ShareCounter(std::int64_t *counter);
    std::string Name() const;

private:
    void Bind(void *handle);
    TTestEngineSetScriptProc FSetScript = nullptr;
    TTestEngineClearScriptProc FClearScript = nullptr;
    TTestEngineReleaseProc FRelease = nullptr;
    TTestEngineCallsProc FCalls = nullptr;
    TTestEngineFreeStringProc FFreeString = nullptr;
    TTestEngineResetProc FReset = nullptr;
    TTestEngineWaitIdleProc FWaitIdle = nullptr;
    TTestEngineWaitHeldProc FWaitHeld = nullptr;
    TTestEngineShareCounterProc FShareCounter = nullptr;
    TTestEngineNameProc FName = nullptr;
};
