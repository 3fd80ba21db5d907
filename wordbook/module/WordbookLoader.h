// The program's way to the wordbook module (module/WordbookModule.h),
// opened from the program folder on first use.
#pragma once

#include <QString>

#include "wordbook/module/WordbookModule.h"

namespace pellora::wordbook {

// The one module of this process, opened and made the first time; null
// with the reason when it cannot be had (the reason is kept for later
// calls). The file names count at the first call only.
IWordbookModule *OpenWordbookModule(const QString &wordbookFile, const QString &cfgFile, QString *why);

// Whether this process has opened the module.
bool WordbookModuleOpened();

}  // namespace pellora::wordbook
