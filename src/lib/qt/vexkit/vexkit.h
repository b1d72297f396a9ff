// The library's chief header: every widget class with its record, the engine
// classes and the drawing, transform and position functions.
#pragma once

#include "Vex.h"
#include "VexConfigure.h"
#include "VexViewport.h"
#include "vexkit_transform.h"
#include "vexkit_projection.h"
#include "vexkit_diagnostics.h"
#include "vexkit_position.h"
#include "VexItem.h"
#include "VexLayer.h"
#include "VexLogo.h"
#include "VexText.h"
#include "VexScalemap.h"
#include "VexPolyDraw.h"
#include "vexkit_wrap.h"
#include "vexkit_draw.h"
#include "vexkit_polydraw.h"
#include "vexkit_xy.h"
#include "VexPolyline.h"
