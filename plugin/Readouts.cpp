#include "plugin/Vantrel3.h"

// The editor's read-outs and mode overlays; nothing to update until the editor exists.
VANTREL_NAMESPACE_BEGIN
void Vantrel3::UpdateReadouts() {}

void Vantrel3::UpdateModeOverlays() {}
VANTREL_NAMESPACE_END
