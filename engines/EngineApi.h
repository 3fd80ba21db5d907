/* The C interface between Pellora and its engine libraries.
 *
 * Both sides include this header: the program imports these four functions
 * from libTextTranslate.so, libDictTranslate.so and libExamTranslate.so, and
 * every engine library exports them undecorated with default visibility. */
#ifndef PELLORA_ENGINE_API_H
#define PELLORA_ENGINE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TTranslatingCallback)(void *context);
typedef void (*TResultCallback)(void *context, const char16_t *json);

#if defined(__GNUC__)
#define PELLORA_ENGINE_EXPORT __attribute__((visibility("default")))
#else
#define PELLORA_ENGINE_EXPORT
#endif

PELLORA_ENGINE_EXPORT int32_t Translate(const char16_t *text, int32_t langSrc, int32_t langTar,
                                        TTranslatingCallback progress, void *progressContext, TResultCallback result,
                                        void *resultContext);
PELLORA_ENGINE_EXPORT int32_t Cancel(void);
PELLORA_ENGINE_EXPORT int32_t Completed(void); /* low byte nonzero: the last query is finished */
PELLORA_ENGINE_EXPORT int32_t UpdateConfig(void);

/* Pointer types for the loader, which resolves the exports with dlsym. */
typedef int32_t (*TTranslateProc)(const char16_t *, int32_t, int32_t, TTranslatingCallback, void *, TResultCallback,
                                  void *);
typedef int32_t (*TCancelProc)(void);
typedef int32_t (*TCompletedProc)(void);
typedef int32_t (*TUpdateConfigProc)(void);

#ifdef __cplusplus
}
#endif

#endif
