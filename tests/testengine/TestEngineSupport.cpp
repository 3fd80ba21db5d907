/*
 * Puts copies of the test engine and its JSON scripts on disk, and drives one loaded copy through
 * control exports looked up by name. A script reaches an engine either as a file in its folder or
 * through SetScript on the open instance. Both constructors end in Bind, which fills the function
 * pointers or throws, so the other methods call through them unchecked.
 */
#include "tests/testengine/TestEngineSupport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <dlfcn.h>

#include <stdexcept>

QString TestEngineLibraryPath() { return QStringLiteral(PELLORA_TEST_ENGINE_PATH); }

bool InstallTestEngines(const QString &folder) {
    QDir().mkpath(folder);
    for (const char *name : {"libTextTranslate.so", "libDictTranslate.so", "libExamTranslate.so"}) {
        const QString target = QDir(folder).filePath(QString::fromLatin1(name));
        // QFile::copy refuses to overwrite, so a copy left from an earlier call has to go first.
        QFile::remove(target);
        if (!QFile::copy(TestEngineLibraryPath(), target)) return false;
    }
    return true;
}

bool WriteTestEngineScript(const QString &folder, const QString &libraryFileName, const nlohmann::json &script) {
    QString name = QStringLiteral("testengine.json");
    if (!libraryFileName.isEmpty()) {
        QString stem = libraryFileName;
        // "libDictTranslate.so" gives testengine-libDictTranslate.json; an empty name keeps
        // testengine.json.
        if (stem.endsWith(QLatin1String(".so"))) stem.chop(3);
        name = QStringLiteral("testengine-") + stem + QStringLiteral(".json");
    }
    // QSaveFile replaces the target only at commit, so an engine never reads a half-written
    // script, and a failed write shows up as false there.
    QSaveFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QByteArray::fromStdString(script.dump()));
    return file.commit();
}

TTestProgramFolder::TTestProgramFolder() {
    // The first failing step stops the chain and leaves FValid false; nothing is thrown, so tests
    // ask IsValid.
    FValid = FDir.isValid() && QDir(FDir.path()).mkpath(QStringLiteral("files")) && InstallTestEngines(FDir.path()) &&
             QFile::copy(QStringLiteral(PELLORA_BROWSER_MODULE_PATH), Path() + QStringLiteral("libPelloraBrowser.so"));
}

QString TTestProgramFolder::Path() const { return FDir.path() + u'/'; }

TTestEngine::TTestEngine(const TEngineLibrary &Lib) { Bind(Lib.Handle); }

TTestEngine::TTestEngine(const QString &path) {
    // For a library already open, dlopen returns the same handle, hence the same instance and
    // state. RTLD_LOCAL keeps the equal export names of several copies apart.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error("cannot open test engine " + path.toStdString() + ": " + dlerror());
    Bind(handle);
}

void TTestEngine::Bind(void *handle) {
    if (!handle) throw std::runtime_error("test engine not loaded");
    // The pointer type is taken from the field passed in, so field and export name must be paired
    // correctly by hand.
    auto get = [handle](auto &proc, const char *name) {
        proc = reinterpret_cast<std::remove_reference_t<decltype(proc)>>(dlsym(handle, name));
        if (!proc) throw std::runtime_error(std::string("not a test engine: no ") + name);
    };
    get(FSetScript, "TestEngine_SetScript");
    get(FClearScript, "TestEngine_ClearScript");
    get(FRelease, "TestEngine_Release");
    get(FCalls, "TestEngine_Calls");
    get(FFreeString, "TestEngine_FreeString");
    get(FReset, "TestEngine_Reset");
    get(FWaitIdle, "TestEngine_WaitIdle");
    get(FWaitHeld, "TestEngine_WaitHeld");
    get(FShareCounter, "TestEngine_ShareCounter");
    get(FName, "TestEngine_Name");
}

bool TTestEngine::SetScript(const nlohmann::json &script) { return FSetScript(script.dump().c_str()) != 0; }
void TTestEngine::ClearScript() { FClearScript(); }
void TTestEngine::Release(int count) { FRelease(count); }
void TTestEngine::ReleaseAll() { FRelease(-1); }

nlohmann::json TTestEngine::Calls() const {
    char *text = FCalls();
    nlohmann::json calls = nlohmann::json::parse(text);
    // The parsed JSON holds its own copy, so the text can go back to the library that allocated
    // it.
    FFreeString(text);
    return calls;
}

nlohmann::json TTestEngine::Calls(const std::string &fn) const {
    nlohmann::json all = Calls(), some = nlohmann::json::array();
    for (auto &call : all)
        if (call.value("fn", "") == fn) some.push_back(call);
    return some;
}

void TTestEngine::Reset() { FReset(); }
bool TTestEngine::WaitIdle(int timeoutMs) { return FWaitIdle(timeoutMs) != 0; }
bool TTestEngine::WaitHeld(int count, int timeoutMs) { return FWaitHeld(count, timeoutMs) != 0; }
void TTestEngine::ShareCounter(std::int64_t *counter) { FShareCounter(counter); }
std::string TTestEngine::Name() const { return FName(); }
