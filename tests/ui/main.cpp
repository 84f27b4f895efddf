// Window tests need a QApplication; they run offscreen unless a platform is chosen.
#include "platform/audio_devices.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    // The tests have closed their audio devices: the process ends as the programs do.
    tellur::platform::endProcess(rc);
}
