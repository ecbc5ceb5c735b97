// jack_xrun_count SERVER SECONDS [DI.wav [PORT]...]
//
// Joins the running JACK server SERVER, plays DI.wav (mono, at the server's rate) over and over
// into the given input ports (none: plays into no port, so only the server runs) for SECONDS
// seconds and prints how many xruns the server reported meanwhile. Used to compare a server
// running the application with the same server alone.
#include "app/services/WavFile.h"
#include "tests/app/jack/support/JackSession.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: jack_xrun_count SERVER SECONDS [DI.wav [PORT]...]\n";
        return 2;
    }

    const juce::String server (argv[1]);
    const int seconds = juce::String (argv[2]).getIntValue();
    std::vector<float> signal (48000, 0.0f);

    if (argc > 3)
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        juce::String error;
        if (! cmn::readWavFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]), buffer, rate, error))
        {
            std::cerr << "jack_xrun_count: " << error << "\n";
            return 1;
        }
        signal.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    }

    jacktest::PlayerRecorder client (server, "brimtor-xruns", 0);
    if (! client.isOpen())
    {
        std::cerr << "jack_xrun_count: cannot join the JACK server " << server << "\n";
        return 1;
    }

    for (int i = 4; i < argc; ++i)
        if (! client.connect (client.getPlayerPortName(), argv[i]))
        {
            std::cerr << "jack_xrun_count: cannot connect to " << argv[i] << "\n";
            return 1;
        }

    const int xruns = client.loop (signal, seconds * 1000);
    std::cout << "xruns " << xruns << " in " << seconds << " s\n";
    return 0;
}
