/*
 * Holds one process-wide table of the text, dictionary and example-sentence libraries. Loading
 * fills a separate array and copies it over the table only after every library has opened and
 * resolved, so a failed load leaves the previous set in use. The accessors hand out the table's
 * entries.
 */
#include "engines/EngineLibrary.h"

#include <QFile>

#include <dlfcn.h>

#include <array>
#include <string>

namespace {

enum { ixText, ixDict, ixExam };

// File names are set on first use, before anything is loaded, because LoadEngineLibraries reads
// them from here.
std::array<TEngineLibrary, 3> &Libraries() {
    static std::array<TEngineLibrary, 3> libs = [] {
        std::array<TEngineLibrary, 3> l;
        l[ixText].FileName = QStringLiteral("libTextTranslate.so");
        l[ixDict].FileName = QStringLiteral("libDictTranslate.so");
        l[ixExam].FileName = QStringLiteral("libExamTranslate.so");
        return l;
    }();
    return libs;
}

// dlerror clears its message when read, so it is called just once; null must not reach
// std::string.
std::string LastDlError() {
    const char *err = dlerror();
    return err ? std::string(err) : std::string("unknown error");
}

template <class Proc>
Proc Resolve(const TEngineLibrary &lib, const char *name) {
    dlerror();  // clear a stale message so the one we report is ours
    void *sym = dlsym(lib.Handle, name);
    if (!sym)
        throw EngineLoadError("The engine library " + lib.FileName.toStdString() + " has no export " + name + ": " +
                              LastDlError());
    return reinterpret_cast<Proc>(sym);
}

TEngineLibrary Open(const QString &folder, const QString &fileName) {
    TEngineLibrary lib;
    lib.FileName = fileName;
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(u'/')) path += u'/';
    path += fileName;
    dlerror();
    // RTLD_LOCAL keeps apart the same four names that each library exports; RTLD_NOW reports
    // unresolved functions here, not at a later call.
    lib.Handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.Handle)
        throw EngineLoadError("Cannot load the engine library " + fileName.toStdString() + ": " + LastDlError());
    try {
        lib.Translate = Resolve<TTranslateProc>(lib, "Translate");
        lib.Cancel = Resolve<TCancelProc>(lib, "Cancel");
        lib.Completed = Resolve<TCompletedProc>(lib, "Completed");
        lib.UpdateConfig = Resolve<TUpdateConfigProc>(lib, "UpdateConfig");
    } catch (...) {
        // The caller has not counted this handle yet, so it is released here.
        dlclose(lib.Handle);
        throw;
    }
    return lib;
}

}  // namespace

void LoadEngineLibraries(const QString &folder) {
    auto &current = Libraries();
    std::array<TEngineLibrary, 3> loaded;
    int opened = 0;
    try {
        // If the third library fails, opened is 2 and handles 0 and 1 are closed.
        for (; opened < 3; ++opened) loaded[opened] = Open(folder, current[opened].FileName);
    } catch (...) {
        // dlopen counts references, so this releases only what this call opened.
        for (int i = 0; i < opened; ++i) dlclose(loaded[i].Handle);
        throw;
    }
    current = loaded;
}

// Refers to the table slot itself, which a later successful load overwrites in place.
const TEngineLibrary &TextLibrary() { return Libraries()[ixText]; }
const TEngineLibrary &DictLibrary() { return Libraries()[ixDict]; }
const TEngineLibrary &ExamLibrary() { return Libraries()[ixExam]; }
