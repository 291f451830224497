// libzip, opened on first use: the workbook code calls libzip's functions as
// usual; they are defined by this layer and open the library with the first
// call (an error of the workbook layer when it cannot be opened).
#pragma once
