#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace cmn
{
/** The checks the command-line tools make on what they are given: option values, the files they
    read and an output that would replace an input. Each refuses with one line that says why, so
    that hostile or mistaken input ends a tool at once with a message and a non-zero status,
    never with a signal, a hang or an allocation that grows without end.

    Plain functions for tool threads; nothing here is for the audio thread. */
class ToolInput
{
public:
    /** Largest model, bank or manifest file a tool reads: far above the shipped ones (a few MB),
        small enough that reading it cannot exhaust memory. */
    static constexpr size_t maxInputFileBytes = (size_t) 64 * 1024 * 1024;

    enum class Kind
    {
        anyNumber,  // any finite number in the range
        wholeNumber // an integer in the range
    };

    /** The whole text as a finite number ("1e12x", "", "nan" and "inf" are not numbers). */
    static bool parseNumber (const juce::String& text, double& value);

    /** parseNumber, then inside [low, high] (and whole for Kind::wholeNumber). value is left as
        it was when the text is refused. */
    static bool parseNumberInRange (const juce::String& text, double low, double high, Kind kind, double& value);

    /** Reads a whole regular file of at most maxBytes. A missing file, a folder, a FIFO, a device
        or a socket is refused without waiting or reading from it (the file is opened without
        blocking and its type checked on the open descriptor), and so is a larger file, after
        reading at most maxBytes + 1 bytes. On failure error is one line that names the file. */
    static bool readFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes, juce::String& error);

    /** True when both paths name one existing file: the same device and inode, links followed,
        so a link to the input or another path to it counts as the input. */
    static bool isSameFile (const juce::File& a, const juce::File& b);

    /** False with a one-line reason when writing output would replace input (isSameFile): the
        input would be lost while the tool reports success. */
    static bool checkOutputIsNotInput (const juce::File& input, const juce::File& output, juce::String& error);
};
} // namespace cmn
