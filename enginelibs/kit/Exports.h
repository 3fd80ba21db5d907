// The four exports of an engine library, forwarding to one kit::Library.
// Include in exactly one file of a library, after defining
//   std::vector<std::unique_ptr<pellora::kit::Engine>> MakeEngines();
// PELLORA_ENGINE_LIBRARY_MORE also names an expression giving the library's
// std::unique_ptr<pellora::kit::EngineSource> (engines found, not built in).
#pragma once

#include "enginelibs/kit/Library.h"

#define PELLORA_ENGINE_LIBRARY(SECTION) PELLORA_ENGINE_LIBRARY_MORE(SECTION, nullptr)

#define PELLORA_ENGINE_LIBRARY_MORE(SECTION, MORE)                                                               \
    namespace {                                                                                                  \
    pellora::kit::Library &TheLibrary() {                                                                        \
        /* Built at load time (see below), destroyed at unload, which ends the workers first. */                 \
        static pellora::kit::Library lib(                                                                        \
            SECTION, pellora::kit::ModuleDir(reinterpret_cast<const void *>(&TheLibrary)), MakeEngines(), MORE); \
        return lib;                                                                                              \
    }                                                                                                            \
    [[maybe_unused]] const bool gLoaded = (TheLibrary(), true);                                                  \
    }                                                                                                            \
    extern "C" {                                                                                                 \
    int32_t Translate(const char16_t *text, int32_t langSrc, int32_t langTar, TTranslatingCallback progress,     \
                      void *progressContext, TResultCallback result, void *resultContext) {                      \
        return TheLibrary().Translate(text, langSrc, langTar, progress, progressContext, result, resultContext); \
    }                                                                                                            \
    int32_t Cancel(void) { return TheLibrary().Cancel(); }                                                       \
    int32_t Completed(void) { return TheLibrary().Completed(); }                                                 \
    int32_t UpdateConfig(void) { return TheLibrary().UpdateConfig(); }                                           \
    }
