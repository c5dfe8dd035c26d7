#pragma once

// The tool entry of a run manifest is one type, defined with the manifest's
// records; the tool catalogue builds its entries with it.
#include "Services/Pipeline/ManifestToolVersion.h"
