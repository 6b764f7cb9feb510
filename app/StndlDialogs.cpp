#include "app/StndlDialogs.h"

namespace cmn
{

void endOpenEditorDialogs()
{
    // The editor has no in-editor dialogs yet, so none can be open.
}

} // namespace cmn
