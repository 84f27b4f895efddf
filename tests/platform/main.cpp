// The audio-device tests leave the process as the programs do: without the exit handlers, whose
// teardown of the sound-server connection may crash a process that has ended its work.
#include "platform/audio_devices.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    tellur::platform::endProcess(RUN_ALL_TESTS());
}
