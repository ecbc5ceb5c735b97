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

    /** The checks on an output, made before any work so that a refused output costs nothing and
        leaves everything as it was: false with a one-line reason when output exists and is not a
        regular file or a link to one (a folder, a FIFO, a device, a link to nothing), or when it
        is one of inputs (isSameFile: by another path, through a link or a hard link), whose
        content would be lost while the tool reported success. A missing output passes: the write
        makes it, or says why it cannot. */
    static bool checkOutput (const juce::File& output, const juce::Array<juce::File>& inputs, juce::String& error);
};
} // namespace cmn
