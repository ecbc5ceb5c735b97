#pragma once

#include "app/services/AppAdapter.h"
#include "app/shell/ProcessorFactory.h"
#include "editor/PluginEditor.h"
#include "editor/PluginPanels.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace editortest
{
/** A plain picture of a size (the panels take half of it as their own size). */
inline juce::Image makePicture (int width, int height, juce::Colour colour = juce::Colour (0xff336699))
{
    if (width <= 0 || height <= 0)
        return {};
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

/** A control panel with a picture of twice its size and a header strip of its own. */
class TestControlPanel : public cmn::PluginControlPanel
{
public:
    TestControlPanel (cmn::PluginEditor* editor, int width, int height, int headerHeight)
        : cmn::PluginControlPanel (editor, makePicture (2 * width, 2 * height)), header (headerHeight)
    {
    }

    void initialiseControls() override {}
    void showContextMenu() override { ++contextMenus; }
    int getHeaderHeight() override { return header; }

    int header = 0;
    int contextMenus = 0;
};

/** A plug-in editor whose control panel is panelWidth x panelHeight (0 x 0: a panel whose
    picture is missing) with a header strip, and whose main panel is a plain panel. */
class LayoutEditor : public cmn::PluginEditor
{
public:
    LayoutEditor (cmn::PluginProcessor& p, int width, int height, int headerHeight = 32, bool withPanel = true)
        : cmn::PluginEditor (p), panelWidth (width), panelHeight (height), header (headerHeight), makesPanel (withPanel)
    {
    }

    std::unique_ptr<juce::Component> createCompactViewMainPanel() override
    {
        auto panel = std::make_unique<cmn::PluginPanel> (this);
        panel->setOpaque (true);
        panel->setSize (250, 250);
        return panel;
    }

    std::unique_ptr<cmn::PluginControlPanel> createCompactViewCtrlPanel() override
    {
        if (! makesPanel)
            return {};
        return std::make_unique<TestControlPanel> (this, panelWidth, panelHeight, header);
    }

    int panelWidth, panelHeight, header;
    bool makesPanel;
};

/** The product processor and an editor for it; the editor goes before the processor, and the
    processor forgets it first, as the application's window does. */
struct EditorFixture
{
    EditorFixture() : processorHolder (cmn::createProductProcessor()),
                      processor (*dynamic_cast<cmn::PluginProcessor*> (processorHolder.get()))
    {
    }

    ~EditorFixture() { closeEditor(); }

    template <typename EditorType, typename... Args>
    EditorType& open (Args&&... args)
    {
        closeEditor();
        auto made = std::make_unique<EditorType> (processor, std::forward<Args> (args)...);
        auto& ref = *made;
        editor = std::move (made);
        return ref;
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    std::unique_ptr<juce::AudioProcessor> processorHolder;
    cmn::PluginProcessor& processor;
    std::unique_ptr<cmn::PluginEditor> editor;
};

/** Sets the adapter's wrapper type for the life of the object. */
class ScopedWrapperType
{
public:
    explicit ScopedWrapperType (int type) : previous (cmn::IAppAdapter::getInstance()->wrapperType.load())
    {
        cmn::IAppAdapter::getInstance()->wrapperType = type;
    }
    ~ScopedWrapperType() { cmn::IAppAdapter::getInstance()->wrapperType = previous; }

private:
    int previous;
};
} // namespace editortest

#include <cstdio>
#include <unistd.h>

namespace editortest
{
/** Sends standard error into a temporary file while it lives; text() reads what arrived. */
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        file = juce::File::createTempFile (".stderr");
        saved = ::dup (2);
        if (auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "w"))
        {
            ::dup2 (::fileno (f), 2);
            std::fclose (f);
        }
    }

    ~StderrCapture()
    {
        restore();
        file.deleteFile();
    }

    juce::String text()
    {
        std::fflush (stderr);
        return file.loadFileAsString();
    }

    void restore()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            ::dup2 (saved, 2);
            ::close (saved);
            saved = -1;
        }
    }

private:
    juce::File file;
    int saved = -1;
};

inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace editortest
