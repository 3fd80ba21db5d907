// An engine library that lacks Completed, for the loader's error message.
#include "engines/EngineApi.h"

extern "C" {
PELLORA_ENGINE_EXPORT int32_t Translate(const char16_t *, int32_t, int32_t, TTranslatingCallback, void *,
                                        TResultCallback, void *) {
    return 0;
}
PELLORA_ENGINE_EXPORT int32_t Cancel(void) { return 0; }
PELLORA_ENGINE_EXPORT int32_t UpdateConfig(void) { return 0; }
}
