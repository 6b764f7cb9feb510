#pragma once

namespace cmn
{

/** Ends and deletes, at once, every in-editor dialog that is still open, so that
    none outlives the window and the holder whose device manager a dialog may
    use. The close button and an interrupt quit without the quit request that
    would have closed them. Message thread. */
void endOpenEditorDialogs();

} // namespace cmn
