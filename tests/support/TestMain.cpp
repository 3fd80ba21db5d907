// main() of the test programs. Built once for each application object it
// can make (see tests/support/CMakeLists.txt): none, QCoreApplication,
// QApplication, or the program's own application object.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestMain.h"

#if defined(PELLORA_TEST_APPLICATION_PELLORA)
#include "platform/ui/PelloraApplication.h"
using TTestApplication = TPelloraApplication;
#elif defined(PELLORA_TEST_APPLICATION_WIDGETS)
#include <QApplication>
using TTestApplication = QApplication;
#elif defined(PELLORA_TEST_APPLICATION_CORE)
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#elif defined(PELLORA_TEST_APPLICATION_PLAIN)
// Tests of code that uses no Qt get no application object.
struct TTestApplication {
    TTestApplication(int &, char **) {}
};
#else
#error "build TestMain.cpp through tests/support/CMakeLists.txt"
#endif

namespace {

std::vector<TTestStartup::TStep> &Steps() {
    static std::vector<TTestStartup::TStep> steps;
    return steps;
}

}  // namespace

TTestStartup::TTestStartup(TStep step) { Steps().push_back(step); }

int main(int argc, char **argv) {
    for (TTestStartup::TStep step : Steps())
        if (const int code = step(argc, argv); code >= 0) return code;
    TTestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
