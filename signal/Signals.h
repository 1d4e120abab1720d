#pragma once

// Chief header of the signal core.

#include "primitives/Primitives.h"
#include "signal/AudioFormat.h"
#include "signal/FourierTransform.h"
#include "signal/Signal.h"
#include "signal/SignalQueue.h"
#include "signal/VectorOperations.h"
#include "signal/WindowFunctions.h"
