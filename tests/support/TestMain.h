// The one main() of the test programs (TestMain.cpp): it makes the
// application object their kind needs and runs every test linked in.
//
// A test file that needs work done before that registers it:
//
//   const TTestStartup Offscreen([](int, char **) {
//       qputenv("QT_QPA_PLATFORM", "offscreen");
//       return -1;
//   });
//
// Startups run in the order the program's files were linked, before the
// application object exists. One that returns an exit code ends the program
// there (a helper process that a test started from the same program); -1
// goes on.
#pragma once

class TTestStartup {
public:
    using TStep = int (*)(int argc, char **argv);
    explicit TTestStartup(TStep step);
};
