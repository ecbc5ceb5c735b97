#pragma once

#include "editor/PropertiesPanel.h"

namespace editortest
{
/** Section titles and, per section, the row labels, as one text per section: "Title: a | b". */
inline juce::StringArray describe (cmn::PropertiesPanel& panel)
{
    juce::StringArray lines;
    for (int s = 0; s < panel.getNumSections(); ++s)
    {
        auto* section = panel.getSection (s);
        juce::StringArray labels;
        for (int r = 0; r < section->getNumRows(); ++r)
            labels.add (section->getRow (r)->getName());
        lines.add (section->getName() + ": " + labels.joinIntoString (" | "));
    }
    return lines;
}
} // namespace editortest
