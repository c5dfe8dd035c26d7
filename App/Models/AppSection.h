#pragma once

#include "Models/AppSection.h"

#include <QString>

namespace veltor {

// The localised display label ("nav.<section>").
QString label(AppSection section);

} // namespace veltor
