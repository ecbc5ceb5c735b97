#pragma once

namespace cmn
{
/** What a full-window dialog needs of the editor it covers. The plug-in editor implements it;
    tests use a small stand-in editor. A dialog's parent that does not implement it is simply
    enlarged and given its size back, with no aspect ratio and no flag.

    All calls on the message thread. */
class FullClientDialogHost
{
public:
    virtual ~FullClientDialogHost() = default;

    /** The editor's dialogShowing flag: set while a dialog has enlarged the editor, so the
        editor's own layout keeps the size the dialog gave it. */
    virtual bool isDialogShowing() const noexcept = 0;
    virtual void setDialogShowing (bool shouldBeShowing) noexcept = 0;

    /** The fixed aspect ratio (width / height) of the editor's bounds constrainer; 0 or less
        when it keeps none. An enlarged editor takes this shape. */
    virtual double getDialogAspectRatio() const noexcept = 0;

    /** Fixes the editor's size limits, aspect ratio and size around its control panel again;
        run after a dialog gave the borrowed editor size back. */
    virtual void updateCompactSize() = 0;
};
} // namespace cmn
