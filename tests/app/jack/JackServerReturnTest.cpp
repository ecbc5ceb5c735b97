// The real application on a JACK server that quits under it and is started again: the application
// reopens its JACK device by itself (its ports reconnect to the server's), and the DI plays
// through it as before, equal to the offline render.
#include "tests/app/jack/support/JackApp.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace jacktest;

namespace
{
constexpr int backWithinMs = 10000;

std::unique_ptr<DummyServer> startServer (const juce::String& name, const juce::File& log)
{
    // Synchronous, with the same long client time-out as the other case: a busy machine delays
    // cycles instead of dropping them.
    auto server = std::make_unique<DummyServer> (name, rateHz, periodFrames, log, juce::StringArray { "-S", "-t", "5000" });
    return server->waitUntilReady (30000) ? std::move (server) : nullptr;
}
} // namespace

TEST (JackServerReturn, TheApplicationReopensJackWhenTheServerComesBackAndPlaysTheDi)
{
    if (! isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed";

    testutil::ScopedFreshHome home;
    const auto signal = makeSignal();
    ASSERT_FALSE (signal.empty()) << "the reference DI could not be read";
    juce::AudioBuffer<float> rendered;
    juce::String error;
    ASSERT_TRUE (renderOffline (signal, home.getHome(), rendered, error)) << error;

    const auto serverName = DummyServer::uniqueName ("brimtor-return");
    ScopedEnvironment server1 ("JACK_DEFAULT_SERVER", serverName);
    ScopedEnvironment server2 ("JACK_NO_START_SERVER", "1");

    auto server = startServer (serverName, home.getHome().getChildFile ("jackd-1.log"));
    ASSERT_NE (server, nullptr);
    auto client = std::make_unique<PlayerRecorder> (serverName, "brimtor-return", 2);
    ASSERT_TRUE (client->isOpen());

    writeJackSettings (home.getHome());
    const auto app = startConnectedApp (home.getHome(), *client, error);
    ASSERT_NE (app, nullptr) << "at start, " << error;

    // The server quits (SIGTERM, by its process id) under the playing application, and starts again.
    client.reset();
    server.reset();
    juce::Thread::sleep (500);
    ASSERT_FALSE (app->hasExited()) << "the application ended with its server";

    server = startServer (serverName, home.getHome().getChildFile ("jackd-2.log"));
    ASSERT_NE (server, nullptr);
    const auto restarted = juce::Time::getMillisecondCounter();
    client = std::make_unique<PlayerRecorder> (serverName, "brimtor-return", 2);
    ASSERT_TRUE (client->isOpen());

    while (! isConnectedToTheSystemPorts (*client) && juce::Time::getMillisecondCounter() - restarted < (juce::uint32) backWithinMs)
        juce::Thread::sleep (50);
    const auto backAfterMs = juce::Time::getMillisecondCounter() - restarted;
    ASSERT_TRUE (isConnectedToTheSystemPorts (*client)) << "the application's ports were not back within 10 s; standard error:\n"
                                                        << app->stderrLines().joinIntoString ("\n");
    std::printf ("[ figures  ] ports back %u ms after the server was ready again\n", (unsigned) backAfterMs);

    ASSERT_TRUE (client->connect (client->getPlayerPortName(), appPort ("in_1")));
    ASSERT_TRUE (client->connect (client->getPlayerPortName(), appPort ("in_2")));
    ASSERT_TRUE (client->connect (appPort ("out_1"), client->getRecorderPortName (0)));
    ASSERT_TRUE (client->connect (appPort ("out_2"), client->getRecorderPortName (1)));

    // The models are loaded since the start, so the first take matches unless the machine held the
    // application up; a few takes leave room for that.
    const int recordFrames = (int) signal.size() + maxLatencyFrames;
    juce::StringArray takes;
    bool matched = false;
    for (int t = 1; t <= 3 && ! matched; ++t)
    {
        PlayerRecorder::Take take;
        ASSERT_TRUE (client->take (signal, recordFrames, 60000, take)) << "the recorder stopped receiving cycles";
        juce::String line = "take " + juce::String (t) + " (" + juce::String (take.xruns) + " xruns)";
        matched = true;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto c = compare (take.channels[(size_t) ch], rendered.getReadPointer (ch), rendered.getNumSamples());
            matched = matched && c.matches();
            line << ", out_" << (ch + 1) << ": " << c.describe();
        }
        takes.add (line);
        std::printf ("[ figures  ] %s\n", line.toRawUTF8());
    }

    EXPECT_TRUE (matched) << "no take after the server's return matched the render:\n" << takes.joinIntoString ("\n")
                          << "\nstandard error:\n" << app->stderrLines().joinIntoString ("\n");

    app->terminate();
    EXPECT_TRUE (app->waitForExit (15000).has_value()) << "the application did not end within 15 s of SIGTERM";
}
