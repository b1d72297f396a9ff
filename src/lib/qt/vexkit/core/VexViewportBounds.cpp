// The viewport's latitude and longitude bounds, for the map layers to
// choose what to load.
#include "VexViewport.h"

#include "vexkit_projection.h"

void VexViewport::computeMapBB()
{
    VexviewportItem& vp = viewport;
    if (vp.wtran == VEX_WTRAN_EDP) {
        vexkit_delbox2llbox(vp.latr, vp.lonr, vp.xleft, vp.xright, vp.ybottom, vp.ytop,
                            &vp.bblatmin, &vp.bblatmax, &vp.bblonmin, &vp.bblonmax);
        return;
    }
    vp.bblatmin = vp.ybottom;
    vp.bblatmax = vp.ytop;
    vp.bblonmin = vp.xleft;
    vp.bblonmax = vp.xright;
}
