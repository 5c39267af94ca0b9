// The program's licence as the about panel states it.
#pragma once

class QWidget;

namespace quandrel {

// The SPDX name of the licence (GPL-3.0-or-later).
const char *LicenceName();

// Adds the licence line to the about panel, right of the maker's lines, with the licence's
// meaning in its hint.
void AddLicenceLine(QWidget *aboutPanel);

}  // namespace quandrel
