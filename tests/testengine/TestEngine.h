/* Test-control exports of the scriptable test engine (libTestEngine.so).
 *
 * Besides the four engine exports of EngineApi.h the library exports these;
 * tests reach them with dlsym on the handle the loader opened. Each copy of
 * the library under another file name is a separate instance with its own
 * state. See README.md for the script format. */
#ifndef PELLORA_TEST_ENGINE_H
#define PELLORA_TEST_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the script for the following queries (JSON text, UTF-8). Returns 1,
 * or 0 when the text is no JSON object (the script is then unchanged). */
typedef int32_t (*TTestEngineSetScriptProc)(const char *json);
/* Forgets a script set above; the script file, if any, applies again. */
typedef void (*TTestEngineClearScriptProc)(void);
/* Lets `count` held steps go on; a negative count opens the gate for good
 * (until the next reset). */
typedef void (*TTestEngineReleaseProc)(int32_t count);
/* Every call of every export so far, as a JSON array (UTF-8); free the text
 * with TestEngine_FreeString. */
typedef char *(*TTestEngineCallsProc)(void);
typedef void (*TTestEngineFreeStringProc)(char *text);
/* Cancels and waits for every query, then forgets calls, script, releases
 * and counters. */
typedef void (*TTestEngineResetProc)(void);
/* Waits until no query step is left to run (all delivered or cancelled), or
 * the time-out passes. Returns 1 when idle. */
typedef int32_t (*TTestEngineWaitIdleProc)(int32_t timeoutMs);
/* Waits until at least `count` steps are waiting for a release that has not
 * been given yet. Returns 1 when they are. */
typedef int32_t (*TTestEngineWaitHeldProc)(int32_t count, int32_t timeoutMs);
/* Numbers the recorded calls from a counter shared by several instances
 * (incremented atomically), so that calls of three libraries can be put in
 * one order. Null goes back to the instance's own counter. */
typedef void (*TTestEngineShareCounterProc)(int64_t *counter);
/* The library's own file name, e.g. "libDictTranslate.so". */
typedef const char *(*TTestEngineNameProc)(void);

#ifdef __cplusplus
}
#endif

#endif
