// Loading of the three engine libraries from the program folder.
#pragma once

#include <QString>
#include <stdexcept>

#include "engines/EngineApi.h"

struct TEngineLibrary {
    QString FileName;  // e.g. "libDictTranslate.so"
    void *Handle = nullptr;
    TTranslateProc Translate = nullptr;
    TCancelProc Cancel = nullptr;
    TCompletedProc Completed = nullptr;
    TUpdateConfigProc UpdateConfig = nullptr;

    bool Loaded() const { return Handle != nullptr; }
};

// Raised when a library or one of its exports cannot be found; the message
// names the library (and the export).
class EngineLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens libTextTranslate.so, libDictTranslate.so and libExamTranslate.so in
// `folder` and resolves their four exports. Throws EngineLoadError.
// Called once, first thing at start; the adapters use the loaded libraries.
//
// Calling it again (tests do, with temporary program folders) replaces the
// set used by adapters created afterwards; the set changes only when all
// three load. Libraries are never closed: adapters created earlier may still
// run queries on them.
void LoadEngineLibraries(const QString &folder);

const TEngineLibrary &TextLibrary();
const TEngineLibrary &DictLibrary();
const TEngineLibrary &ExamLibrary();
