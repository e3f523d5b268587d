// The kernels' fatal exits live with the rest of the reporting in base; this
// header keeps the older include path working.
#pragma once

#include "base/kernel_fatal.h"
