#include <QCoreApplication>

#include <gtest/gtest.h>

// The worker tests need an event loop owner so that DownloadFile has window
// events to process while it waits.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
