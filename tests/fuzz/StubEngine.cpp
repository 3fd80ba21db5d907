// An engine library that answers nothing, for the document harness: the
// adapters are bound to a loaded library set, the documents come from the
// fuzzer.
#include "engines/EngineApi.h"

int32_t Translate(const char16_t *text, int32_t langSrc, int32_t langTar, TTranslatingCallback progress,
                  void *progressContext, TResultCallback result, void *resultContext) {
    (void)text;
    (void)langSrc;
    (void)langTar;
    (void)progress;
    (void)progressContext;
    (void)result;
    (void)resultContext;
    return 0;
}
int32_t Cancel(void) { return 0; }
int32_t Completed(void) { return 1; }
int32_t UpdateConfig(void) { return 0; }
