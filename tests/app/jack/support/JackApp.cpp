#include "tests/app/jack/support/JackApp.h"

#include "app/services/WavFile.h"
#include "app/shell/StndlPluginApp.h"

#include <chrono>
#include <cstdlib>

namespace jacktest
{
ScopedEnvironment::ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
{
    if (const char* old = std::getenv (name))
        previous = juce::String (old);
    ::setenv (name, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous)
        ::setenv (name, previous->toRawUTF8(), 1);
    else
        ::unsetenv (name);
}

bool isJackdInstalled()
{
    const char* path = std::getenv ("PATH");
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "", ":", ""))
        if (folder.isNotEmpty() && juce::File (folder).getChildFile ("jackd").existsAsFile())
            return true;
    return false;
}

void writeJackSettings (const juce::File& home, const juce::String& productName, int rateHz, int periodFrames)
{
    const auto file = home.getChildFile ("Velunor").getChildFile (productName + ".settings");
    juce::PropertiesFile settings (file, cmn::StndlPluginApp::makeStorageOptions (productName));
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioDeviceRate", rateHz);
    setup.setAttribute ("audioDeviceBufferSize", periodFrames);
    settings.setValue ("audioSetup", setup.toString());
    settings.saveIfNeeded();
}

juce::String appPort (const juce::String& productName, const char* port) { return productName + ":" + port; }

std::unique_ptr<testutil::AppProcess> startConnectedApp (const juce::String& executable, const juce::File& home,
                                                         const juce::String& productName, PlayerRecorder& client,
                                                         int timeoutMs, juce::String& error)
{
    auto connectedItself = [&] {
        return client.isConnected (appPort (productName, "in_1"), "system:capture_1")
               && client.isConnected (appPort (productName, "in_2"), "system:capture_2")
               && client.isConnected (appPort (productName, "out_1"), "system:playback_1")
               && client.isConnected (appPort (productName, "out_2"), "system:playback_2");
    };

    std::unique_ptr<testutil::AppProcess> app;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (int run = 1; ! connectedItself() && juce::Time::getMillisecondCounter() < end; ++run)
    {
        app = std::make_unique<testutil::AppProcess> (executable, home, "app" + juce::String (run));
        while (! app->hasExited() && ! connectedItself() && juce::Time::getMillisecondCounter() < end)
            app->waitForExit (50);
        if (app->hasExited())
            juce::Thread::sleep (1000);
    }

    if (connectedItself())
        return app;

    error = "the application's ports did not appear connected to the server's; standard error:\n"
            + (app != nullptr ? app->stderrLines().joinIntoString ("\n") : juce::String());
    return nullptr;
}

bool renderWithTool (const juce::String& renderExecutable, const std::vector<float>& signal, int rateHz, int blockFrames,
                     const juce::StringArray& extraArguments, const juce::File& folder, juce::AudioBuffer<float>& rendered,
                     juce::String& error)
{
    juce::AudioBuffer<float> in (1, (int) signal.size());
    std::copy (signal.begin(), signal.end(), in.getWritePointer (0));
    const auto inFile = folder.getChildFile ("render-in.wav"), outFile = folder.getChildFile ("render-out.wav");
    if (! cmn::writeFloatWavFile (inFile, in, in.getNumSamples(), rateHz, error))
        return false;

    juce::StringArray command { renderExecutable, inFile.getFullPathName(), outFile.getFullPathName(),
                                "--rate", juce::String (rateHz), "--block", juce::String (blockFrames) };
    command.addArray (extraArguments);

    juce::ChildProcess render;
    if (! render.start (command))
    {
        error = "render did not start";
        return false;
    }
    const auto output = render.readAllProcessOutput();
    if (! render.waitForProcessToFinish (300000) || render.getExitCode() != 0)
    {
        error = "render failed: " + output;
        return false;
    }

    double rate = 0.0;
    return cmn::readWavFile (outFile, rendered, rate, error);
}

BusyCores::BusyCores (double maxSeconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (maxSeconds);
    const int count = (int) std::max (1u, std::thread::hardware_concurrency());

    for (int t = 0; t < count; ++t)
        threads.emplace_back ([this, until, t] {
            // Arithmetic that the compiler cannot drop, checking the clock now and then.
            volatile double sink = 1.0 + t;
            while (! stop.load (std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                for (int i = 0; i < 100000; ++i)
                    sink = sink * 1.0000001 + 1.0e-9;
        });
}

BusyCores::~BusyCores()
{
    stop.store (true, std::memory_order_relaxed);
    for (auto& t : threads)
        t.join();
}
} // namespace jacktest
