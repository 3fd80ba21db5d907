// Shared fixture: one temporary program folder with the test engine under the
// three engine names, loaded once per test program; every test starts with
// fresh engine state and one call counter shared by the three instances.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/DoTranslate.h"
#include "engines/EngineLibrary.h"
#include "tests/support/EngineDocs.h"
#include "tests/testengine/TestEngineSupport.h"

using json = nlohmann::json;

// The export names of a list of recorded calls, e.g. {"Completed", "Translate"}.
inline std::vector<std::string> Fns(const json &calls) {
    std::vector<std::string> fns;
    for (const auto &c : calls) fns.push_back(c.at("fn").get<std::string>());
    return fns;
}

// Calls recorded after the first `skip` ones.
inline json CallsAfter(const TTestEngine &engine, size_t skip) {
    json all = engine.Calls(), rest = json::array();
    for (size_t i = skip; i < all.size(); ++i) rest.push_back(all[i]);
    return rest;
}

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static TTestProgramFolder folder;
        static bool loaded = false;
        ASSERT_TRUE(folder.IsValid());
        if (!loaded) LoadEngineLibraries(folder.Path());
        loaded = true;
    }
    void SetUp() override {
        for (TTestEngine *e : Engines()) {
            e->Reset();
            e->ShareCounter(&Counter);
        }
    }
    void TearDown() override {
        for (TTestEngine *e : Engines()) {
            e->Reset();
            e->ShareCounter(nullptr);
        }
    }
    std::vector<TTestEngine *> Engines() { return {&Text, &Dict, &Exam}; }
    bool WaitAll() { return Text.WaitIdle() && Dict.WaitIdle() && Exam.WaitIdle(); }

    TTestEngine Text{TextLibrary()};
    TTestEngine Dict{DictLibrary()};
    TTestEngine Exam{ExamLibrary()};
    std::int64_t Counter = 0;
};
