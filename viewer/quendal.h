// quendal's procedures, by the part of the program they belong to.
#pragma once

#include "viewer/viewer_state.h"

namespace quendal {

// Program entry and start-up.
void QuendalMain();
void StartupProbes();
AdapterClass DetectAdapter();
void ProbeAnsi();
void HideCursor();
void ShowCursor();

// Catalogue.
void LoadCatalogue();

}  // namespace quendal
